classdef envelopeStage < handle
% envelopeStage  The envelope stage of a pipeline: screen-column min/max with traceEnvelope.
%
%   E = envelopeStage(K, W, N)   the stage for K channels on W columns
%   E.step(Y)                    adds block Y (R-by-K, the next R samples)
%   E.reset()                    a new sweep from column 1, N samples long
%   E.reset(N)                   the same with a new sweep length N
%   G = E.copy()                 an independent stage in the same state
%
%   Sample t of a stream (counted from 0 over all blocks) falls in screen
%   column 1 + floor(mod(t, N) * W / N): N samples sweep the W columns once,
%   then the sweep starts again at column 1 (N = the whole length for one
%   picture of a recording). The stage's segment buffer is 4K-by-W, written
%   by traceEnvelope with gain 1 and offset 0: rows 4h-2 and 4h hold
%   channel h's minimum and maximum in each column, rows 4h-3 and 4h-1 are 0
%   (x fields, not used), and columns no sample has reached are NaN. Gain
%   and placement are for the drawing stage.
%
%   A column that two blocks share is carried as its minimum and maximum so
%   far: the next block's call for channel h starts with that column twice,
%   with the carried minimum and maximum as its first two samples. So block
%   after block gives the bits of one traceEnvelope call per channel over
%   the whole stream, the interpolation of skipped columns runs on across
%   block boundaries, and memory stays bounded by the block.
%
%   E is a handle, the one owner of the segment buffer: assigning E gives
%   another name for the same stage, E.copy() a stage whose buffer is its
%   own. Reading it gives copies:
%     E.segments(I, J)   SEG(I, J) (E.segments: all of it), in new storage
%     E.coordinates(ROWS, COLUMNX, GAIN, OFFSET)
%                        traceCoordinates of rows ROWS (whole channels)
%   E.W, E.N, E.done (samples so far in the sweep) and E.column (the last
%   column written, 0 before the first sample) are read only.
%
%   Example:
%     e = envelopeStage(2, 4, 8);
%     e.step([1 5; 2 6; 3 7]);
%     e.step([4 8; 0 0; 9 9; 1 2; 3 3]);
%     e.segments(2:4:8, :)   % channel minima in columns 1..4: [1 3 0 1; 5 7 0 2]
%
%   See also traceEnvelope, traceCoordinates, streamScope, recordingEnvelope, filterStage.

  properties (SetAccess = private)
    W = 0        % screen columns
    N = 1        % samples per sweep
    done = 0     % samples so far in this sweep
    column = 0   % the last column written, 0 before the first sample
  end

  properties (Access = private)
    seg = []
  end

  methods
    function e = envelopeStage(K, W, N)
      e.W = W;
      e.N = N;
      % Made with zeros, then the y rows NaN: traceEnvelope writes into
      % this storage from block to block.
      e.seg = zeros(4 * K, W);
      e.seg(2:2:end, :) = NaN;
    end

    function step(e, y)
      % E.step(Y): block Y's samples into the segment buffer, in place.
      [n, K] = size(y);
      if n == 0, return; end
      seg = e.seg;   % shares the buffer's storage, which traceEnvelope writes
      cols = 1 + floor(mod(e.done + (0:n-1), e.N) * e.W / e.N);
      c = e.column;
      if c > 0
        % The carried minimum and maximum as two more rows on top, made once
        % for all channels; a column of a matrix is passed without a copy.
        cols = [c, c, cols];
        y = [seg(2:4:end, c).'; seg(4:4:end, c).'; y];
      end
      for h = 1:K
        traceEnvelope(seg, cols, y(:, h), h, 1, 0);
      end
      e.done = e.done + n;
      e.column = cols(end);
    end

    function reset(e, N)
      % A new sweep at column 1 (of N samples, when given): every column
      % back to NaN, in the buffer's own storage (the stage lets go of it
      % while it is set, so the assignment has no other holder to copy for).
      if nargin > 1, e.N = N; end
      seg = e.seg;
      e.seg = [];
      seg(2:2:end, :) = NaN;
      e.seg = seg;
      e.done = 0;
      e.column = 0;
    end

    function g = copy(e)
      % G = E.copy(): a stage in E's state whose buffer is its own.
      g = envelopeStage(0, 0, e.N);
      g.W = e.W;
      g.done = e.done;
      g.column = e.column;
      g.seg = unsharedCopy(e.seg);
    end

    function s = segments(e, varargin)
      % E.segments(I, J): SEG(I, J) in storage of its own (no index: all).
      s = unsharedCopy(e.seg, varargin{:});
    end

    function P = coordinates(e, rows, columnX, gain, offset)
      % traceCoordinates of the buffer's rows ROWS (4 per channel): new
      % arrays, computed from the buffer without a copy of it handed out.
      P = traceCoordinates(e.seg(rows, :), columnX, gain, offset);
    end

    function loc = locations(e)
      % Where the segment buffer lies (bufferLocation).
      loc = bufferLocation(e.seg);
    end
  end
