function font = strokeFont(file)
% strokeFont  Load a stroke font table for strokeGlyphs.
%
%   FONT = strokeFont()
%   FONT = strokeFont(FILE)
%
%   Reads a stroke font: one glyph per line, its name followed by its
%   strokes, four numbers each (x1 y1 x2 y2 in a unit cell: x to the right,
%   y up, baseline at y = 0, cap height at y = 1). A name is a printable
%   ASCII character itself, the word space for the blank, U+ and the
%   hexadecimal code point for any character (U+00B5 is the micro sign; a
%   line starting with # is a comment, so # itself is U+0023), or the word
%   missing for the glyph drawn in place of characters the font lacks (a
%   box when the file has none). Without FILE the font beside this file is
%   read, strokeFont.txt: printable ASCII in both cases, µ, °, ±
%   and the ellipsis that marks a cut name, converted from the Hershey
%   plotter fonts by tools/hersheyStrokeFont.m (whose header gives the
%   font's credit); the C++ demo draws with it too.
%
%   FONT is a struct:
%     table       4-by-S stroke table, the TABLE input of strokeGlyphs
%     first       1-by-N: first stroke (column of table) of the character
%                 of code point c at index c + 1 (N is the highest code
%                 point in the font + 1, at least 128)
%     count       1-by-N: number of strokes of each character
%     known       1-by-N logical: which characters the font defines
%     substitute  [FIRST COUNT]: the strokes of the missing glyph
%
%   Example:
%     font = strokeFont();
%     n = strokeText(font, 'Fp1 µV')      % strokes needed for a text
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
  text = fread(fid, [1, Inf], '*char');
  fclose(fid);
  lines = regexp(text, '\r?\n', 'split');
  % Code point (-1: the missing glyph), first stroke and count per glyph.
  glyphs = zeros(0, 3);
  parts = {};
  S = 0;
  for k = 1:numel(lines)
    line = strtrim(lines{k});
    if isempty(line) || line(1) == '#', continue; end
    [name, rest] = strtok(line);
    code = glyphCode(name);
    if isempty(code)
      error('strokeFont:glyph', 'bad glyph name ''%s'' on line %d of "%s"', name, k, file);
    end
    v = sscanf(rest, '%f')';
    words = regexp(strtrim(rest), '\s+', 'split');
    if isempty(strtrim(rest)), words = {}; end
    if mod(numel(v), 4) ~= 0 || numel(v) ~= numel(words)
      error('strokeFont:glyph', 'glyph ''%s'' on line %d of "%s": strokes need four numbers each', name, k, file);
    end
    if any(glyphs(:, 1) == code)
      error('strokeFont:glyph', 'glyph ''%s'' on line %d of "%s" is defined twice', name, k, file);
    end
    glyphs(end + 1, :) = [code, S + 1, numel(v) / 4]; %#ok<AGROW>
    parts{end + 1} = reshape(v, 4, []); %#ok<AGROW>
    S = S + numel(v) / 4;
  end
  if ~any(glyphs(:, 1) == -1)
    % A box over the cap height, as the shipped table's own.
    glyphs(end + 1, :) = [-1, S + 1, 4];
    parts{end + 1} = [0.1 0 0.7 0; 0.7 0 0.7 1; 0.7 1 0.1 1; 0.1 1 0.1 0]';
  end
  N = max([127; glyphs(:, 1)]) + 1;
  first = zeros(1, N); count = zeros(1, N); known = false(1, N);
  chars = glyphs(:, 1) >= 0;
  first(glyphs(chars, 1) + 1) = glyphs(chars, 2);
  count(glyphs(chars, 1) + 1) = glyphs(chars, 3);
  known(glyphs(chars, 1) + 1) = true;
  table = [zeros(4, 0), parts{:}];
  font = struct('table', table, 'first', first, 'count', count, 'known', known, ...
                'substitute', glyphs(~chars, 2:3));
end

function code = glyphCode(name)
  % The code point a glyph name stands for (-1: missing), [] if none.
  code = [];
  if strcmp(name, 'space')
    code = 32;
  elseif strcmp(name, 'missing')
    code = -1;
  elseif numel(name) == 1 && double(name) > 32 && double(name) < 127
    code = double(name);
  elseif numel(name) >= 6 && numel(name) <= 8 && strncmp(name, 'U+', 2) && all(isstrprop(name(3:end), 'xdigit'))
    code = hex2dec(name(3:end));
    if code > 1114111, code = []; end
  end
end

%!test
%! font = strokeFont();
%! assert(font.known(double('A') + 1) && font.known(double('a') + 1) && font.known(double(' ') + 1));
%! assert(font.count(double(' ') + 1), 0);
%! % | and _ stay the unit bar and line the time axis stretches.
%! i = double('|') + 1;
%! assert(font.table(:, font.first(i) + (0:font.count(i) - 1)), [0.5; 0; 0.5; 1]);
%! i = double('_') + 1;
%! assert(font.table(:, font.first(i) + (0:font.count(i) - 1)), [0; 0; 1; 0]);
%! % The micro sign and Greek mu are one glyph twice; the missing glyph is a box.
%! mu = [hex2dec('B5'), hex2dec('3BC')] + 1;
%! assert(all(font.known([mu, [hex2dec('B0'), hex2dec('B1'), hex2dec('2026')] + 1])));
%! assert(isequal(font.table(:, font.first(mu(1)) + (0:font.count(mu(1)) - 1)), ...
%!                font.table(:, font.first(mu(2)) + (0:font.count(mu(2)) - 1))));
%! assert(font.table(:, font.substitute(1) + (0:font.substitute(2) - 1)), [0.1 0.7 0.7 0.1; 0 0 1 1; 0.7 0.7 0.1 0.1; 0 1 1 0]);
%!test
%! file = [tempname() '.txt'];
%! cleanup = onCleanup(@() delete(file));
%! fid = fopen(file, 'w'); fprintf(fid, '# three glyphs\nspace\nA 0 0 1 1  1 1 2 0\nU+0023 0 0.5 1 0.5\n'); fclose(fid);
%! font = strokeFont(file);
%! assert(font.table(:, 1:3), [0 1 0; 0 1 0.5; 1 2 1; 1 0 0.5]);
%! assert([font.first(66) font.count(66) font.count(33) font.first(36) font.count(36)], [1 2 0 3 1]);
%! % No missing glyph in the file: the box after the glyphs.
%! assert([font.substitute, size(font.table, 2), numel(font.known)], [4 4 7 128]);
%! assert(font.table(:, 4:7), [0.1 0.7 0.7 0.1; 0 0 1 1; 0.7 0.7 0.1 0.1; 0 1 1 0]);
%! % A missing glyph of its own is the substitute, and no character.
%! fid = fopen(file, 'w'); fprintf(fid, 'A 0 0 1 1\nmissing 0.5 0 0.5 1\n'); fclose(fid);
%! font = strokeFont(file);
%! assert([font.substitute, size(font.table, 2), sum(font.known)], [2 1 2 1]);
%! assert(font.table(:, 2), [0.5; 0; 0.5; 1]);
%!error id=strokeFont:file strokeFont([tempname() '.missing'])
%!error id=strokeFont:file strokeFont(3)
%!error id=strokeFont:file strokeFont(['ab'; 'cd'])
%!test
%! file = [tempname() '.txt'];
%! cleanup = onCleanup(@() delete(file));
%! for bad = {'A 0 0 1', 'AB 0 0 1 1', 'A 0 0 1 1\nA 1 1 0 0', 'A 0 0 x 1', 'U+123 0 0 1 1', 'U+00G5 0 0 1 1', 'U+110000 0 0 1 1', 'missing 0 0 1 1\nmissing 1 1 0 0'}
%!   fid = fopen(file, 'w'); fprintf(fid, [bad{1} '\n']); fclose(fid);
%!   try
%!     strokeFont(file);
%!     error('no error for %s', bad{1});
%!   catch err
%!     assert(err.identifier, 'strokeFont:glyph');
%!   end
%! end
