function env = envelopeStage(first, W, N)
% envelopeStage  The envelope stage of a pipeline: screen-column min/max with traceEnvelope.
%
%   ENV = envelopeStage(K, W, N)   the state for K channels on W columns
%   ENV = envelopeStage(ENV, Y)    adds block Y (R-by-K, the next R samples)
%
%   Sample t of a stream (counted from 0 over all blocks) falls in screen
%   column 1 + floor(mod(t, N) * W / N): N samples sweep the W columns once,
%   then the sweep starts again at column 1 (N = the whole length for one
%   picture of a recording). ENV.seg is the 4K-by-W segment buffer that
%   traceEnvelope writes, with gain 1 and offset 0: rows 4h-2 and 4h hold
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
%   ENV fields: seg, W, N, done (samples so far), column (the last column
%   written, 0 before the first sample).
%
%   Example:
%     env = envelopeStage(2, 4, 8);
%     env = envelopeStage(env, [1 5; 2 6; 3 7]);
%     env = envelopeStage(env, [4 8; 0 0; 9 9; 1 2; 3 3]);
%     env.seg(2:4:end, :)   % channel minima in columns 1..4: [1 3 0 1; 5 7 0 2]
%
%   See also traceEnvelope, streamScope, recordingEnvelope, filterStage.

  if ~isstruct(first)
    K = first;
    % Made with zeros and kept in the struct: traceEnvelope writes into
    % its storage, which every copy of the struct shares.
    seg = zeros(4 * K, W);
    seg(2:2:end, :) = NaN;
    env = struct('seg', seg, 'W', W, 'N', N, 'done', 0, 'column', 0);
    return;
  end
  env = first;
  y = W;
  [n, K] = size(y);
  if n == 0, return; end
  cols = 1 + floor(mod(env.done + (0:n-1), env.N) * env.W / env.N);
  c = env.column;
  if c > 0
    % The carried minimum and maximum as two more rows on top, made once
    % for all channels; a column of a matrix is passed without a copy.
    cols = [c, c, cols];
    y = [env.seg(2:4:end, c).'; env.seg(4:4:end, c).'; y];
  end
  for h = 1:K
    traceEnvelope(env.seg, cols, y(:, h), h, 1, 0);
  end
  env.done = env.done + n;
  env.column = cols(end);
end

%!test
%! % Block after block gives the bits of one call over the whole stream,
%! % across the sweep's wrap, with skipped columns (W > N) and NaN samples.
%! y = randn(53, 3); y([1 9 30], 2) = NaN;
%! for WN = {[7 20], [12 5]}
%!   W = WN{1}(1); N = WN{1}(2);
%!   one = envelopeStage(3, W, N); one = envelopeStage(one, y);
%!   for cut = {[10 43], [1 1 51], [19 1 33]}
%!     env = envelopeStage(3, W, N); first = 1;
%!     for r = cut{1}
%!       env = envelopeStage(env, y(first:first + r - 1, :)); first = first + r;
%!     end
%!     assert(isequal(typecast(env.seg(:), 'uint64'), typecast(one.seg(:), 'uint64')));
%!   end
%! end
%!test
%! % Against a per-column min/max: 8 samples on 4 columns, 2 per column.
%! env = envelopeStage(2, 4, 8);
%! env = envelopeStage(env, [1 5; 2 6; 3 7]);
%! env = envelopeStage(env, [4 8; 0 0; 9 9; 1 2; 3 3]);
%! assert(env.seg(2:4:end, :), [1 3 0 1; 5 7 0 2]);
%! assert(env.seg(4:4:end, :), [2 4 9 3; 6 8 9 3]);
%! assert([env.done env.column], [8 4]);
%!test
%! % Columns a stream skips are interpolated; columns not reached stay NaN.
%! env = envelopeStage(1, 10, 20);
%! env = envelopeStage(env, [0; 4; 8]);
%! assert(env.seg(2, :), [0 8 NaN NaN NaN NaN NaN NaN NaN NaN]);
%! env = envelopeStage(1, 10, 5);
%! env = envelopeStage(env, 0);
%! env = envelopeStage(env, 4);
%! assert(env.seg(2, 1:4), [0 2 4 NaN]);
