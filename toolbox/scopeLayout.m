function g = scopeLayout(names, colours, title, seconds, W, laneH, statusChars, lanes, hint, units, start)
% scopeLayout  Where a scope picture puts its lanes, traces and labels (figure pixels, y down).
%
%   G = scopeLayout(NAMES, COLOURS, TITLE, SECONDS, W, LANEH, STATUSCHARS)
%   G = scopeLayout(..., LANES, HINT)
%   G = scopeLayout(..., LANES, HINT, UNITS, START)
%
%   The geometry streamScope and the scope demo share: one lane of LANEH
%   pixels per channel under a title line, W screen columns of traces from
%   x = G.left, a time scale of SECONDS under the lanes (scopeTimeScale),
%   and room at the top right for a status line of up to STATUSCHARS
%   characters. NAMES (1-by-K cell) and COLOURS (K-by-3) are the shown
%   channels'; every channel's name is drawn in its colour, as it is
%   written (no change of case), or, when lanes are lower than a name,
%   every few lanes' names so that none overlap. A name with more
%   characters than its column left of the traces holds (G.nameChars) is
%   cut to one less and ends in an ellipsis (U+2026), which says so.
%   LANES (default: one per name) lays out that many lanes, the names in
%   the first ones (a last page of channels in a window sized for a full
%   page). HINT, a line of text, goes under the time scale. UNITS (1-by-K
%   cell, default none) are the channels' units, each drawn as written
%   (µV, mV) in grey at the right end of its name's column, the name cut
%   to the room left of it. START (default 0) is the time of the first
%   column in seconds, where the time scale's labels begin.
%
%   G fields: left, top, laneHeight, width (W), viewWidth, viewHeight,
%   nameChars, laneCentre (1-by-K), laneY (lane borders, 1-by-K+1), axisY, columnX
%   (1-by-W, the centre of each column), statusAdvance, grey, and the fixed
%   labels as strokeText and strokeGlyphs items: texts (names, units, title,
%   tick labels: {TEXT, X, Y, ADVANCE, HEIGHT, COLOUR}) and marks (axis and
%   ticks, see scopeTimeScale).
%
%   Example:
%     g = scopeLayout({'A', 'B'}, [1 0 0; 0 1 0], 'TWO', 1, 640, 40, 44);
%     g.laneCentre     % [60 100]
%
%   See also streamScope, scopeTimeScale, labelStage, strokeText.

  K = numel(names);
  if nargin < 8, lanes = K; end
  if nargin < 9, hint = ''; end
  if nargin < 10 || isempty(units), units = repmat({''}, 1, K); end
  if nargin < 11, start = 0; end
  g.left = 120; g.top = 40; g.laneHeight = laneH; g.width = W;
  g.statusAdvance = 6;
  g.grey = [0.62 0.66 0.72];
  right = 14; bottom = 48 + 18 * ~isempty(hint);
  g.viewWidth = max([g.left + W + right, 8 + 8 * numel(textCodes(title)) + 16 + g.statusAdvance * statusChars + 8, ...
                     16 + g.statusAdvance * numel(textCodes(hint))]);
  g.viewHeight = g.top + lanes * laneH + bottom;
  g.laneCentre = g.top + ((1:K) - 0.5) * laneH;
  g.laneY = g.top + (0:lanes) * laneH;
  g.axisY = g.top + lanes * laneH + 6;
  g.columnX = g.left + (1:W) - 0.5;

  % A name is 9 pixels high where lanes allow, never below 5; names of
  % every labelStep-th lane when a lane is lower than a name. Its column
  % runs from x = 8 to 6 pixels short of the traces.
  labelStep = max(1, ceil(9 / laneH));
  nameH = min(9, max(5, laneH * labelStep - 2));
  g.nameChars = floor((g.left - 6 - 8) / (0.78 * nameH));
  % A unit is 0.78 of a name's height, its last character ending where the
  % name's column does; the name keeps the room left of it and a blank.
  texts = {};
  unitTexts = {};
  for j = 1:labelStep:K
    chars = g.nameChars;
    if ~isempty(units{j})
      unitH = 0.78 * nameH;
      n = numel(textCodes(units{j}));
      unitTexts{end + 1} = {units{j}, g.left - 6 - 0.78 * unitH * n, g.laneCentre(j) + nameH / 2, ...
                            0.78 * unitH, unitH, g.grey}; %#ok<AGROW>
      chars = max(1, floor((g.left - 6 - 8 - 0.78 * unitH * (n + 1)) / (0.78 * nameH)));
    end
    texts{end + 1} = {cutText(names{j}, chars), 8, g.laneCentre(j) + nameH / 2, 0.78 * nameH, nameH, colours(j, :)}; %#ok<AGROW>
  end
  texts = [texts, unitTexts];
  texts{end + 1} = {title, 8, 22, 8, 11, [0.92 0.94 0.96]};
  [g.marks, scaleTexts] = scopeTimeScale(seconds, g.left, W, g.axisY, g.viewWidth, g.grey, start);
  g.texts = [texts, scaleTexts];
  if ~isempty(hint)
    g.texts{end + 1} = {hint, 8, g.axisY + 36, g.statusAdvance, 8, g.grey};
  end
