function x = recordingRead(info, varargin)
% recordingRead  Read a stretch of a recording as channel columns of values.
%
%   X = recordingRead(INFO, FIRST, COUNT)
%   X = recordingRead(INFO, FIRST, COUNT, CHANNELS)
%   X = recordingRead(INFO, 'Start', S, 'Span', D, 'Channels', CHANNELS)
%
%   Reads samples FIRST to FIRST+COUNT-1 (counted from 1) of the chosen
%   channels of the recording that INFO describes (the struct recordingInfo
%   returns, or a file name, described by recordingInfo) and returns them
%   as a COUNT-by-K double matrix, one column per channel, each stored
%   number d as d*gain + offset of its channel (the product rounded, then
%   the sum; no sum where the offset is 0). With 'Start' and 'Span' the
%   stretch is given in seconds: from the sample nearest S seconds after
%   the recording's start (default 0), round(D*rate) samples (default: to
%   the end). CHANNELS: channel numbers in any order, or names (a text, or
%   a cell array of texts; see recordingInfo's names); default all. The
%   channels read together must share their sample rate: read channels of
%   another rate in a call of their own.
%
%   The records the stretch touches are read in one piece (a strided read
%   that skips the other channels is many times slower) and only the chosen
%   channels are converted. A stretch that runs past the end is cut at the
%   end: X then has fewer rows than COUNT (none when FIRST is past the end).
%
%   Example:
%     info = recordingInfo('sleep.edf');
%     eeg = recordingRead(info, 'Start', 30, 'Span', 10, 'Channels', {'Fp1', 'Fp2'});
%     raw = recordingInfo('session.raw', 'ChannelCount', 64);
%     block = recordingRead(raw, 1025, 1024, [22 11]);   % 1024-by-2
%
%   Errors:
%     recordingRead:inputCount  too few inputs, or options not in name/value pairs
%     recordingRead:option      an unknown option
%     recordingRead:info        INFO is not a struct made by recordingInfo
%     recordingRead:range       FIRST or COUNT not a whole number (FIRST >= 1,
%                               COUNT >= 0), or Start/Span not finite >= 0
%     recordingRead:channels    CHANNELS not channel numbers within 1..C or
%                               names of the recording's channels
%     recordingRead:rates       the chosen channels differ in sample rate
%     recordingRead:sampleRate  Start or Span given for a recording whose
%                               sample rate is unknown
%     recordingRead:file        the file cannot be opened
%     recordingRead:truncated   the file ends before the size INFO states (it was cut
%                               short after recordingInfo described it); the
%                               message says how many bytes were expected
%     recordingInfo:*           INFO given as a file name that cannot be described
%
%   See also recordingInfo, recordingStream, recordingOverview.

  if nargin < 2 || (nargin < 3 && ~ischar(varargin{1}))
    error('recordingRead:inputCount', 'needs INFO and FIRST, COUNT (or Start and Span options)');
  end
  if ischar(info)
    info = recordingInfo(info);
  end
  checkInfo('recordingRead', info);
  if ischar(varargin{1})
    opt = toolboxOptions('recordingRead', struct('start', 0, 'span', [], 'channels', []), varargin);
    channels = pickChannels(info, opt.channels);
    [N, fs] = shared(info, channels);
    if ~(isnumeric(opt.start) && isscalar(opt.start) && isreal(opt.start) && isfinite(opt.start) && opt.start >= 0)
      error('recordingRead:range', 'Start must be a finite number of seconds of at least 0');
    end
    if ~(isempty(opt.span) || (isnumeric(opt.span) && isscalar(opt.span) && isreal(opt.span) && ...
                               isfinite(opt.span) && opt.span >= 0))
      error('recordingRead:range', 'Span must be a finite number of seconds of at least 0');
    end
    if ~(fs > 0) && (opt.start > 0 || ~isempty(opt.span))
      error('recordingRead:sampleRate', 'the sample rate of "%s" is unknown: read it by sample numbers', info.file);
    end
    s0 = 0;
    count = N;
    if fs > 0
      s0 = round(double(opt.start) * fs);
      if ~isempty(opt.span)
        count = round(double(opt.span) * fs);
      end
    end
  else
    if nargin > 4
      error('recordingRead:inputCount', 'needs INFO, FIRST, COUNT and at most CHANNELS');
    end
    [firstSample, count] = varargin{1:2};
    if nargin < 4
      channels = 1:info.channels;
    else
      channels = channelIndices('recordingRead', varargin{3}, info);
    end
    if ~(isnumeric(firstSample) && isscalar(firstSample) && isreal(firstSample) && firstSample >= 1 && ...
         firstSample == fix(firstSample) && isfinite(firstSample))
      error('recordingRead:range', 'FIRST must be a whole number of at least 1');
    end
    if ~(isnumeric(count) && isscalar(count) && isreal(count) && count >= 0 && count == fix(count) && isfinite(count))
      error('recordingRead:range', 'COUNT must be a whole number of at least 0');
    end
    N = shared(info, channels);
    s0 = double(firstSample) - 1;
  end
  n = max(0, min(double(count), N - s0));
  x = readSamples('recordingRead', info, channels, s0, n);
  g = info.gain(channels);
  if any(g ~= 1)
    x = x .* g;
  end
  o = info.offset(channels);
  shifted = o ~= 0;
  if any(shifted)
    x(:, shifted) = x(:, shifted) + o(shifted);
  end
end

function channels = pickChannels(info, selection)
  if isempty(selection)
    channels = 1:info.channels;
  else
    channels = channelIndices('recordingRead', selection, info);
  end
end

function [N, fs] = shared(info, channels)
  % The sample count and rate the chosen channels share.
  N = info.samples(channels);
  rates = info.sampleRate .* ones(1, info.channels);
  fs = rates(channels);
  if any(N ~= N(1)) || any(fs ~= fs(1))
    other = find(N ~= N(1) | fs ~= fs(1), 1);
    error('recordingRead:rates', ...
          'channels %d (%s, %g Hz, %d samples) and %d (%s, %g Hz, %d samples) differ in rate: read them in calls of their own', ...
          channels(1), info.names{channels(1)}, fs(1), N(1), channels(other), info.names{channels(other)}, ...
          fs(other), N(other));
  end
  N = N(1);
  fs = fs(1);
end
%!shared folder, cleanup, X
%! folder = tempname(); mkdir(folder);
%! cleanup = onCleanup(@() cellfun(@feval, {@delete, @rmdir}, {fullfile(folder, '*'), folder}));
%! % 3 channels of 5 frames in each format, with values only that format
%! % holds exactly: int16's extremes, single fractions, doubles finer than
%! % single. FMT.raw is described by options, FMT-sidecar.raw by its sidecar.
%! randn('state', 7);
%! X = struct('int16', int16([-32768 -1 0 1 32767; 12345 -12345 2 -3 4; 7 -7 100 -100 255]), ...
%!            'int32', int32([-2^31 -1 0 1 2^31-1; 123456789 -123456789 2 -3 4; 7 -7 65536 -65536 255]), ...
%!            'single', single(randn(3, 5) * 1e4), 'double', randn(3, 5) * 1e4);
%! for fmt = fieldnames(X)'
%!   for name = {fmt{1}, [fmt{1} '-sidecar']}
%!     fid = fopen(fullfile(folder, [name{1} '.raw']), 'w'); fwrite(fid, X.(fmt{1}), fmt{1}); fclose(fid);
%!   end
%!   fid = fopen(fullfile(folder, [fmt{1} '-sidecar.json']), 'w');
%!   fprintf(fid, '{"channels": 3, "format": "%s", "scale": [0.5, -2, 0.1]}', fmt{1}); fclose(fid);
%! end
%!test
%! % Every format, given as an option or by the sidecar, read whole and as
%! % channel groups: each stored value times its channel's scale, exactly.
%! scale = [0.5 -2 0.1];
%! for fmt = fieldnames(X)'
%!   want = double(X.(fmt{1})).' .* scale;
%!   described = {recordingInfo(fullfile(folder, [fmt{1} '.raw']), 'ChannelCount', 3, 'Format', fmt{1}, 'Scale', scale), ...
%!                recordingInfo(fullfile(folder, [fmt{1} '-sidecar.raw']))};
%!   for k = 1:2
%!     info = described{k};
%!     reads = {recordingRead(info, 1, 5), want;                 % all channels
%!              recordingRead(info, 2, 3, 2:3), want(2:4, 2:3);  % a group
%!              recordingRead(info, 4, 9, 1), want(4:5, 1)};     % one channel, cut at the end
%!     for r = 1:rows(reads)
%!       [got, expected] = reads{r, :};
%!       assert(size(got), size(expected));
%!       assert(isequal(typecast(got(:), 'uint64'), typecast(expected(:), 'uint64')), ...
%!              '%s described by %s, read %d: %s, expected %s', fmt{1}, {'options', 'sidecar'}{k}, r, ...
%!              mat2str(got), mat2str(expected));
%!     end
%!   end
%! end

%!shared file, info, cleanup
%! file = [tempname() '.raw'];
%! fid = fopen(file, 'w'); fwrite(fid, int16(1:12), 'int16'); fclose(fid);
%! cleanup = onCleanup(@() delete(file));
%! info = recordingInfo(file, 'ChannelCount', 3, 'Scale', [1 0.5 2]);
%!assert(recordingRead(info, 1, 4), [1 1 6; 4 2.5 12; 7 4 18; 10 5.5 24])
%!assert(recordingRead(info, 2, 2, 2:3), [2.5 12; 4 18])
%!assert(recordingRead(info, 4, 5, 1), 10)
%!assert(size(recordingRead(info, 5, 3)), [0 3])
%!test
%! % Cut short after recordingInfo described it: refused with the expected size.
%! cut = [tempname() '.raw'];
%! removeCut = onCleanup(@() delete(cut));
%! copyfile(file, cut);
%! short = recordingInfo(cut, 'ChannelCount', 3);
%! fid = fopen(cut, 'w'); fwrite(fid, int16(1:6), 'int16'); fclose(fid);
%! assert(recordingRead(short, 1, 2, 2:3), [2 3; 5 6]);
%! for channels = {2:3, 1:3}
%!   try
%!     recordingRead(short, 2, 3, channels{1});
%!     error('a file cut short was read');
%!   catch err
%!     assert(err.identifier, 'recordingRead:truncated');
%!     assert(~isempty(strfind(err.message, 'expected 24 bytes')), err.message);
%!   end
%! end
%!assert(recordingRead(info, 2, 2, [3 1]), [12 4; 18 7])
%!assert(recordingRead(info, 2, 1, {'3', '1', '3'}), [12 4 12])
%!error id=recordingRead:channels recordingRead(info, 1, 1, 3:4)
%!error id=recordingRead:range recordingRead(info, 0, 1)
%!error id=recordingRead:range recordingRead(info, 1, 1.5)
%!error id=recordingRead:info recordingRead(struct('file', file), 1, 1)
%!error id=recordingRead:inputCount recordingRead(info, 1)
%!error id=recordingRead:channels recordingRead(info, 1, 1, {'4'})
%!error id=recordingRead:channels recordingRead(info, 1, 1, 0)
%!error id=recordingRead:sampleRate recordingRead(info, 'Start', 1)
%!error id=recordingRead:option recordingRead(info, 'Begin', 1)
%!test
%! % Seconds: at 2 samples per second, Start 0.5 s is sample 2 (the nearest),
%! % a span of 1 s is 2 samples; no span reads to the end.
%! timed = recordingInfo(file, 'ChannelCount', 3, 'Scale', [1 0.5 2], 'SampleRate', 2);
%! assert(recordingRead(timed, 'Start', 0.5, 'Span', 1, 'Channels', 3), [12; 18]);
%! assert(recordingRead(timed, 'Start', 1, 'Channels', [2 1]), [4 7; 5.5 10]);
%! assert(size(recordingRead(timed, 1, 0)), [0 3]);
%! try
%!   recordingRead(timed, 'Start', -1);
%!   error('a start before the recording was read');
%! catch err
%!   assert(err.identifier, 'recordingRead:range');
%! end

%!test
%! % Records holding several samples of each channel, as EDF stores them:
%! % 2 records of channel A (3 samples, int16) then channel B (2 samples),
%! % gain [1 10], offset [0 0.5]; record r holds A: 10r+1..10r+3, B: -(10r+1)..-(10r+2).
%! file = [tempname() '.dat'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fwrite(fid, int16([1 2 3 -1 -2 11 12 13 -11 -12]), 'int16'); fclose(fid);
%! info = recordingInfo(file, 'ChannelCount', 1);
%! info.layout = struct('file', file, 'type', 'int16', 'byteOrder', 'l', 'headerBytes', 0, 'recordBytes', 10, ...
%!                      'records', 2, 'channels', [1 2], 'recordSamples', [3 2], 'sampleOffset', [0 6], ...
%!                      'sampleStride', [2 2]);
%! info.channels = 2; info.samples = [6 4]; info.gain = [1 10]; info.offset = [0 0.5]; info.names = {'A', 'B'};
%! assert(recordingRead(info, 2, 4, 1), [2; 3; 11; 12]);
%! assert(recordingRead(info, 2, 9, 'B'), [-19.5; -109.5; -119.5]);
%! try
%!   recordingRead(info, 1, 1, [1 2]);
%!   error('channels of two rates were read together');
%! catch err
%!   assert(err.identifier, 'recordingRead:rates');
%! end
%! % The same numbers as 24-bit big-endian samples after a 1-byte header:
%! % the byte path (no whole elements), sign extended from bit 23.
%! v = [1 2 3 -1 -2 11 12 13 -11 -12] + 2^24 * ([1 2 3 -1 -2 11 12 13 -11 -12] < 0);
%! bytes = [floor(v / 65536); mod(floor(v / 256), 256); mod(v, 256)];
%! fid = fopen(file, 'w'); fwrite(fid, [7; bytes(:)], 'uint8'); fclose(fid);
%! info.layout.type = 'int24'; info.layout.byteOrder = 'b'; info.layout.headerBytes = 1;
%! info.layout.recordBytes = 15; info.layout.sampleOffset = [0 9]; info.layout.sampleStride = [3 3];
%! assert(recordingRead(info, 2, 4, 1), [2; 3; 11; 12]);
%! assert(recordingRead(info, 1, 4, 2), [-9.5; -19.5; -109.5; -119.5]);

%!test
%! % Two 12-bit samples in three bytes, 3 signals a frame (pairs cross
%! % frames): samples 1, -1 | 2047, -2048 | 5, -6, as 12-bit numbers
%! % 001 FFF | 7FF 800 | 005 FFA, are the bytes 01 F0 FF | FF 87 00 | 05 F0 FA.
%! s = [1 -1 2047 -2048 5 -6];
%! u = s + 4096 * (s < 0);
%! bytes = reshape([mod(u(1:2:end), 256); floor(u(1:2:end) / 256) + 16 * floor(u(2:2:end) / 256); mod(u(2:2:end), 256)], 1, []);
%! assert(bytes, [1 240 255 255 135 0 5 240 250]);
%! file = [tempname() '.dat'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fwrite(fid, bytes, 'uint8'); fclose(fid);
%! info = recordingInfo(file, 'ChannelCount', 1, 'HeaderBytes', 1);
%! info.layout = struct('file', file, 'type', 'pack212', 'byteOrder', 'l', 'headerBytes', 0, 'recordBytes', 4.5, ...
%!                      'records', 2, 'channels', 1:3, 'recordSamples', [1 1 1], 'sampleOffset', 0:2, ...
%!                      'sampleStride', [1 1 1]);
%! info.channels = 3; info.samples = [2 2 2]; info.gain = [1 1 1]; info.offset = [0 0 0]; info.names = {'a', 'b', 'c'};
%! assert(recordingRead(info, 1, 2), [1 -1 2047; -2048 5 -6]);
%! assert(recordingRead(info, 2, 1, [3 1]), [-6 -2048]);
%! % One more frame makes 9 samples: the last sits alone in two bytes, -7 =
%! % FF9 as F9 then 0F; cut to one byte, the file is refused.
%! info.layout.records = 3; info.samples = [3 3 3];
%! fid = fopen(file, 'w'); fwrite(fid, [bytes 0 0 0 249 15], 'uint8'); fclose(fid);
%! assert(recordingRead(info, 3, 1), [0 0 -7]);
%! assert(recordingRead(info, 2, 2, 3), [-6; -7]);
%! fid = fopen(file, 'w'); fwrite(fid, [bytes 0 0 0 249], 'uint8'); fclose(fid);
%! try
%!   recordingRead(info, 3, 1);
%!   error('a sample cut in half was read');
%! catch err
%!   assert(err.identifier, 'recordingRead:truncated');
%! end
