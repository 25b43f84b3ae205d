function font = strokeFont(file)
% strokeFont  Load a stroke font table for strokeGlyphs.
%
%   FONT = strokeFont()
%   FONT = strokeFont(FILE)
%
%   Reads a stroke font: one glyph per line, its character (or the word
%   space for the blank) followed by its strokes, four numbers each
%   (x1 y1 x2 y2 in a unit cell: x to the right, y up, baseline at y = 0,
%   cap height at y = 1). Lines starting with # are comments. Without FILE
%   the font beside this file is read, strokeFont.txt (upper-case letters,
%   digits and . - : / + | _), the one the C++ demo draws with too.
%
%   FONT is a struct:
%     table  4-by-S stroke table, the TABLE input of strokeGlyphs
%     first  1-by-128: first stroke (column of table) of each character
%            code + 1
%     count  1-by-128: number of strokes of each character code + 1
%     known  1-by-128 logical: which characters the font defines
%
%   Example:
%     font = strokeFont();
%     n = strokeText(font, 'CH 1')      % strokes needed for a text
%
%   Errors:
%     strokeFont:file    FILE is not a character row or cannot be opened
%     strokeFont:glyph   a glyph line that cannot be read (bad name, strokes
%                        not in groups of four, a glyph defined twice)
%
%   See also strokeText, strokeGlyphs, streamScope.

  if nargin < 1
    file = fullfile(fileparts(mfilename('fullpath')), 'strokeFont.txt');
  end
  if ~ischar(file) || isempty(file) || size(file, 1) ~= 1
    error('strokeFont:file', 'FILE must be a non-empty character row');
  end
  fid = fopen(file, 'r');
  if fid < 0
    error('strokeFont:file', 'cannot open stroke font "%s"', file);
  end
  table = zeros(4, 0); first = zeros(1, 128); count = zeros(1, 128); known = false(1, 128);
  while true
    line = fgetl(fid);
    if ~ischar(line), break; end
    line = strtrim(line);
    if isempty(line) || line(1) == '#', continue; end
    [name, rest] = strtok(line);
    if strcmp(name, 'space')
      c = ' ';
    elseif numel(name) == 1 && double(name) < 128
      c = name;
    else
      fclose(fid);
      error('strokeFont:glyph', 'bad glyph name ''%s'' in "%s"', name, file);
    end
    v = sscanf(rest, '%f')';
    i = double(c) + 1;
    if mod(numel(v), 4) ~= 0 || known(i)
      fclose(fid);
      error('strokeFont:glyph', 'glyph ''%s'' in "%s": strokes need four numbers each, and one line per glyph', name, file);
    end
    first(i) = size(table, 2) + 1; count(i) = numel(v) / 4; known(i) = true;
    table = [table, reshape(v, 4, [])]; %#ok<AGROW>
  end
  fclose(fid);
  font = struct('table', table, 'first', first, 'count', count, 'known', known);
end

%!test
%! font = strokeFont();
%! assert(font.known(double('A') + 1) && font.known(double(' ') + 1));
%! assert(font.count(double(' ') + 1), 0);
%! i = double('T') + 1;
%! assert(font.table(:, font.first(i) + (0:font.count(i) - 1)), [0.1 0.4; 1 1; 0.7 0.4; 1 0]);
%!test
%! file = [tempname() '.txt'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fprintf(fid, '# two glyphs\nspace\nA 0 0 1 1  1 1 2 0\n'); fclose(fid);
%! font = strokeFont(file);
%! assert(font.table, [0 1; 0 1; 1 2; 1 0]);
%! assert([font.first(66) font.count(66) font.count(33)], [1 2 0]);
%!error id=strokeFont:file strokeFont([tempname() '.missing'])
%!error id=strokeFont:file strokeFont(3)
%!test
%! file = [tempname() '.txt'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fprintf(fid, 'A 0 0 1\n'); fclose(fid);
%! fail('strokeFont(file)', 'strokes need four numbers');
