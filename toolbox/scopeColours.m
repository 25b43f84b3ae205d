function c = scopeColours(K)
% scopeColours  The default trace colours of streamScope.
%
%   C = scopeColours(K)
%
%   Returns K-by-3 RGB colours (0..1) for K channels: eight hues around the
%   colour circle, then the same eight shifted a little and lighter, and so
%   on in turn; all are bright enough to read on the scope's dark
%   background. streamScope cycles scopeColours(16) over its channels unless
%   given 'Colours'.
%
%   Example:
%     c = scopeColours(16);
%     streamScope(simulatedBoards('Channels', 64), 'Colours', c(1:4, :));
%
%   Errors:
%     scopeColours:count   K not a whole number of at least 0
%
%   See also streamScope.

  if nargin < 1 || ~(isnumeric(K) && isreal(K) && isscalar(K) && K >= 0 && K == fix(K) && isfinite(K))
    error('scopeColours:count', 'K must be a whole number of at least 0');
  end
  c = zeros(K, 3);
  for d = 0:K-1
    hue = mod(mod(d, 8) / 8 + 0.06 * (mod(d, 16) >= 8), 1) * 6;
    light = 0.25 * (mod(d, 16) >= 8);
    sector = floor(hue); f = hue - sector;
    switch sector
      case 0, v = [1 f 0];
      case 1, v = [1-f 1 0];
      case 2, v = [0 1 f];
      case 3, v = [0 1-f 1];
      case 4, v = [f 0 1];
      otherwise, v = [1 0 1-f];
    end
    c(d + 1, :) = 0.35 + 0.65 * (v + (1 - v) * light);
  end
end

%!assert(scopeColours(2), [1 0.35 0.35; 1 0.8375 0.35], 1e-12)
%!assert(scopeColours(32)(17:32, :), scopeColours(16))
%!assert(size(scopeColours(0)), [0 3])
%!test
%! c = scopeColours(16);
%! assert(size(unique(c, 'rows'), 1), 16);
%! assert(all(c(:) >= 0.35 & c(:) <= 1));
%!error id=scopeColours:count scopeColours(-1)
%!error id=scopeColours:count scopeColours(2.5)
