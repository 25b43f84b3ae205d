function n = strokeText(font, text, segments, colours, counter, x, y, advance, height, colour)
% strokeText  Lay a line of text into stroke buffers with strokeGlyphs, or count its strokes.
%
%   N = strokeText(FONT, TEXT)
%   strokeText(FONT, TEXT, SEGMENTS, COLOURS, COUNTER, X, Y, ADVANCE, HEIGHT, COLOUR)
%
%   With two inputs, returns the number of strokes TEXT needs in FONT (to
%   size the buffers). With ten, lays TEXT with one strokeGlyphs call per
%   glyph: glyph k at horizontal position k, scaled by [ADVANCE, -HEIGHT]
%   and offset to [X, Y], so the text starts at X with its baseline at Y in
%   a y-down picture, each glyph ADVANCE wide and HEIGHT tall. The strokes
%   are appended at the record COUNTER(1) names, and COUNTER(1) advances.
%
%   Inputs:
%     FONT      a struct from strokeFont
%     TEXT      character row; every character must be in the font
%     SEGMENTS, COLOURS, COUNTER  the caller's strokeGlyphs buffers (made with
%               zeros); they are written in place
%     X, Y, ADVANCE, HEIGHT  finite real scalars
%     COLOUR    1-by-3 colour written with every stroke
%
%   Example:
%     font = strokeFont();
%     n = strokeText(font, 'CH 1');
%     seg = zeros(4, n);  col = zeros(6, n);  fill = zeros(1, 2);
%     strokeText(font, 'CH 1', seg, col, fill, 10, 20, 7, 9, [1 0 0]);
%     fill(1) == n      % true
%
%   Errors:
%     strokeText:inputCount  not 2 or 10 inputs
%     strokeText:font        FONT is not a struct from strokeFont
%     strokeText:text        TEXT not a character row, or a character the
%                            font does not define
%     strokeText:place       X, Y, ADVANCE, HEIGHT not finite real scalars,
%                            or COLOUR not 3 finite real numbers
%   Buffer faults are reported by strokeGlyphs (strokeGlyphs:recordIndex, ...).
%
%   See also strokeFont, strokeGlyphs, streamScope.

  if nargin ~= 2 && nargin ~= 10
    error('strokeText:inputCount', 'needs FONT and TEXT, or ten inputs to lay the text');
  end
  if ~isstruct(font) || ~isscalar(font) || ~all(isfield(font, {'table', 'first', 'count', 'known'}))
    error('strokeText:font', 'FONT must be the struct that strokeFont returns');
  end
  if ~ischar(text) || (~isempty(text) && size(text, 1) ~= 1)
    error('strokeText:text', 'TEXT must be a character row');
  end
  codes = double(text) + 1;
  if any(codes > 128) || ~all(font.known(codes))
    bad = text(codes > 128 | ~font.known(min(codes, 128)));
    error('strokeText:text', 'the font has no glyph for ''%s'' in ''%s''', bad(1), text);
  end
  n = sum(font.count(codes));
  if nargin == 2
    return;
  end
  place = [x, y, advance, height];
  if ~(isnumeric(place) && isreal(place) && numel(place) == 4 && all(isfinite(place)) && ...
       isscalar(x) && isscalar(y) && isscalar(advance) && isscalar(height))
    error('strokeText:place', 'X, Y, ADVANCE and HEIGHT must be finite real scalars');
  end
  if ~(isnumeric(colour) && isreal(colour) && numel(colour) == 3 && all(isfinite(colour(:))))
    error('strokeText:place', 'COLOUR must hold 3 finite real numbers');
  end
  scale = [double(advance), -double(height)];
  offset = [double(x), double(y)];
  colour = double(colour(:)');
  for k = 1:numel(text)
    c = codes(k);
    m = font.count(c);
    if m > 0
      strokeGlyphs(segments, colours, counter, font.table, font.first(c) + (0:m - 1), scale, offset, k, colour);
    end
  end
end

%!shared font
%! font = strokeFont();
%!test
%! i = double('L') + 1;
%! assert(strokeText(font, 'L L'), 2 * font.count(i));
%! assert(strokeText(font, ''), 0);
%!test
%! seg = zeros(4, 4);  col = zeros(6, 4);  fill = zeros(1, 2);
%! strokeText(font, 'L L', seg, col, fill, 10, 20, 8, 10, [1 0.5 0]);
%! assert(fill, [4 0]);
%! % L is (0.1,1)-(0.1,0) and (0.1,0)-(0.7,0); glyph 3 sits two advances right.
%! assert(seg(:, 1)', [10.8 10 10.8 20]);
%! assert(seg(:, 4)', [26.8 20 31.6 20]);
%! assert(col(:, 2)', [1 0.5 0 1 0.5 0]);
%!error id=strokeText:text strokeText(font, 'lower case')
%!error id=strokeText:text strokeText(font, ['A'; 'B'])
%!error id=strokeText:font strokeText(struct('table', 1), 'A')
%!error id=strokeText:inputCount strokeText(font, 'A', 1)
%!error id=strokeText:place strokeText(font, 'A', zeros(4, 9), zeros(6, 9), zeros(1, 2), NaN, 0, 1, 1, [1 1 1])
%!error id=strokeText:place strokeText(font, 'A', zeros(4, 9), zeros(6, 9), zeros(1, 2), 0, 0, 1, 1, [1 1])