end

%!test
%! % Block after block gives the bits of one call over the whole stream,
%! % across the sweep's wrap, with skipped columns (W > N) and NaN samples.
%! y = randn(53, 3); y([1 9 30], 2) = NaN;
%! for WN = {[7 20], [12 5]}
%!   W = WN{1}(1); N = WN{1}(2);
%!   one = envelopeStage(3, W, N); one.step(y);
%!   for cut = {[10 43], [1 1 51], [19 1 33]}
%!     e = envelopeStage(3, W, N); first = 1;
%!     for r = cut{1}
%!       e.step(y(first:first + r - 1, :)); first = first + r;
%!     end
%!     assert(isequal(typecast(e.segments()(:), 'uint64'), typecast(one.segments()(:), 'uint64')));
%!   end
%! end
%!test
%! % Against a per-column min/max: 8 samples on 4 columns, 2 per column.
%! e = envelopeStage(2, 4, 8);
%! e.step([1 5; 2 6; 3 7]);
%! g = e.copy();   % column 2 half done: the copy carries it on
%! e.step([4 8; 0 0; 9 9; 1 2; 3 3]);
%! g.step([4 8; 0 0; 9 9; 1 2; 3 3]);
%! assert(isequal(g.segments(), e.segments()) && isequal([g.done g.column], [e.done e.column]));
%! assert(e.segments(2:4:end, :), [1 3 0 1; 5 7 0 2]);
%! assert(e.segments(4:4:end, :), [2 4 9 3; 6 8 9 3]);
%! assert(isequal(e.coordinates(5:8, 1:4, 2, 1), traceCoordinates(e.segments(5:8, :), 1:4, 2, 1)));
%! assert([e.done e.column], [8 4]);
%! % reset(N): a new sweep from column 1, in the same storage.
%! where = e.locations();
%! e.reset(4);
%! e.step([1 5; 2 6]);
%! assert(e.segments(2:4:end, :), [1 2 NaN NaN; 5 6 NaN NaN]);
%! assert([e.N e.done e.column e.locations()], [4 2 2 where]);
%!test
%! % Columns a stream skips are interpolated; columns not reached stay NaN.
%! e = envelopeStage(1, 10, 20);
%! e.step([0; 4; 8]);
%! assert(e.segments(2, :), [0 8 NaN NaN NaN NaN NaN NaN NaN NaN]);
%! e = envelopeStage(1, 10, 5);
%! e.step(0);
%! e.step(4);
%! assert(e.segments(2, 1:4), [0 2 4 NaN]);
%!test
%! % A new stage: x rows 0, y rows NaN. A reset puts the buffer back so,
%! % and the sweep after it carries nothing of the one before.
%! empty = repmat([0; NaN; 0; NaN], 2, 3);
%! e = envelopeStage(2, 3, 6);
%! assert(isequaln(e.segments(), empty));
%! e.step([5 6]);
%! e.reset();
%! assert(isequaln(e.segments(), empty) && e.column == 0);
%! e.step([3 4; 9 8]);
%! f = envelopeStage(2, 3, 6);
%! f.step([3 4; 9 8]);
%! assert(isequaln(e.segments(), f.segments()));
