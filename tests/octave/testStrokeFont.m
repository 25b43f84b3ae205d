function tests = testStrokeFont()
% The stroke font the scope labels with: the shipped table is what the
% converter makes of the Hershey fonts, every printable character and the
% field's symbols lay out, a missing character is drawn as the box, case is
% kept, a long channel name is cut with an ellipsis.
  ROOT = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(ROOT, 'toolbox'));
  addpath(fullfile(ROOT, 'tools'));
  tests = {@converterGivesTheShippedTable, @everyCharacterLaysItsOwnGlyph, @fieldTextsLayOutAsWritten, ...
           @missingCharacterIsTheBox, @textIsReadAsUtf8, @longNameIsCutWithAnEllipsis, @capitalIHasBars};
end

function converterGivesTheShippedTable()
  % The table is generated: running the converter again on the package's
  % files gives it byte for byte.
  if exist('/usr/share/hershey-fonts/rowmans.jhf', 'file') ~= 2
    error('octaveTests:failed', 'the Hershey fonts are not installed (Debian package hershey-fonts-data)');
  end
  out = [tempname() '.txt'];
  cleanup = onCleanup(@() removeFile(out));
  hersheyStrokeFont(out);
  shipped = fileread(fullfile(toolboxDir(), 'strokeFont.txt'));
  made = fileread(out);
  if ~strcmp(made, shipped)
    a = regexp(made, '\n', 'split'); b = regexp(shipped, '\n', 'split');
    k = find(~strcmp(a(1:min(end, numel(b))), b(1:min(end, numel(a)))), 1);
    if isempty(k), k = min(numel(a), numel(b)) + 1; end
    error('octaveTests:failed', 'the converter''s table differs from toolbox/strokeFont.txt from line %d', k);
  end
  expectTrue(~isempty(strfind(shipped, 'Dr. A. V. Hershey')) && ~isempty(strfind(shipped, 'James Hurt')), ...
             'the table''s header does not credit the font');
end

