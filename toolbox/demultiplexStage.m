function [x, markers] = demultiplexStage(boards, block)
% demultiplexStage  The demultiplex stage of a pipeline: each board's frames to channel columns.
%
%   X = demultiplexStage(BOARDS, BLOCK)
%   [X, MARKERS] = demultiplexStage(BOARDS, BLOCK)
%
%   BLOCK holds two columns per board: the board's interleaved samples
%   (R frames of B rows), then its markers. Board b's frames are aligned on
%   its markers with unweave (or unweaveMapped when BOARDS(b).map is set,
%   which puts the board's wiring back in display order), at level 1 with
%   the board's marker weight. X is R-by-K, the boards' channel columns
%   side by side (K = sum of the frame lengths). The plug-ins subtract the
%   markers they use from a copy of each marker column, returned as the
%   columns of MARKERS (so a marker left at or above half its board's weight
%   was not used); BLOCK is unchanged.
%
%   BOARDS is the boards field of a source struct (see simulatedBoards):
%   frameLength, weight and map per board. The block's shape is the
%   caller's to check (streamScope does).
%
%   Example:
%     src = simulatedBoards('Channels', 16);
%     x = demultiplexStage(src.boards, src.next(1));   % 1000-by-16
%
%   See also unweave, unweaveMapped, simulatedBoards, streamScope.

  parts = cell(1, numel(boards));
  markers = block(:, 2:2:end);
  for b = 1:numel(boards)
    board = boards(b);
    m = markers(:, b);   % a copy of its own, written in place
    if isempty(board.map)
      parts{b} = unweave(block(:, 2 * b - 1), m, board.frameLength, board.weight, 1);
    else
      parts{b} = unweaveMapped(block(:, 2 * b - 1), m, board.frameLength, board.weight, 1, board.map);
    end
    markers(:, b) = m;
  end
  x = [parts{:}];
end

%!test
%! % Against the source's bank: the mapped board's wiring is put back.
%! src = simulatedBoards('Channels', 16, 'SampleRate', 1000, 'BlockRate', 10);
%! [x, markers] = demultiplexStage(src.boards, src.next(2));
%! assert(all(markers(:) < 1));   % every frame's marker was used
%! t = 100 + (0:99);
%! want = zeros(100, 16);
%! for h = 1:16, want(:, h) = src.bank(src.wave(h), mod(t + src.shift(h), 1000) + 1); end
%! assert(isequal(x, want));
