classdef filterStage < handle
% filterStage  The filter stage of a pipeline: recurStream with its histories carried.
%
%   F = filterStage(CALLER, FILTER, K)   checks FILTER and makes the stage
%   Y = F.step(X)                        filters block X (R-by-K)
%   F.reset()                            histories back to zero
%   G = F.copy()                         an independent stage in the same state
%
%   FILTER is the 'Filter' option of every toolbox function:
%     {B, A}   numerator and denominator coefficients of a direct-form-I
%              recursive filter: real finite vectors, A(1) ~= 0. The
%              shorter is padded with zeros at its end, and both to a
%              length of at least 2, so {1, [1 -0.5]} is
%              y(n) = x(n) + 0.5*y(n-1) and {0.5, 1} is y(n) = 0.5*x(n).
%     'none'   no filter: blocks pass unchanged (no recurStream call).
%   K is the channel count (0 to only check FILTER).
%
%   F is a handle: the one owner of the N-by-K output and input histories
%   that recurStream updates in place from block to block, so a stream
%   filtered block by block gives the bits of one call over all of it.
%   Assigning F gives another name for the same stage; F.copy() gives a
%   stage with histories in storage of their own, which steps apart from F.
%   Nothing outside the stage holds its histories: F.histories() returns
%   copies.
%
%   F.order is N (0 for 'none'); F.channels is K.
%   [B, A] = F.coefficients() gives the padded rows (empty for 'none').
%   OK = filterStage.isFilter(FILTER) is true for a valid FILTER (the check
%   the constructor makes, for option tables).
%
%   Example:
%     f = filterStage('myTool', {0.5, [1 -0.5]}, 2);
%     y1 = f.step(ones(3, 2));   % [0.5 0.75 0.875]' per channel
%     y2 = f.step(ones(3, 2));   % goes on from there
%
%   Errors:
%     CALLER:filter   FILTER is neither {B, A} as above nor 'none'
%
%   See also recurStream, envelopeStage, streamScope, recordingEnvelope.

  properties (SetAccess = private)
    order = 0      % N, the length of the histories
    channels = 0   % K
  end

  properties (Access = private)
    b = []
    a = []
    yHist = []
    xHist = []
  end

  methods
    function f = filterStage(caller, filter, K)
      if nargin < 3, K = 0; end
      if ~filterStage.isFilter(filter)
        error([caller ':filter'], ['Filter must be {B, A} (real finite vectors, A(1) ~= 0; the shorter is ' ...
                                   'padded with zeros at its end) or ''none''']);
      end
      f.channels = K;
      if ischar(filter)
        return;
      end
      L = max([numel(filter{1}), numel(filter{2}), 2]);
      f.b = zeros(1, L);
      f.a = zeros(1, L);
      f.b(1:numel(filter{1})) = double(filter{1});
      f.a(1:numel(filter{2})) = double(filter{2});
      f.order = L - 1;
      f.yHist = zeros(L - 1, K);
      f.xHist = zeros(L - 1, K);
    end

    function y = step(f, x)
      % Y = F.step(X): block X filtered, the histories updated in place.
      if f.order == 0
        y = x;
      else
        y = recurStream(f.b, f.a, x, f.yHist, f.xHist);
      end
    end

    function reset(f)
      % Histories back to zero, in their own storage: the stage lets go of
      % each array while it is set, so the assignment has no other
      % holder to copy it for.
      h = f.yHist; f.yHist = []; h(:) = 0; f.yHist = h;
      h = f.xHist; f.xHist = []; h(:) = 0; f.xHist = h;
    end

    function g = copy(f)
      % G = F.copy(): a stage in F's state whose histories are its own.
      g = filterStage('filterStage', 'none', f.channels);
      g.order = f.order;
      g.b = f.b;
      g.a = f.a;
      g.yHist = unsharedCopy(f.yHist);
      g.xHist = unsharedCopy(f.xHist);
    end

    function [b, a] = coefficients(f)
      b = f.b;
      a = f.a;
    end

    function [yHist, xHist] = histories(f)
      % Copies of the output and input histories (N-by-K each).
      yHist = unsharedCopy(f.yHist);
      xHist = unsharedCopy(f.xHist);
    end

    function loc = locations(f)
      % Where the histories lie (bufferLocation): the same from block to block.
      loc = [bufferLocation(f.yHist), bufferLocation(f.xHist)];
    end
  end

  methods (Static)
    function ok = isFilter(filter)
      isCoefficients = @(v) isnumeric(v) && isreal(v) && ~isempty(v) && isvector(v) && all(isfinite(v(:)));
      ok = (ischar(filter) && strcmpi(filter, 'none')) || ...
           (iscell(filter) && numel(filter) == 2 && all(cellfun(isCoefficients, filter)) && filter{2}(1) ~= 0);
    end
  end
end

%!test
%! f = filterStage('t', {0.5, [1 -0.5]}, 2);
%! assert([f.order f.channels], [1 2]);
%! [b, a] = f.coefficients();
%! assert(b, [0.5 0]);  assert(a, [1 -0.5]);
%! x = [1 2; -3 4; 5 -6; 7 8];
%! y = [f.step(x(1:1, :)); f.step(x(2:4, :))];
%! want = zeros(4, 2); prev = [0 0];
%! for n = 1:4, want(n, :) = 0.5 * x(n, :) + 0.5 * prev; prev = want(n, :); end
%! assert(isequal(typecast(y(:), 'uint64'), typecast(want(:), 'uint64')));
%! % reset: the histories back to zero, where they were.
%! where = f.locations();
%! f.reset();
%! [yh, xh] = f.histories();
%! assert(isequal([yh; xh], zeros(2, 2)));
%! assert(isequal(f.step(x), want) && isequal(f.locations(), where));
%!test
%! % The shorter of B and A is padded at its end: {1, [1 -0.5]} adds no
%! % delay, {[1 1 1], 1} is a moving sum of 3. Rows: FILTER, padded B and A,
%! % the impulse response.
%! cases = {{1, [1 -0.5]},      [1 0],   [1 -0.5],   [1 0.5 0.25 0.125 0.0625]
%!          {[1 1 1], 1},       [1 1 1], [1 0 0],    [1 1 1 0 0]
%!          {1, [1 0 -0.5]},    [1 0 0], [1 0 -0.5], [1 0 0.5 0 0.25]};
%! for k = 1:rows(cases)
%!   f = filterStage('t', cases{k, 1}, 1);
%!   [b, a] = f.coefficients();
%!   assert({b, a, f.order}, {cases{k, 2}, cases{k, 3}, numel(cases{k, 2}) - 1});
%!   assert(f.step([1; 0; 0; 0; 0]), cases{k, 4}.');
%! end
%! % No channel count: a stage of 0 channels, the filter only checked.
%! f = filterStage('t', {1, 1});
%! assert([f.order f.channels], [1 0]);
%!test
%! f = filterStage('t', 'None', 3);
%! x = rand(5, 3);
%! assert(isequal(f.step(x), x) && f.order == 0);
%!error id=t:filter filterStage('t', {[1 2], [0 1]}, 1)
%!error id=t:filter filterStage('t', {[1 NaN], 1}, 1)
%!error id=t:filter filterStage('t', {[], 1}, 1)
%!error id=t:filter filterStage('t', 'lowpass', 1)
