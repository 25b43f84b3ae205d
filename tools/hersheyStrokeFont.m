function hersheyStrokeFont(out, fontDir)
% hersheyStrokeFont  Write the toolbox's stroke font table from the Hershey plotter fonts.
%
%   hersheyStrokeFont()
%   hersheyStrokeFont(OUT)
%   hersheyStrokeFont(OUT, FONTDIR)
%
%   Converts glyphs of the Hershey fonts, as Debian's hershey-fonts-data
%   installs them (.jhf files in FONTDIR, default /usr/share/hershey-fonts),
%   into the stroke table that strokeFont reads and the C++ demo draws with
%   (OUT, default toolbox/strokeFont.txt). The toolbox ships the table, so
%   nobody who only draws text needs the package; run this again after a
%   change here, and commit the table it writes:
%     octave-cli --no-gui --eval "addpath('tools'); hersheyStrokeFont()"
%
%   What the table holds:
%     printable ASCII   rowmans.jhf, the single-stroke ("simplex") roman
%                       drawn for pen plotters; '^' from futural.jhf (the
%                       same design, where rowmans has an arrow there)
%     I                 with bars across its top and foot as wide as T's
%                       (narrower ones drawn with 1-pixel lines at the 7
%                       pixels of a channel name's cell fall on one side of
%                       the stem, and I reads as ])
%     1                 centred on its stem, with a bar across its foot,
%                       so that 1, I, l, ] and | differ
%     0                 with a slash, so that 0 and O differ (O1, O2 and
%                       Oz are electrode names)
%     a                 two-storey (the simplex a, a bowl with its stem
%                       down its right side, reads as o at 7 pixels)
%     | and _           a bar up the cell's middle and a line along its
%                       foot, from the cell's bottom to the cap height and
%                       across the whole cell: the time axis draws its
%                       ticks and base line with them, stretched
%     U+00B5, U+03BC    micro sign and Greek mu: greek.jhf's m
%     U+00B0, U+00B1    degree and plus-minus signs: mathlow.jhf's ` and !
%     U+2026            horizontal ellipsis, three of rowmans' full stops in
%                       one cell: the mark of a name cut to its column
%     missing           a box: what a character without a glyph is drawn as
%
%   Geometry: the Hershey fonts are proportional, y down, capitals from
%   y = -12 to the baseline at y = 9. A cell of the table is one character
%   of a monospaced line: y = (9 - Y) / 21, so the baseline is at 0 and
%   the cap height at 1 (descenders go to about -0.33, brackets to 1.19);
%   x = 0.4 + (X - C) * 0.0375, C the middle of the glyph's side bearings,
%   so a capital A (16 units wide) spans 0.1 .. 0.7 and the rest of the
%   cell is the gap to the next glyph. A glyph wider than 0.7 after that
%   (M, W, m, w, @, &) is narrowed to 0.7 about the middle of its strokes.
%   Every polyline of the font becomes its run of single strokes
%   (x1 y1 x2 y2), to 4 decimals.
%
%   Credit, as the font's licence asks (also in the table's header):
%   The Hershey Fonts were originally created by Dr. A. V. Hershey while
%   working at the U. S. National Bureau of Standards. The format of the
%   Font data in this distribution was originally created by James Hurt,
%   Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821
%   (mit-eddie!ci-dandelion!hurt).
%
%   Errors:
%     hersheyStrokeFont:file   a font file that cannot be read, or is not in
%                              the .jhf layout (96 glyphs from the blank on)
%
%   See also strokeFont, strokeText, strokeGlyphs.

  here = fileparts(mfilename('fullpath'));
  if nargin < 1 || isempty(out)
    out = fullfile(fileparts(here), 'toolbox', 'strokeFont.txt');
  end
  if nargin < 2 || isempty(fontDir)
    fontDir = '/usr/share/hershey-fonts';
  end
  roman = readJhf(fullfile(fontDir, 'rowmans.jhf'));
  sans = readJhf(fullfile(fontDir, 'futural.jhf'));
  greek = readJhf(fullfile(fontDir, 'greek.jhf'));
  math = readJhf(fullfile(fontDir, 'mathlow.jhf'));
  ascii = @(font, c) font{double(c) - 31};

  rows = {'space', ''};
  for c = 33:126
    g = ascii(roman, c);
    switch char(c)
      case '^'
        g = ascii(sans, c);
      case 'I'
        g.lines = [g.lines, {[-7 -12; 7 -12], [-7 9; 7 9]}];
      case '1'
        g.lines{end + 1} = [-6 9; 8 9];
        g.left = -9; g.right = 11;   % centred on its stem (x = 1)
      case '0'
        g.lines{end + 1} = [5 -9; -5 6];
      case 'a'
        % Two-storey: the simplex a's stem runs down the right of its bowl,
        % which at a channel name's 7 pixels reads as o.
        g.lines = {[-4.5 -3.5; -3 -4.7; -0.5 -5; 2.5 -5; 4.5 -4.2; 5.5 -2.5; 5.5 9], ...
                   [5.5 1; 0 1.2; -3.5 2; -5.5 3.8; -5.5 6.5; -4 8.5; -1 9; 2 8.7; 4.3 7.5; 5.5 6]};
    end
    name = char(c);
    if c == double('#'), name = 'U+0023'; end   % a line starting with # is a comment
    rows(end + 1, :) = {name, formatStrokes(cellStrokes(g))}; %#ok<AGROW>
  end
  % The time axis' primitives, in cell units directly.
  rows(strcmp(rows(:, 1), '|'), 2) = {formatStrokes([0.5 0 0.5 1])};
  rows(strcmp(rows(:, 1), '_'), 2) = {formatStrokes([0 0 1 0])};

  mu = formatStrokes(cellStrokes(ascii(greek, 'm')));
  stop = ascii(roman, '.');
  dots = stop;
  dots.lines = {};
  for dx = [-8 0 8]
    dots.lines = [dots.lines, cellfun(@(p) [p(:, 1) + dx, p(:, 2)], stop.lines, 'UniformOutput', false)];
  end
  dots.left = -12; dots.right = 12;
  rows = [rows; {
    'U+00B0', formatStrokes(cellStrokes(ascii(math, '`')))
    'U+00B1', formatStrokes(cellStrokes(ascii(math, '!')))
    'U+00B5', mu
    'U+03BC', mu
    'U+2026', formatStrokes(cellStrokes(dots))
    'missing', formatStrokes([0.1 0 0.7 0; 0.7 0 0.7 1; 0.7 1 0.1 1; 0.1 1 0.1 0])}];

  lines = header();
  text = sprintf('%s\n', lines{:});
  for k = 1:size(rows, 1)
    text = [text, strtrim(sprintf('%s %s', rows{k, :})), sprintf('\n')]; %#ok<AGROW>
  end
  fid = fopen(out, 'w');
  if fid < 0
    error('hersheyStrokeFont:file', 'cannot write "%s"', out);
  end
  fwrite(fid, text, 'char');
  fclose(fid);