function everyCharacterLaysItsOwnGlyph()
  % Each printable ASCII character and the symbols (µ as micro sign and as
  % Greek mu, degree, plus-minus), as UTF-8, laid at position 2 between
  % two blanks: the glyph's own strokes from the table, each end at
  % ((2 + x) - 1) * 10 + 100 across and y * -20 + 50 down.
  requirePlugin('strokeGlyphs');
  font = strokeFont();
  texts = [num2cell(char(32:126)), {char([194 181]), char([206 188]), char([194 176]), char([194 177])}];
  codes = [32:126, hex2dec({'B5', '3BC', 'B0', 'B1'})'];
  for k = 1:numel(texts)
    c = codes(k) + 1;
    expectTrue(font.known(c), 'U+%04X is not in the font', codes(k));
    text = [' ' texts{k} ' '];
    n = strokeText(font, text);
    expectTrue(n == font.count(c) && (codes(k) == 32 || n > 0), 'U+%04X: %d strokes, its glyph has %d', codes(k), n, font.count(c));
    seg = zeros(4, max(n, 1)); col = zeros(6, max(n, 1)); fill = zeros(1, 2);
    strokeText(font, text, seg, col, fill, 100, 50, 10, 20, [1 1 1]);
    strokes = font.table(:, font.first(c) + (0:n - 1));
    want = [((2 + strokes([1 3], :)) - 1) * 10 + 100; strokes([2 4], :) * -20 + 50];
    expectBits(seg(:, 1:n), want([1 3 2 4], :), sprintf('U+%04X laid', codes(k)));
  end
end

function fieldTextsLayOutAsWritten()
  % A title with a comma, names with $, lower case and µ, through the
  % scope's layout and label stage: no error, each item laid as written
  % (the label buffer holds the strokes strokeText lays for the very
  % texts given: mV with the glyphs of m and V, not of M).
  requirePlugin('strokeGlyphs');
  font = strokeFont();
  names = {'POL $A1', 'Fp1', char([194 181 86]), 'mV'};
  g = scopeLayout(names, ones(4, 3), '12-lead ECG, mV', 1, 200, 40, 10);
  got = cellfun(@(t) t{1}, g.texts(1:5), 'UniformOutput', false);
  expectTrue(isequal(got, [names, {'12-lead ECG, mV'}]), 'the layout changed the texts: %s', strjoin(got, ' | '));
  lab = labelStage(font, g.texts, g.marks, 0);
  at = 0;
  for k = 1:numel(g.texts)
    t = g.texts{k};
    n = strokeText(font, t{1});
    seg = zeros(4, n); col = zeros(6, n); fill = zeros(1, 2);
    strokeText(font, t{1}, seg, col, fill, t{2}, t{3}, t{4}, t{5}, t{6});
    expectBits(lab.segments(:, at + (1:n)), seg, sprintf('label %d (%s)', k, t{1}));
    at = at + n;
  end
  m = double('m') + 1;
  M = double('M') + 1;
  expectTrue(strokeText(font, 'mV') == font.count(m) + font.count(double('V') + 1) && font.count(m) ~= font.count(M), ...
             'mV does not take the strokes of m');
end

function missingCharacterIsTheBox()
  % Characters the font lacks (the euro sign, a tab, a lone byte 0x80):
  % the box at their own position, the next glyph one position on. The
  % box's strokes (0.1,0)-(0.7,0), (0.7,0)-(0.7,1), ... at position 1 with
  % advance 10 and height 10 from (0, 10): x = 0.1*10 = 1 .. 7, y 10 .. 0.
  requirePlugin('strokeGlyphs');
  font = strokeFont();
  box = [1 10 7 10; 7 10 7 0; 7 0 1 0; 1 0 1 10]';
  for bad = {char([226 130 172]), char(9), char(128)}
    text = [bad{1} '-'];
    n = strokeText(font, text);
    expectTrue(n == 4 + font.count(double('-') + 1), '%d strokes for a missing character and -', n);
    seg = zeros(4, n); col = zeros(6, n); fill = zeros(1, 2);
    strokeText(font, text, seg, col, fill, 0, 10, 10, 10, [1 1 1]);
    expectTrue(max(max(abs(seg(:, 1:4) - box))) < 1e-12, 'character %s is not the box', mat2str(double(bad{1})));
    % - is (0.0625,0.4286)-(0.7375,0.4286): at position 2, x = 10.625 .. 17.375.
    expectTrue(max(abs(seg([1 3], 5)' - [10.625 17.375])) < 1e-12, 'the glyph after it is not one position on');
  end
end

function textIsReadAsUtf8()
  % The characters strokeText finds in a text, seen through the strokes it
  % counts: a valid UTF-8 sequence is one character, any other byte one of
  % its own value (the same table as the C++ demo's test). 0x80, 0xAF,
  % 0xC0, 0xE0, 0xED, 0xF0, 0xF4 and the emoji are not in the font: each a
  % box of 4 strokes.
  font = strokeFont();
  c = @(code) font.count(code + 1);
  box = font.substitute(2);
  cases = {
    'mV',                       c(109) + c(86)
    char([194 181 86]),         c(181) + c(86)      % micro sign, 2 bytes
    char([206 188 86]),         c(956) + c(86)      % Greek mu
    char([181 86]),             c(181) + c(86)      % Latin-1 micro sign
    char([226 128 166]),        c(8230)             % ellipsis, 3 bytes
    char([240 159 152 128 33]), box + c(33)         % U+1F600, 4 bytes, then !
    char([226 128]),            2 * box             % cut short
    char([192 175]),            2 * box             % overlong forms of /
    char([224 128 175]),        3 * box
    char([240 128 128 175]),    4 * box
    char([237 160 128]),        3 * box             % a surrogate
    char([244 144 128 128]),    4 * box             % above U+10FFFF
    char([194 181]),            c(181)              % mu alone
    % The edges of each form: the first and last code point it holds, the
    % overlong and the out-of-range neighbours (none of them in the font).
    char([194 128]),            box                 % U+0080
    char([223 191]),            box                 % U+07FF
    char([194 127]),            box + box           % 7F and C0 are no continuation bytes
    char([194 192]),            box + box
    char([224 160 128]),        box                 % U+0800
    char([224 159 191]),        3 * box             % U+07FF in 3 bytes
    char([239 191 191]),        box                 % U+FFFF
    char([240 144 128 128]),    box                 % U+10000
    char([240 143 191 191]),    4 * box             % U+FFFF in 4 bytes
    char([244 143 191 191]),    box                 % U+10FFFF
    char([237 159 191]),        box                 % U+D7FF, below the surrogates
    char([238 128 128]),        box                 % U+E000, above them
    char([237 191 191]),        3 * box             % U+DFFF, the last surrogate
    char([245 128 128 128]),    4 * box             % F5 leads nothing
  };
  for k = 1:size(cases, 1)
    n = strokeText(font, cases{k, 1});
    expectTrue(n == cases{k, 2}, 'bytes %s: %d strokes, expected %d', mat2str(double(cases{k, 1})), n, cases{k, 2});
  end
end

function longNameIsCutWithAnEllipsis()
  % Names run from x = 8 to 6 pixels short of the traces at 120: 106
  % pixels. Lanes of 40 pixels: names 9 high, 0.78*9 = 7.02 apart, 15
  % characters; lanes of 5 pixels: a name every second lane, 5*2 - 2 = 8
  % high, 6.24 apart, 16 characters. A 21-character name shows its first
  % 14 (15) and the ellipsis, whose dots are its last strokes, at glyph
  % 15 (16): x = ((15 + x) - 1) * 7.02 + 8.
  requirePlugin('strokeGlyphs');
  font = strokeFont();
  long = 'EEG Fp1-REF long name';
  ellipsis = char([226 128 166]);
  e = hex2dec('2026') + 1;
  dots = font.table(:, font.first(e) + (0:font.count(e) - 1));
  for c = [40 15 9; 5 16 8]'
    [laneH, chars, nameH] = deal(c(1), c(2), c(3));
    g = scopeLayout({long, 'O1'}, ones(2, 3), 'T', 1, 100, laneH, 10);
    expectTrue(g.nameChars == chars && strcmp(g.texts{1}{1}, [long(1:chars - 1) ellipsis]), ...
               'lanes of %d: the name became "%s" (%d characters)', laneH, g.texts{1}{1}, g.nameChars);
    lab = labelStage(font, g.texts(1), {}, 0);
    n = lab.count();
    want = ((chars + dots([1 3], :)) - 1) * (0.78 * nameH) + 8;
    expectBits(lab.segments([1 3], n - font.count(e) + 1:n), want, 'the ellipsis strokes');
    expectTrue(max(max(lab.segments([1 3], 1:n))) <= g.left - 6, 'the cut name reaches past its column');
  end
  % A name that starts with a 2-byte mu is cut after its 14th character.
  mu = char([194 181]);
  g = scopeLayout({[mu 'V EEG Fp1-REF long']}, ones(1, 3), 'T', 1, 100, 40, 10);
  expectTrue(strcmp(g.texts{1}{1}, [mu 'V EEG Fp1-REF' ellipsis]), 'the name became "%s"', g.texts{1}{1});
  % 15 characters fit whole at 9 pixels, also when one is a 2-byte mu.
  fits = ['EEG Fp1-REF ' char([194 181]) 'V!'];
  g = scopeLayout({fits, 'O1'}, ones(2, 3), 'T', 1, 100, 40, 10);
  expectTrue(strcmp(g.texts{1}{1}, fits) && strcmp(g.texts{2}{1}, 'O1'), 'a name of 15 characters (16 bytes) was cut');
end

function capitalIHasBars()
  % I is its stem and a bar across its top and its foot, centred on the
  % stem: 7 font units either side, 7 * 0.0375 = 0.2625 about x = 0.4, so
  % 0.1375 .. 0.6625 (at 7 pixels a cell, more than a pixel either side),
  % and it reads unlike ], l, 1 and |. 1 stands on a bar as wide.
  font = strokeFont();
  glyph = @(c) font.table(:, font.first(double(c) + 1) + (0:font.count(double(c) + 1) - 1));
  expectBits(glyph('I'), [0.4 1 0.4 0; 0.1375 1 0.6625 1; 0.1375 0 0.6625 0]', 'the strokes of I');
  one = glyph('1');
  expectBits(one(:, [end - 1, end]), [0.4 1 0.4 0; 0.1375 0 0.6625 0]', 'the stem and foot of 1');
  for other = ']l1|'
    expectTrue(~isequal(size(glyph(other)), [4 3]) || ~isequal(glyph(other), glyph('I')), 'I draws like %s', other);
  end
end

function d = toolboxDir()
  d = fullfile(fileparts(fileparts(fileparts(mfilename('fullpath')))), 'toolbox');
end

function removeFile(file)
  if exist(file, 'file') == 2
    delete(file);
  end
end
