function [marks, texts] = scopeTimeScale(seconds, left, width, y, viewWidth, colour, start)
% scopeTimeScale  The time axis of a scope picture, as stroke-glyph items.
%
%   [MARKS, TEXTS] = scopeTimeScale(SECONDS, LEFT, WIDTH, Y, VIEWWIDTH, COLOUR)
%   [MARKS, TEXTS] = scopeTimeScale(..., START)
%
%   Lays out a time axis under traces that span WIDTH pixels from x = LEFT
%   and show SECONDS seconds from time START (default 0; the recording's
%   time of the screen's first column): a base line at height Y, a tick at
%   every multiple of a round step (1, 2 or 5 times a power of ten, about a
%   tenth of SECONDS, longer, up to SECONDS, when the labels would not fit
%   between ticks)
%   and its label centred under it, kept within 2 .. VIEWWIDTH-2. A label
%   is the time in seconds ('0.1 s', '12.5 s'), or h:mm:ss with the
%   decimals the step needs ('0:10:00.5') once the screen's end reaches a
%   minute. Nothing is drawn: the items say what to lay with strokeGlyphs /
%   strokeText (as streamScope and the demo do).
%
%   MARKS{k} = {GLYPH, POSITION, SX, SY, OX, OY, COLOUR}: one strokeGlyphs
%              call, GLYPH's strokes at POSITION with scale [SX SY] and
%              offset [OX OY] ('_' stretched over the width, '|' ticks).
%   TEXTS{k} = {TEXT, X, Y, ADVANCE, HEIGHT, COLOUR}: one strokeText call.
%
%   Example:
%     [marks, texts] = scopeTimeScale(2, 100, 640, 500, 760, [0.6 0.6 0.7]);
%     texts{2}{1}       % '0.2 s'
%     [marks, texts] = scopeTimeScale(10, 100, 640, 500, 760, [0.6 0.6 0.7], 3600);
%     texts{1}{1}       % '1:00:00'
%
%   Errors:
%     scopeTimeScale:input   SECONDS not finite and above 0, START not a
%                            finite real scalar, or LEFT, WIDTH, Y,
%                            VIEWWIDTH not finite real scalars, or COLOUR
%                            not 3 numbers
%
%   See also streamScope, strokeText, strokeGlyphs.

  if nargin < 6 || ~(isnumeric(seconds) && isscalar(seconds) && isreal(seconds) && isfinite(seconds) && seconds > 0)
    error('scopeTimeScale:input', 'SECONDS must be a finite number above 0 (and six inputs given)');
  end
  if nargin < 7, start = 0; end
  place = [left, width, y, viewWidth];
  if ~(isnumeric(place) && isreal(place) && numel(place) == 4 && all(isfinite(place)) && ...
       isnumeric(colour) && numel(colour) == 3)
    error('scopeTimeScale:input', 'LEFT, WIDTH, Y and VIEWWIDTH must be finite real scalars and COLOUR 3 numbers');
  end
  if ~(isnumeric(start) && isreal(start) && isscalar(start) && isfinite(start))
    error('scopeTimeScale:input', 'START must be a finite real scalar (seconds)');
  end
  start = double(start);
  long = start + seconds >= 60;
  step = niceStep(seconds);
  % A longer step while the widest label and a gap of 8 pixels do not fit
  % between two ticks.
  while 6 * numel(timeText(start + seconds, step, long)) + 8 > step / seconds * width && step < seconds
    step = nextStep(step);
  end
  marks = {{'_', 1, width, 1, left, y, colour}};
  texts = {};
  for k = ceil(start / step * (1 - 1e-12) - 1e-9):floor((start + seconds) / step * (1 + 1e-12) + 1e-9)
    x = left + (k * step - start) / seconds * width;
    marks{end + 1} = {'|', x + 0.5, 1, 5, 0, y, colour}; %#ok<AGROW>
    txt = timeText(k * step + 0, step, long);   % + 0: no label of -0
    x0 = min(max(2, x - 3 * numel(txt)), viewWidth - 2 - 6 * numel(txt));
    texts{end + 1} = {txt, x0, y + 17, 6, 8, colour}; %#ok<AGROW>
  end
end

function s = timeText(t, step, long)
  % T seconds as a label: '%g s' below a minute, else h:mm:ss with the
  % decimals a STEP needs.
  if ~long
    s = sprintf('%.6g s', t);
    return;
  end
  d = max(0, ceil(-log10(step) - 1e-9));
  u = round(t * 10 ^ d);
  whole = floor(u / 10 ^ d);
  s = sprintf('%d:%02d:%02d', floor(whole / 3600), floor(mod(whole, 3600) / 60), mod(whole, 60));
  if d > 0
    s = sprintf(sprintf('%%s.%%0%dd', d), s, mod(u, 10 ^ d));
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

function step = nextStep(step)
  % The next of 1, 2, 5 times a power of ten.
  p = 10 ^ floor(log10(step) + 1e-9);
  m = round(step / p);
  if m < 2
    step = 2 * p;
  elseif m < 5
    step = 5 * p;
  else
    step = 10 * p;
  end
end

%!test
%! [marks, texts] = scopeTimeScale(1, 100, 600, 400, 800, [1 1 1]);
%! assert(numel(marks), 12);
%! assert(cellfun(@(t) t{1}, texts([1 2 11]), 'UniformOutput', false), {'0 s', '0.1 s', '1 s'});
%! assert([marks{3}{2} texts{2}{2} texts{2}{3}], [160.5 145 417]);
%! assert(texts{11}{2}, 700 - 9);
%! [~, texts] = scopeTimeScale(1, 100, 600, 400, 705, [1 1 1]);
%! assert(texts{11}{2}, 705 - 2 - 18);
%!test
%! [~, texts] = scopeTimeScale(3.3, 0, 330, 0, 400, [1 1 1]);
%! assert(texts{end}{1}, '3 s');
%! [~, texts] = scopeTimeScale(0.04, 0, 400, 0, 500, [1 1 1]);
%! assert(texts{2}{1}, '0.005 s');
%!error id=scopeTimeScale:input scopeTimeScale(0, 0, 1, 0, 1, [1 1 1])
%!error id=scopeTimeScale:input scopeTimeScale(1, NaN, 1, 0, 1, [1 1 1])
%!error id=scopeTimeScale:input scopeTimeScale(1, 0, 1, 0, 1)
%!test
%! % From 600.37 s, one second a screen: ticks at the round times inside it,
%! % each at its own place; past a minute the labels read h:mm:ss.
%! [marks, texts] = scopeTimeScale(1, 100, 600, 400, 800, [1 1 1], 600.37);
%! got = cellfun(@(t) t{1}, texts, 'UniformOutput', false);
%! assert(got, {'0:10:00.4', '0:10:00.6', '0:10:00.8', '0:10:01.0', '0:10:01.2'});
%! assert(marks{2}{2}, 100 + 0.03 * 600 + 0.5, 1e-9);
%! [~, texts] = scopeTimeScale(0.5, 0, 640, 0, 700, [1 1 1], 12.25);
%! got = cellfun(@(t) t{1}, texts, 'UniformOutput', false);
%! assert(got([1 end]), {'12.25 s', '12.75 s'});
%! [~, texts] = scopeTimeScale(10, 0, 640, 0, 700, [1 1 1], 7199);
%! assert({texts{1}{1}, texts{2}{1}, numel(texts)}, {'1:59:59', '2:00:00', 11});
%!error id=scopeTimeScale:input scopeTimeScale(1, 0, 1, 0, 1, [1 1 1], NaN)
