function [marks, texts] = scopeTimeScale(seconds, left, width, y, viewWidth, colour)
% scopeTimeScale  The time axis of a scope picture, as stroke-glyph items.
%
%   [MARKS, TEXTS] = scopeTimeScale(SECONDS, LEFT, WIDTH, Y, VIEWWIDTH, COLOUR)
%
%   Lays out a time axis under traces that span WIDTH pixels from x = LEFT
%   and show SECONDS seconds: a base line at height Y, a tick at every
%   multiple of a round step (1, 2 or 5 times a power of ten, about a tenth
%   of SECONDS) and its label ('0.1 S') centred under it, kept within
%   2 .. VIEWWIDTH-2. Nothing is drawn: the items say what to lay with
%   strokeGlyphs / strokeText (as streamScope and the demo do).
%
%   MARKS{k} = {GLYPH, POSITION, SX, SY, OX, OY, COLOUR}: one strokeGlyphs
%              call, GLYPH's strokes at POSITION with scale [SX SY] and
%              offset [OX OY] ('_' stretched over the width, '|' ticks).
%   TEXTS{k} = {TEXT, X, Y, ADVANCE, HEIGHT, COLOUR}: one strokeText call.
%
%   Example:
%     [marks, texts] = scopeTimeScale(2, 100, 640, 500, 760, [0.6 0.6 0.7]);
%     texts{2}{1}       % '0.2 S'
%
%   Errors:
%     scopeTimeScale:input   SECONDS not finite and above 0, or LEFT, WIDTH,
%                            Y, VIEWWIDTH not finite real scalars, or COLOUR
%                            not 3 numbers
%
%   See also streamScope, strokeText, strokeGlyphs.

  if nargin < 6 || ~(isnumeric(seconds) && isscalar(seconds) && isreal(seconds) && isfinite(seconds) && seconds > 0)
    error('scopeTimeScale:input', 'SECONDS must be a finite number above 0 (and six inputs given)');
  end
  place = [left, width, y, viewWidth];
  if ~(isnumeric(place) && isreal(place) && numel(place) == 4 && all(isfinite(place)) && ...
       isnumeric(colour) && numel(colour) == 3)
    error('scopeTimeScale:input', 'LEFT, WIDTH, Y and VIEWWIDTH must be finite real scalars and COLOUR 3 numbers');
  end
  step = niceStep(seconds);
  marks = {{'_', 1, width, 1, left, y, colour}};
  texts = {};
  for k = 0:floor(seconds / step * (1 + 1e-9))
    x = left + k * step / seconds * width;
    marks{end + 1} = {'|', x + 0.5, 1, 5, 0, y, colour}; %#ok<AGROW>
    txt = sprintf('%.6g S', k * step);
    x0 = min(max(2, x - 3 * numel(txt)), viewWidth - 2 - 6 * numel(txt));
    texts{end + 1} = {txt, x0, y + 17, 6, 8, colour}; %#ok<AGROW>
  end
end

function step = niceStep(span)
  rawStep = span / 10;
  p = 10 ^ floor(log10(rawStep));
  for m = [1 2 5 10]
    if m * p >= rawStep, step = m * p; return; end
  end
  step = 10 * p;
end

%!test
%! [marks, texts] = scopeTimeScale(1, 100, 600, 400, 800, [1 1 1]);
%! assert(numel(marks), 12);
%! assert(cellfun(@(t) t{1}, texts([1 2 11]), 'UniformOutput', false), {'0 S', '0.1 S', '1 S'});
%! assert([marks{3}{2} texts{2}{2} texts{2}{3}], [160.5 145 417]);
%! assert(texts{11}{2}, 700 - 9);
%! [~, texts] = scopeTimeScale(1, 100, 600, 400, 705, [1 1 1]);
%! assert(texts{11}{2}, 705 - 2 - 18);
%!test
%! [~, texts] = scopeTimeScale(3.3, 0, 330, 0, 400, [1 1 1]);
%! assert(texts{end}{1}, '3 S');
%! [~, texts] = scopeTimeScale(0.04, 0, 400, 0, 500, [1 1 1]);
%! assert(texts{2}{1}, '0.005 S');
%!error id=scopeTimeScale:input scopeTimeScale(0, 0, 1, 0, 1, [1 1 1])
%!error id=scopeTimeScale:input scopeTimeScale(1, NaN, 1, 0, 1, [1 1 1])
%!error id=scopeTimeScale:input scopeTimeScale(1, 0, 1, 0, 1)