end

%!test
%! g = scopeLayout({'a', 'b', 'c'}, eye(3), 'T', 2, 100, 20, 10);
%! assert(g.laneCentre, [50 70 90]);
%! assert(g.laneY, [40 60 80 100]);
%! assert([g.viewWidth g.viewHeight g.axisY], [234 148 106]);
%! assert(g.columnX([1 end]), [120.5 219.5]);
%! assert(cellfun(@(t) t{1}, g.texts(1:4), 'UniformOutput', false), {'a', 'b', 'c', 'T'});
%! assert(g.texts{2}{6}, [0 1 0]);
%!test
%! % A last page: two names in a window of four lanes, with a hint line.
%! g = scopeLayout({'a', 'b'}, eye(2, 3), 'T', 1, 100, 20, 10, 4, 'KEYS');
%! assert([numel(g.laneCentre), numel(g.laneY), g.viewHeight], [2 5 40 + 80 + 66]);
%! assert(g.texts{end}(1:3), {'KEYS', 8, g.axisY + 36});
%!test
%! % Units as written, right-aligned in the name column (it ends 6 pixels
%! % short of the traces at x = 120), the names cut to the room left of them;
%! % the time scale from START.
%! mu = char([194 181]);
%! g = scopeLayout({'Fp1', 'ABCDEFGHIJKLMNOP', 'X'}, ones(3, 3), 'T', 1, 600, 40, 10, 3, '', {[mu 'V'], 'mV', ''}, 600);
%! got = cellfun(@(t) t{1}, g.texts(1:6), 'UniformOutput', false);
%! assert(got, {'Fp1', ['ABCDEFGHIJK' char([226 128 166])], 'X', [mu 'V'], 'mV', 'T'});
%! unitH = 0.78 * 9;
%! assert([g.texts{4}{2} + 2 * 0.78 * unitH, g.texts{4}{3:5}], [114, g.laneCentre(1) + 4.5, 0.78 * unitH, unitH], 1e-12);
%! assert(g.texts{5}{6}, g.grey);
%! assert(g.texts{7}{1}, '0:10:00.0');
%!test
%! % Lanes of 4 pixels: every third lane's name.
%! g = scopeLayout(repmat({'x'}, 1, 9), ones(9, 3), 'T', 1, 10, 4, 10);
%! y = cellfun(@(t) t{3}, g.texts(1:3));
%! assert(y, g.laneCentre([1 4 7]) + 4.5);
%!test
%! % Lanes of 40 pixels: names 9 high, 7.02 apart, in floor(106 / 7.02) = 15
%! % characters. 16 characters are cut to 14 and the ellipsis; 15 stay,
%! % also when one of them (mu) takes two bytes.
%! mu = char([194 181]);
%! names = {'Fp1', 'ABCDEFGHIJKLMNOP', ['ABCDEFGHIJKLM' mu 'V'], 'POL $A1'};
%! g = scopeLayout(names, ones(4, 3), '12-lead ECG, mV', 1, 100, 40, 10);
%! assert(g.nameChars, 15);
%! got = cellfun(@(t) t{1}, g.texts(1:5), 'UniformOutput', false);
%! assert(got, {'Fp1', ['ABCDEFGHIJKLMN' char([226 128 166])], names{3}, 'POL $A1', '12-lead ECG, mV'});
%! % The header is as wide as the title's characters (27, in 28 bytes):
%! % 8 + 8*27 + 16 + 6*10 + 8 = 308 pixels.
%! g = scopeLayout({'a'}, ones(1, 3), ['ECG ' mu 'V ' repmat('x', 1, 20)], 1, 10, 40, 10);
%! assert(g.viewWidth, 308);
