function src = recordingStream(file, varargin)
% recordingStream  A stream source for streamScope that reads a raw recording block by block.
%
%   SRC = recordingStream(FILE, 'Channels', C, 'Format', FMT, 'Scale', S, 'SampleRate', FS)
%   SRC = recordingStream(INFO)
%   SRC = recordingStream(..., 'BlockRate', BR)
%
%   FILE is a raw recording of frames of C interleaved samples ('int16',
%   'single' or 'double', no header), described by the options or by its
%   JSON sidecar exactly as recordingInfo reads it; or pass the INFO struct
%   that recordingInfo returned. Block k holds frames (k-1)*R+1 .. k*R,
%   R = SampleRate/BlockRate rounded, read with recordingRead (scaled), as
%   one board of frame length C: column 1 the interleaved samples, column 2
%   a marker column that is 1.125 at channel 1 of every frame and 0.25
%   elsewhere (the file's frames are already aligned). The last block may be
%   shorter; after it the source returns an empty block.
%
%   Options: those of recordingInfo (Channels, Format, Scale, SampleRate,
%   Frames), not with INFO, and BlockRate, blocks per second (default 30).
%   The sample rate must be known (from the option or the sidecar).
%
%   SRC is a source struct as streamScope takes it (see streamScope):
%   fields next, sampleRate, boards, names, realTime (false), info and
%   blockFrames.
%
%   Example:
%     src = recordingStream('session.raw', 'Channels', 64, 'Format', 'int16', ...
%                           'Scale', 0.195, 'SampleRate', 30000);
%     streamScope(src, 'SecondsPerScreen', 2);
%
%   Errors:
%     recordingStream:inputCount  no FILE (or INFO), or options not in name/value pairs
%     recordingStream:option      unknown option, or a file option given with INFO
%     recordingStream:info        INFO is not the struct recordingInfo returns
%     recordingStream:blockRate   BlockRate not a finite number above 0
%     recordingStream:sampleRate  the sample rate is unknown (0)
%     recordingInfo:*             FILE and its description, as recordingInfo checks them
%
%   See also streamScope, recordingInfo, recordingRead, simulatedBoards.

  if nargin < 1
    error('recordingStream:inputCount', 'needs a FILE (or INFO) and name/value pairs');
  end
  opt = toolboxOptions('recordingStream', struct('channels', [], 'format', [], 'scale', [], 'sampleRate', [], ...
                                                 'frames', [], 'blockRate', 30), varargin);
  blockRate = opt.blockRate;
  if ~(isnumeric(blockRate) && isreal(blockRate) && isscalar(blockRate) && isfinite(blockRate) && blockRate > 0)
    error('recordingStream:blockRate', 'BlockRate must be a finite number above 0');
  end
  info = recordingDescription('recordingStream', file, opt);
  if ~(info.sampleRate > 0)
    error('recordingStream:sampleRate', 'the sample rate of "%s" is unknown: give SampleRate', info.file);
  end
  C = info.channels;
  R = max(1, round(info.sampleRate / double(blockRate)));
  names = arrayfun(@(c) sprintf('CH %d', c), 1:C, 'UniformOutput', false);
  boards = struct('frameLength', C, 'weight', 2, 'map', []);
  src = struct('next', @(k) fileBlock(info, k, R), 'sampleRate', info.sampleRate, 'boards', boards, ...
               'names', {names}, 'realTime', false, 'info', info, 'blockFrames', R);
end

function block = fileBlock(info, k, R)
  x = recordingRead(info, (k - 1) * R + 1, R);
  n = size(x, 1);
  C = info.channels;
  markers = repmat([1.125; 0.25 * ones(C - 1, 1)], n, 1);
  block = [reshape(x.', n * C, 1), markers];
end

%!shared file, cleanup
%! % 10 frames of 3 channels: 1, 2, 3, then 4, 5, 6, ...
%! file = [tempname() '.raw'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fwrite(fid, int16(1:30), 'int16'); fclose(fid);
%!test
%! src = recordingStream(file, 'Channels', 3, 'Scale', 0.5, 'SampleRate', 8, 'BlockRate', 2);
%! assert([src.blockFrames src.boards.frameLength src.sampleRate], [4 3 8]);
%! assert(src.names, {'CH 1', 'CH 2', 'CH 3'});
%! block = src.next(2);
%! assert(block(:, 1), 0.5 * (13:24)');
%! assert(block(:, 2), repmat([1.125; 0.25; 0.25], 4, 1));
%! assert(src.next(3), [0.5 * (25:30)', repmat([1.125; 0.25; 0.25], 2, 1)]);
%! assert(size(src.next(4)), [0 2]);
%!test
%! % The markers put channel 1 of every frame in row 1 of unweave's output.
%! info = recordingInfo(file, 'Channels', 3, 'SampleRate', 8, 'Scale', [1 -2 0.5]);
%! src = recordingStream(info, 'BlockRate', 2);
%! for k = 1:2
%!   block = src.next(k);
%!   markers = block(:, 2) * 1;
%!   assert(unweave(block(:, 1), markers, 3, 2, 1), recordingRead(info, 4 * k - 3, 4));
%! end
%!error id=recordingStream:sampleRate recordingStream(file, 'Channels', 3)
%!error id=recordingStream:blockRate recordingStream(file, 'Channels', 3, 'SampleRate', 8, 'BlockRate', 0)
%!error id=recordingStream:option recordingStream(recordingInfo(file, 'Channels', 3), 'Channels', 3)
%!error id=recordingStream:option recordingStream(file, 'Chanels', 3)
%!error id=recordingStream:info recordingStream(struct('file', file))
%!error id=recordingStream:inputCount recordingStream()
%!error id=recordingStream:inputCount recordingStream(file, 'Channels')
%!error id=recordingInfo:channels recordingStream(file, 'SampleRate', 8)