end

function lines = header()
  lines = {
    '# Stroke font for the scope''s labels, written by tools/hersheyStrokeFont.m'
    '# from the Hershey fonts in Debian''s hershey-fonts-data (rowmans, futural,'
    '# greek and mathlow .jhf): change the converter and run it again rather'
    '# than edit this file.'
    '#'
    '# The Hershey Fonts were originally created by Dr. A. V. Hershey while'
    '# working at the U. S. National Bureau of Standards.'
    '# The format of the Font data in this distribution was originally created by'
    '#   James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica,'
    '#   MA 01821 (mit-eddie!ci-dandelion!hurt)'
    '#'
    '# One glyph per line: its name, then its strokes, four numbers each:'
    '# x1 y1 x2 y2 in a unit cell (x to the right, y up, baseline at y = 0,'
    '# cap height at y = 1; letters keep to about x = 0.1 .. 0.7, so the rest'
    '# of the cell is the gap to the next glyph). Names: a printable ASCII'
    '# character itself, "space" for the blank, U+ and the hexadecimal code'
    '# point for any other character (and for #), "missing" for the glyph drawn'
    '# in place of a character the table lacks. Lines starting with # are'
    '# comments.'};
end

function font = readJhf(file)
  % The 96 glyphs of a .jhf file (the blank to DEL), each a struct with
  % its side bearings (left, right) and its polylines (lines: cell of
  % n-by-2 [X Y] in font units, y down). A glyph line holds a 5-character
  % number, a 3-character count of coordinate pairs, then the pairs, each
  % two characters whose codes less that of R are X and Y; the first pair
  % is the side bearings, and " R" lifts the pen. A long glyph may go on
  % over the next lines.
  text = fileread(file);
  text = strrep(text, sprintf('\r'), '');
  lines = regexp(text, '\n', 'split');
  font = {};
  k = 1;
  while k <= numel(lines)
    line = lines{k};
    k = k + 1;
    if isempty(strtrim(line)), continue; end
    count = str2double(line(6:min(8, end)));
    if numel(line) < 8 || ~(count >= 1 && count == fix(count))
      error('hersheyStrokeFont:file', '"%s": glyph %d has no coordinate count', file, numel(font) + 1);
    end
    body = line(9:end);
    while numel(body) < 2 * count && k <= numel(lines)
      body = [body, lines{k}]; %#ok<AGROW>
      k = k + 1;
    end
    if numel(body) < 2 * count
      error('hersheyStrokeFont:file', '"%s": glyph %d is cut short', file, numel(font) + 1);
    end
    v = double(body(1:2 * count)) - double('R');
    pairs = reshape(v, 2, count)';
    pen = all(bsxfun(@eq, reshape(double(body(1:2 * count)), 2, count)', double(' R')), 2);
    g = struct('left', pairs(1, 1), 'right', pairs(1, 2), 'lines', {{}});
    run = [];
    for p = 2:count
      if pen(p)
        if ~isempty(run), g.lines{end + 1} = run; end
        run = [];
      else
        run = [run; pairs(p, :)]; %#ok<AGROW>
      end
    end
    if ~isempty(run), g.lines{end + 1} = run; end
    font{end + 1} = g; %#ok<AGROW>
  end
  if numel(font) ~= 96
    error('hersheyStrokeFont:file', '"%s": %d glyphs, a .jhf font has 96 (the blank to DEL)', file, numel(font));
  end
end

function s = cellStrokes(g)
  % A glyph's polylines as S-by-4 strokes in cell units (see the help).
  points = vertcat(g.lines{:});
  k = 0.0375;
  centre = (g.left + g.right) / 2;
  if k * (max(points(:, 1)) - min(points(:, 1))) > 0.7
    k = 0.7 / (max(points(:, 1)) - min(points(:, 1)));
    centre = (max(points(:, 1)) + min(points(:, 1))) / 2;
  end
  s = zeros(0, 4);
  for j = 1:numel(g.lines)
    p = g.lines{j};
    x = 0.4 + (p(:, 1) - centre) * k;
    y = (9 - p(:, 2)) / 21;
    if size(p, 1) == 1
      s(end + 1, :) = [x y x y]; %#ok<AGROW>
    else
      s = [s; x(1:end - 1), y(1:end - 1), x(2:end), y(2:end)]; %#ok<AGROW>
    end
  end
end

function text = formatStrokes(s)
  % Four numbers a stroke, to 4 decimals without trailing zeros, strokes
  % three blanks apart.
  parts = cell(1, size(s, 1));
  for j = 1:size(s, 1)
    v = round(s(j, :) * 1e4) / 1e4;
    words = cell(1, 4);
    for e = 1:4
      w = sprintf('%.4f', v(e));
      w = regexprep(w, '\.?0+$', '');
      if strcmp(w, '-0'), w = '0'; end
      words{e} = w;
    end
    parts{j} = strjoin(words, ' ');
  end
  text = strjoin(parts, '   ');
end
