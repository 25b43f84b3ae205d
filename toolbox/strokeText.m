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
%   TEXT is UTF-8 in Octave (its elements are bytes: 'µV' is three) and
%   UTF-16 in MATLAB; each character is one glyph, whatever its length in
%   elements. An element that is not part of a valid UTF-8 sequence is a
%   character of its own value (so a Latin-1 0xB5 is µ too). A character
%   the font lacks, a control character among them, is drawn as the font's
%   missing glyph (a box), never refused.
%
%   Inputs:
%     FONT      a struct from strokeFont
%     TEXT      character row (or empty)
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
%     strokeText:text        TEXT not a character row
%     strokeText:place       X, Y, ADVANCE, HEIGHT not finite real scalars,
%                            or COLOUR not 3 finite real numbers
%   Buffer faults are reported by strokeGlyphs (strokeGlyphs:recordIndex, ...).
%
%   See also strokeFont, strokeGlyphs, streamScope.

  if nargin ~= 2 && nargin ~= 10
    error('strokeText:inputCount', 'needs FONT and TEXT, or ten inputs to lay the text');
  end
  if ~isstruct(font) || ~isscalar(font) || ~all(isfield(font, {'table', 'first', 'count', 'known', 'substitute'}))
    error('strokeText:font', 'FONT must be the struct that strokeFont returns');
  end
  if ~ischar(text) || (~isempty(text) && size(text, 1) ~= 1)
    error('strokeText:text', 'TEXT must be a character row');
  end
  % Each character's strokes in the font: its own, or the missing glyph's.
  codes = textCodes(text) + 1;
  inFont = codes <= numel(font.known);
  inFont(inFont) = font.known(codes(inFont));
  first = repmat(font.substitute(1), 1, numel(codes));
  count = repmat(font.substitute(2), 1, numel(codes));
  first(inFont) = font.first(codes(inFont));
  count(inFont) = font.count(codes(inFont));
  n = sum(count);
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
  for k = 1:numel(codes)
    if count(k) > 0
      strokeGlyphs(segments, colours, counter, font.table, first(k) + (0:count(k) - 1), scale, offset, k, colour);
    end
  end
end

%!shared font
%! font = strokeFont();
%!test
%! % V is two strokes; the blank none; a UTF-8 mu (2 bytes) one glyph, as
%! % are Greek mu and a Latin-1 byte 0xB5 (a MATLAB string's micro sign).
%! mu = font.count(hex2dec('B5') + 1);
%! assert([strokeText(font, 'V V'), strokeText(font, '')], [4 0]);
%! assert([strokeText(font, char([194 181 86])), strokeText(font, char([206 188 86])), strokeText(font, char([181 86]))], ...
%!        (mu + 2) * [1 1 1]);
%!test
%! seg = zeros(4, 4);  col = zeros(6, 4);  fill = zeros(1, 2);
%! strokeText(font, 'V V', seg, col, fill, 10, 20, 8, 10, [1 0.5 0]);
%! assert(fill, [4 0]);
%! % V is (0.1,1)-(0.4,0) and (0.7,1)-(0.4,0); glyph 3 sits two advances
%! % right: x = (3 + 0.7 - 1)*8 + 10 = 31.6, (3 + 0.4 - 1)*8 + 10 = 29.2.
%! assert(seg(:, 1)', [10.8 10 13.2 20], 1e-12);
%! assert(seg(:, 4)', [31.6 10 29.2 20], 1e-12);
%! assert(col(:, 2)', [1 0.5 0 1 0.5 0]);
%! % A colour given as a column of singles is the same colour.
%! col2 = zeros(6, 4);  fill(1) = 0;
%! strokeText(font, 'V V', seg, col2, fill, 10, 20, 8, 10, single([1; 0.5; 0]));
%! assert(col2, col);
%!test
%! % A character the font lacks (the euro sign, 3 bytes; a tab) is the box
%! % at its own position, and the next glyph comes one position on.
%! for bad = {char([226 130 172]), char(9)}
%!   n = strokeText(font, [bad{1} 'V']);
%!   assert(n, font.substitute(2) + 2);
%!   seg = zeros(4, n);  col = zeros(6, n);  fill = zeros(1, 2);
%!   strokeText(font, [bad{1} 'V'], seg, col, fill, 0, 10, 10, 10, [1 1 1]);
%!   % The box's first stroke (0.1,0)-(0.7,0) at position 1; V's at position 2.
%!   assert(seg(:, [1 5])', [1 10 7 10; 11 0 14 10], 1e-12);
%! end
%!error id=strokeText:text strokeText(font, ['A'; 'B'])
%!error id=strokeText:text strokeText(font, 65)
%!error id=strokeText:font strokeText(struct('table', 1), 'A')
%!error id=strokeText:font strokeText(repmat(font, 1, 2), 'A')
%!error id=strokeText:inputCount strokeText(font, 'A', 1)
%!error id=strokeText:place strokeText(font, 'A', zeros(4, 9), zeros(6, 9), zeros(1, 2), NaN, 0, 1, 1, [1 1 1])
%!error id=strokeText:place strokeText(font, 'A', zeros(4, 9), zeros(6, 9), zeros(1, 2), 0, 0, 1, 1, [1 1])
