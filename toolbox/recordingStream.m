function src = recordingStream(file, varargin)
% recordingStream  A stream source for streamScope that reads a recording block by block.
%
%   SRC = recordingStream(FILE)
%   SRC = recordingStream(FILE, 'ChannelCount', C, 'Format', FMT, 'Scale', S, 'SampleRate', FS)
%   SRC = recordingStream(INFO)
%   SRC = recordingStream(..., 'Channels', CHANNELS, 'Start', S, 'BlockRate', BR)
%
%   FILE is any recording recordingInfo opens (EDF/BDF, BrainVision, WFDB,
%   probe binaries, raw with its options or sidecar); or pass the INFO
%   struct that recordingInfo returned. Block k holds samples
%   S0+(k-1)*R+1 .. S0+k*R of the chosen channels (K of them), R =
%   rate/BlockRate rounded, S0 the sample nearest Start seconds, read with
%   recordingRead (d*gain + offset), as one board of frame length K:
%   column 1 the interleaved samples, column 2 a marker column that is
%   1.125 at the first channel of every frame and 0.25 elsewhere (the
%   file's frames are already aligned). The last block may be shorter;
%   after it the source returns an empty block.
%
%   Options: those of recordingInfo that describe a file (ChannelCount,
%   Format, Scale, Offset, SampleRate, Frames, HeaderBytes, ByteOrder,
%   Names, Units), not with INFO; Channels, channel numbers in any order
%   or names (default all; they must share one sample rate); Start, the
%   first block's time in seconds from the recording's start (default 0);
%   BlockRate, blocks per second (default 30). The sample rate must be
%   known (from the file, the option or the sidecar).
%
%   SRC is a source struct as streamScope takes it (see streamScope):
%   fields next, sampleRate, boards, names and units (the chosen channels'),
%   realTime (false), info, channels, startSeconds (the first block's time
%   in the recording), blockFrames, and events and file (the recording's,
%   for the scope's event marks and title).
%
%   Example:
%     src = recordingStream('sleep.edf', 'Channels', {'Fp1', 'Fp2', 'O1', 'O2'}, 'Start', 600);
%     streamScope(src, 'SecondsPerScreen', 10);
%
%   Errors:
%     recordingStream:inputCount  no FILE (or INFO), or options not in name/value pairs
%     recordingStream:option      unknown option, or a file option given with INFO
%     recordingStream:info        INFO is not the struct recordingInfo returns
%     recordingStream:blockRate   BlockRate not a finite number above 0
%     recordingStream:start       Start not a finite number of seconds >= 0
%     recordingStream:channels    Channels not channel numbers or names of the recording
%     recordingStream:rates       the chosen channels differ in sample rate
%     recordingStream:sampleRate  the sample rate is unknown (0)
%     recordingInfo:*             FILE and its description, as recordingInfo checks them
%
%   See also streamScope, recordingInfo, recordingRead, simulatedBoards.

  if nargin < 1
    error('recordingStream:inputCount', 'needs a FILE (or INFO) and name/value pairs');
  end
  opt = toolboxOptions('recordingStream', struct('channelCount', [], 'format', [], 'scale', [], 'offset', [], ...
                                                 'sampleRate', [], 'frames', [], 'headerBytes', [], ...
                                                 'byteOrder', [], 'names', [], 'units', [], 'channels', [], ...
                                                 'start', 0, 'blockRate', 30), varargin);
  blockRate = opt.blockRate;
  if ~(isnumeric(blockRate) && isreal(blockRate) && isscalar(blockRate) && isfinite(blockRate) && blockRate > 0)
    error('recordingStream:blockRate', 'BlockRate must be a finite number above 0');
  end
  start = opt.start;
  if ~(isnumeric(start) && isreal(start) && isscalar(start) && isfinite(start) && start >= 0)
    error('recordingStream:start', 'Start must be a finite number of seconds of at least 0');
  end
  info = recordingDescription('recordingStream', file, opt);
  channels = 1:info.channels;
  if ~isempty(opt.channels)
    channels = channelIndices('recordingStream', opt.channels, info);
  end
  rates = info.sampleRate .* ones(1, info.channels);
  fs = rates(channels);
  if any(fs ~= fs(1)) || any(info.samples(channels) ~= info.samples(channels(1)))
    error('recordingStream:rates', ...
          'the channels of "%s" shown together must share one sample rate (these have %s Hz): choose them with Channels', ...
          info.file, mat2str(unique(fs)));
  end
  fs = fs(1);
  if ~(fs > 0)
    error('recordingStream:sampleRate', 'the sample rate of "%s" is unknown: give SampleRate', info.file);
  end
  K = numel(channels);
  R = max(1, round(fs / double(blockRate)));
  s0 = round(double(start) * fs);
  boards = struct('frameLength', K, 'weight', 2, 'map', []);
  src = struct('next', @(k) fileBlock(info, channels, s0, k, R), 'sampleRate', fs, 'boards', boards, ...
               'names', {info.names(channels)}, 'units', {info.units(channels)}, 'realTime', false, ...
               'info', info, 'channels', channels, 'startSeconds', s0 / fs, 'blockFrames', R, ...
               'events', info.events, 'file', info.file);
end

function block = fileBlock(info, channels, s0, k, R)
  x = recordingRead(info, s0 + (k - 1) * R + 1, R, channels);
  n = size(x, 1);
  K = numel(channels);
  markers = repmat([1.125; 0.25 * ones(K - 1, 1)], n, 1);
  block = [reshape(x.', n * K, 1), markers];
end

%!shared file, cleanup
%! % 10 frames of 3 channels: 1, 2, 3, then 4, 5, 6, ...
%! file = [tempname() '.raw'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fwrite(fid, int16(1:30), 'int16'); fclose(fid);
%!test
%! src = recordingStream(file, 'ChannelCount', 3, 'Scale', 0.5, 'SampleRate', 8, 'BlockRate', 2);
%! assert([src.blockFrames src.boards.frameLength src.sampleRate], [4 3 8]);
%! assert({src.names, src.units, src.startSeconds, src.file, numel(src.events)}, {{'1', '2', '3'}, {'', '', ''}, 0, file, 0});
%! block = src.next(2);
%! assert(block(:, 1), 0.5 * (13:24)');
%! assert(block(:, 2), repmat([1.125; 0.25; 0.25], 4, 1));
%! assert(src.next(3), [0.5 * (25:30)', repmat([1.125; 0.25; 0.25], 2, 1)]);
%! assert(size(src.next(4)), [0 2]);
%!test
%! % The markers put channel 1 of every frame in row 1 of unweave's output.
%! info = recordingInfo(file, 'ChannelCount', 3, 'SampleRate', 8, 'Scale', [1 -2 0.5]);
%! src = recordingStream(info, 'BlockRate', 2);
%! for k = 1:2
%!   block = src.next(k);
%!   markers = block(:, 2) * 1;
%!   assert(unweave(block(:, 1), markers, 3, 2, 1), recordingRead(info, 4 * k - 3, 4));
%! end
%!error id=recordingStream:sampleRate recordingStream(file, 'ChannelCount', 3)
%!error id=recordingStream:blockRate recordingStream(file, 'ChannelCount', 3, 'SampleRate', 8, 'BlockRate', 0)
%!error id=recordingStream:option recordingStream(recordingInfo(file, 'ChannelCount', 3), 'ChannelCount', 3)
%!error id=recordingStream:option recordingStream(file, 'Chanels', 3)
%!error id=recordingStream:info recordingStream(struct('file', file))
%!error id=recordingStream:inputCount recordingStream()
%!error id=recordingStream:inputCount recordingStream(file, 'ChannelCount')
%!error id=recordingInfo:channelCount recordingStream(file, 'SampleRate', 8)
%!error id=recordingStream:start recordingStream(file, 'ChannelCount', 3, 'SampleRate', 8, 'Start', -1)
%!error id=recordingStream:channels recordingStream(file, 'ChannelCount', 3, 'SampleRate', 8, 'Channels', {'Cz'})
%!test
%! % Channels by name in the user's order, the names and units the file's,
%! % from Start = 0.5 s (sample 4 at 8 Hz): frames 5.. of channels 3 and 1.
%! src = recordingStream(file, 'ChannelCount', 3, 'SampleRate', 8, 'BlockRate', 4, 'Names', {'Fp1', 'Fp2', 'ECG'}, ...
%!                       'Units', {'uV', 'uV', 'mV'}, 'Channels', {'ECG', 'Fp1'}, 'Start', 0.5);
%! assert({src.names, src.units, src.channels, src.startSeconds}, {{'ECG', 'Fp1'}, {'mV', 'uV'}, [3 1], 0.5});
%! assert(src.next(1)(:, 1), [15; 13; 18; 16]);
%! assert(src.next(3)(:, 1), [27; 25; 30; 28]);
%! assert(size(src.next(4)), [0 2]);
