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
  n = size(block, 1);
  if nargout > 1, markers = zeros(n, numel(boards)); end
  for b = 1:numel(boards)
    board = boards(b);
    % The marker column in storage of its own, which the plug-in writes
    % into: a column of BLOCK, or an assignment of one into a whole array,
    % would share BLOCK's storage (a source's stored block, say) and the
    % subtraction would show there; a product is always new storage.
    m = block(:, 2 * b) * 1;
    if isempty(board.map)
      parts{b} = unweave(block(:, 2 * b - 1), m, board.frameLength, board.weight, 1);
    else
      parts{b} = unweaveMapped(block(:, 2 * b - 1), m, board.frameLength, board.weight, 1, board.map);
    end
    if nargout > 1, markers(:, b) = m; end
  end
  x = [parts{:}];
end

%!test
%! % Against the source's bank: the mapped board's wiring is put back.
%! src = simulatedBoards('Channels', 16, 'SampleRate', 1000, 'BlockRate', 10);
%! block = src.next(2);
%! [x, markers] = demultiplexStage(src.boards, block);
%! assert(all(markers(:) < 1));   % every frame's marker was used
%! m = block(:, [2 4]);
%! assert(isequal(markers(m < 1), m(m < 1)));   % what marks no frame is left as it was
%! assert(isequal(src.next(2), block) && sum(block(:, 2) >= 1) == 100);   % the source's block untouched
%! t = 100 + (0:99);
%! want = zeros(100, 16);
%! for h = 1:16, want(:, h) = src.bank(src.wave(h), mod(t + src.shift(h), 1000) + 1); end
%! assert(isequal(x, want));
