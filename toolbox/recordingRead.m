function x = recordingRead(info, firstFrame, frameCount, channels)
% recordingRead  Read a stretch of frames of a raw recording as channel columns.
%
%   X = recordingRead(INFO, FIRST, COUNT)
%   X = recordingRead(INFO, FIRST, COUNT, CHANNELS)
%
%   Reads frames FIRST to FIRST+COUNT-1 (counted from 1) of the recording that
%   INFO describes (see recordingInfo) and returns them as a COUNT-by-K double
%   matrix, one column per channel, each stored value times its channel's
%   scale (one rounded multiplication). CHANNELS is a contiguous range
%   FIRSTCHANNEL:LASTCHANNEL (default: all channels). The stretch's whole
%   frames are read in one piece (a strided read that skips the other
%   channels is many times slower) and only the chosen channels are
%   converted, so a worker that filters a channel group converts just its
%   group. A stretch that runs past the end of the recording is cut at the
%   end: X then has fewer rows than COUNT (none when FIRST is past the end).
%
%   Example:
%     info = recordingInfo('session.raw', 'Channels', 64);
%     block = recordingRead(info, 1025, 1024, 17:32);   % 1024-by-16
%
%   Errors:
%     recordingRead:inputCount  fewer than three inputs
%     recordingRead:info        INFO is not a struct made by recordingInfo
%     recordingRead:range       FIRST or COUNT not a whole number (FIRST >= 1, COUNT >= 0)
%     recordingRead:channels    CHANNELS not a contiguous increasing range within 1..C
%     recordingRead:file        the file cannot be opened
%     recordingRead:truncated   the file ends before the size INFO states (it was cut
%                               short after recordingInfo described it); the
%                               message says how many bytes were expected
%
%   See also recordingInfo.

  if nargin < 3
    error('recordingRead:inputCount', 'needs INFO, FIRST and COUNT');
  end
  checkInfo('recordingRead', info);
  C = info.channels;
  if nargin < 4
    channels = 1:C;
  end
  if ~(isnumeric(firstFrame) && isscalar(firstFrame) && isreal(firstFrame) && firstFrame >= 1 && ...
       firstFrame == fix(firstFrame) && isfinite(firstFrame))
    error('recordingRead:range', 'FIRST must be a whole number of at least 1');
  end
  if ~(isnumeric(frameCount) && isscalar(frameCount) && isreal(frameCount) && frameCount >= 0 && ...
       frameCount == fix(frameCount) && isfinite(frameCount))
    error('recordingRead:range', 'COUNT must be a whole number of at least 0');
  end
  checkChannels('recordingRead', channels, C);
  K = numel(channels);
  frames = max(0, min(double(frameCount), info.frames - double(firstFrame) + 1));
  if frames == 0
    x = zeros(0, K);
    return;
  end

  fid = fopen(info.file, 'r');
  if fid < 0
    error('recordingRead:file', 'cannot open recording "%s"', info.file);
  end
  cleanup = onCleanup(@() fclose(fid));
  bps = info.bytesPerSample;
  start = (double(firstFrame) - 1) * C * bps;
  if fseek(fid, start, 'bof') ~= 0
    truncated(info, start);
  end
  if K == C
    [raw, got] = fread(fid, [C, frames], [info.format '=>double']);
    if got ~= C * frames
      truncated(info, start + got * bps);
    end
    x = raw.';
  else
    [raw, got] = fread(fid, [C, frames], [info.format '=>' info.format]);
    if got ~= C * frames
      truncated(info, start + got * bps);
    end
    x = double(raw(channels(1):channels(end), :)).';
  end
  s = info.scale;
  if isscalar(s)
    if s ~= 1
      x = x * s;
    end
  else
    x = x .* s(channels);
  end
end

function truncated(info, reached)
  d = dir(info.file);
  held = NaN;
  if numel(d) == 1
    held = d.bytes;
  end
  error('recordingRead:truncated', ...
        'recording "%s" ends at byte %d (the file now holds %d bytes), expected %d bytes: it was cut short after recordingInfo described it', ...
        info.file, reached, held, info.bytes);
end

%!shared folder, cleanup, X
%! folder = tempname(); mkdir(folder);
%! cleanup = onCleanup(@() cellfun(@feval, {@delete, @rmdir}, {fullfile(folder, '*'), folder}));
%! % 3 channels of 5 frames in each format, with values only that format
%! % holds exactly: int16's extremes, single fractions, doubles finer than
%! % single. FMT.raw is described by options, FMT-sidecar.raw by its sidecar.
%! randn('state', 7);
%! X = struct('int16', int16([-32768 -1 0 1 32767; 12345 -12345 2 -3 4; 7 -7 100 -100 255]), ...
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
%!   described = {recordingInfo(fullfile(folder, [fmt{1} '.raw']), 'Channels', 3, 'Format', fmt{1}, 'Scale', scale), ...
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
%! info = recordingInfo(file, 'Channels', 3, 'Scale', [1 0.5 2]);
%!assert(recordingRead(info, 1, 4), [1 1 6; 4 2.5 12; 7 4 18; 10 5.5 24])
%!assert(recordingRead(info, 2, 2, 2:3), [2.5 12; 4 18])
%!assert(recordingRead(info, 4, 5, 1), 10)
%!assert(size(recordingRead(info, 5, 3)), [0 3])
%!test
%! % Cut short after recordingInfo described it: refused with the expected size.
%! cut = [tempname() '.raw'];
%! removeCut = onCleanup(@() delete(cut));
%! copyfile(file, cut);
%! short = recordingInfo(cut, 'Channels', 3);
%! fid = fopen(cut, 'w'); fwrite(fid, int16(1:6), 'int16'); fclose(fid);
%! assert(recordingRead(short, 1, 2, 2:3), [2 3; 5 6]);
%! try
%!   recordingRead(short, 2, 3, 2:3);
%!   error('a file cut short was read');
%! catch err
%!   assert(err.identifier, 'recordingRead:truncated');
%!   assert(~isempty(strfind(err.message, 'expected 24 bytes')), err.message);
%! end
%!error id=recordingRead:channels recordingRead(info, 1, 1, [1 3])
%!error id=recordingRead:channels recordingRead(info, 1, 1, 3:4)
%!error id=recordingRead:range recordingRead(info, 0, 1)
%!error id=recordingRead:range recordingRead(info, 1, 1.5)
%!error id=recordingRead:info recordingRead(struct('file', file), 1, 1)
%!error id=recordingRead:inputCount recordingRead(info, 1)
