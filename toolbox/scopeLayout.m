function g = scopeLayout(names, colours, title, seconds, W, laneH, statusChars)
% scopeLayout  Where a scope picture puts its lanes, traces and labels (figure pixels, y down).
%
%   G = scopeLayout(NAMES, COLOURS, TITLE, SECONDS, W, LANEH, STATUSCHARS)
%
%   The geometry streamScope and the scope demo share: one lane of LANEH
%   pixels per channel under a title line, W screen columns of traces from
%   x = G.left, a time scale of SECONDS under the lanes (scopeTimeScale),
%   and room at the top right for a status line of up to STATUSCHARS
%   characters. NAMES (1-by-K cell) and COLOURS (K-by-3) are the shown
%   channels'; every channel's name is drawn in its colour, or, when lanes
%   are lower than a name, every few lanes' names so that none overlap.
%
%   G fields: left, top, laneHeight, width (W), viewWidth, viewHeight,
%   laneCentre (1-by-K), laneY (lane borders, 1-by-K+1), axisY, columnX
%   (1-by-W, the centre of each column), statusAdvance, grey, and the fixed
%   labels as strokeText and strokeGlyphs items: texts (names, title, tick
%   numbers: {TEXT, X, Y, ADVANCE, HEIGHT, COLOUR}) and marks (axis and
%   ticks, see scopeTimeScale).
%
%   Example:
%     g = scopeLayout({'A', 'B'}, [1 0 0; 0 1 0], 'TWO', 1, 640, 40, 44);
%     g.laneCentre     % [60 100]
%
%   See also streamScope, scopeTimeScale, labelStage, strokeText.

  K = numel(names);
  g.left = 120; g.top = 40; g.laneHeight = laneH; g.width = W;
  g.statusAdvance = 6;
  g.grey = [0.62 0.66 0.72];
  right = 14; bottom = 48;
  g.viewWidth = max(g.left + W + right, 8 + 8 * numel(title) + 16 + g.statusAdvance * statusChars + 8);
  g.viewHeight = g.top + K * laneH + bottom;
  g.laneCentre = g.top + ((1:K) - 0.5) * laneH;
  g.laneY = g.top + (0:K) * laneH;
  g.axisY = g.top + K * laneH + 6;
  g.columnX = g.left + (1:W) - 0.5;

  % A name is 9 pixels high where lanes allow, never below 5; names of
  % every labelStep-th lane when a lane is lower than a name.
  labelStep = max(1, ceil(9 / laneH));
  nameH = min(9, max(5, laneH * labelStep - 2));
  texts = {};
  for j = 1:labelStep:K
    texts{end + 1} = {upper(names{j}), 8, g.laneCentre(j) + nameH / 2, 0.78 * nameH, nameH, colours(j, :)}; %#ok<AGROW>
  end
  texts{end + 1} = {title, 8, 22, 8, 11, [0.92 0.94 0.96]};
  [g.marks, scaleTexts] = scopeTimeScale(seconds, g.left, W, g.axisY, g.viewWidth, g.grey);
  g.texts = [texts, scaleTexts];
end

%!test
%! g = scopeLayout({'a', 'b', 'c'}, eye(3), 'T', 2, 100, 20, 10);
%! assert(g.laneCentre, [50 70 90]);
%! assert(g.laneY, [40 60 80 100]);
%! assert([g.viewWidth g.viewHeight g.axisY], [234 148 106]);
%! assert(g.columnX([1 end]), [120.5 219.5]);
%! assert(cellfun(@(t) t{1}, g.texts(1:4), 'UniformOutput', false), {'A', 'B', 'C', 'T'});
%! assert(g.texts{2}{6}, [0 1 0]);
%!test
%! % Lanes of 4 pixels: every third lane's name.
%! g = scopeLayout(repmat({'x'}, 1, 9), ones(9, 3), 'T', 1, 10, 4, 10);
%! y = cellfun(@(t) t{3}, g.texts(1:3));
%! assert(y, g.laneCentre([1 4 7]) + 4.5);
