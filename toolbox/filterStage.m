function out = filterStage(first, filter, K)
% filterStage  The filter stage of a pipeline: recurStream with its histories carried.
%
%   F = filterStage(CALLER, FILTER, K)   checks FILTER and makes the state
%   Y = filterStage(F, X)                filters block X (R-by-K)
%
%   FILTER is the 'Filter' option of every toolbox function:
%     {B, A}   numerator and denominator coefficients of a direct-form-I
%              recursive filter: real finite vectors, A(1) ~= 0. The
%              shorter is padded with zeros at its end, and both to a
%              length of at least 2, so {1, [1 -0.5]} is
%              y(n) = x(n) + 0.5*y(n-1) and {0.5, 1} is y(n) = 0.5*x(n).
%     'none'   no filter: blocks pass unchanged (no recurStream call).
%   F is a struct: b and a (the padded rows, empty for 'none'), order N,
%   and yHist and xHist, the N-by-K output and input histories that
%   recurStream updates in place from block to block, so a stream
%   filtered block by block gives the bits of one call over all of it.
%
%   Example:
%     f = filterStage('myTool', {0.5, [1 -0.5]}, 2);
%     y1 = filterStage(f, ones(3, 2));   % [0.5 0.75 0.875]' per channel
%     y2 = filterStage(f, ones(3, 2));   % goes on from there
%
%   Errors:
%     CALLER:filter   FILTER is neither {B, A} as above nor 'none'
%
%   See also recurStream, streamScope, recordingEnvelope.

  if isstruct(first)
    if isempty(first.b)
      out = filter;
    else
      out = recurStream(first.b, first.a, filter, first.yHist, first.xHist);
    end
    return;
  end
  if nargin < 3, K = 0; end
  if ischar(filter) && strcmpi(filter, 'none')
    out = struct('b', [], 'a', [], 'order', 0, 'yHist', [], 'xHist', []);
    return;
  end
  isCoefficients = @(v) isnumeric(v) && isreal(v) && ~isempty(v) && isvector(v) && all(isfinite(v(:)));
  if ~(iscell(filter) && numel(filter) == 2 && all(cellfun(isCoefficients, filter)) && filter{2}(1) ~= 0)
    error([first ':filter'], ['Filter must be {B, A} (real finite vectors, A(1) ~= 0; the shorter is ' ...
                              'padded with zeros at its end) or ''none''']);
  end
  L = max([numel(filter{1}), numel(filter{2}), 2]);
  b = zeros(1, L); a = zeros(1, L);
  b(1:numel(filter{1})) = double(filter{1});
  a(1:numel(filter{2})) = double(filter{2});
  % Histories made with zeros and kept in the struct: recurStream writes
  % into their storage, which the struct's copies share.
  out = struct('b', b, 'a', a, 'order', L - 1, 'yHist', zeros(L - 1, K), 'xHist', zeros(L - 1, K));
end

%!test
%! f = filterStage('t', {0.5, [1 -0.5]}, 2);
%! assert(f.b, [0.5 0]);  assert(f.a, [1 -0.5]);
%! x = [1 2; -3 4; 5 -6; 7 8];
%! y = [filterStage(f, x(1:1, :)); filterStage(f, x(2:4, :))];
%! want = zeros(4, 2); prev = [0 0];
%! for n = 1:4, want(n, :) = 0.5 * x(n, :) + 0.5 * prev; prev = want(n, :); end
%! assert(isequal(typecast(y(:), 'uint64'), typecast(want(:), 'uint64')));
%!test
%! % A shorter numerator is padded at its end: {1, [1 -0.5]} adds no delay.
%! f = filterStage('t', {1, [1 -0.5]}, 1);
%! assert(f.b, [1 0]);
%! assert(filterStage(f, [1; 0; 0]), [1; 0.5; 0.25]);
%!test
%! f = filterStage('t', 'None', 3);
%! x = rand(5, 3);
%! assert(isequal(filterStage(f, x), x));
%!error id=t:filter filterStage('t', {[1 2], [0 1]}, 1)
%!error id=t:filter filterStage('t', {[1 NaN], 1}, 1)
%!error id=t:filter filterStage('t', {[], 1}, 1)
%!error id=t:filter filterStage('t', 'lowpass', 1)
