function out = labelStage(first, texts, marks, room)
% labelStage  The label stage of a pipeline: fixed labels and a status line laid by strokeGlyphs.
%
%   LAB = labelStage(FONT, TEXTS, MARKS, ROOM)   lays the fixed labels
%   N = labelStage(LAB, STATUS)                  lays a status line
%   LAB = labelStage(LAB, TEXTS, MARKS)          lays other fixed labels
%
%   The first form makes the caller's label buffers, sized for the fixed
%   labels and ROOM strokes more (a status line, other labels), and lays TEXTS
%   ({TEXT, X, Y, ADVANCE, HEIGHT, COLOUR} items, one strokeText call each)
%   and MARKS ({GLYPH, POSITION, SX, SY, OX, OY, COLOUR} items, one
%   strokeGlyphs call each) into them, as scopeLayout and scopeTimeScale
%   give them. LAB fields:
%     segments  4-by-S segment buffer, colours 6-by-S colour buffer
%     fill      1-by-2; fill(1) is strokeGlyphs' fill counter (a 1-by-1
%               counter would get new storage when it is reset)
%     mark      the counter after the fixed labels
%     font      FONT
%   The second form lays STATUS (one text item) at the counter, in place;
%   N is the counter after it. To replace the last status line, set the
%   counter back to the mark first, in the workspace that holds the struct:
%     lab.fill(1) = lab.mark;
%   Octave and MATLAB make that element assignment in place only where
%   nothing else shares the array (not inside a function that was passed
%   the struct), so it belongs in the loop that owns the pipeline.
%   The third form lays new fixed labels at the counter (set it to 0 first,
%   as above) and makes the counter after them the new mark: the same
%   buffers, in place, for another page of names or another time scale.
%
%   Example:
%     font = strokeFont();
%     lab = labelStage(font, {{'CH 1', 8, 20, 7, 9, [1 1 1]}}, {}, strokeText(font, 'BLOCK 99'));
%     n = labelStage(lab, {'BLOCK 1', 100, 20, 6, 8, [1 1 1]});
%     lab.segments(:, lab.mark + 1:n)        % the status line's strokes
%
%   See also strokeGlyphs, strokeText, scopeLayout, streamScope.

  if isstruct(first) && nargin == 2
    lab = first;
    t = texts;
    strokeText(lab.font, t{1}, lab.segments, lab.colours, lab.fill, t{2}, t{3}, t{4}, t{5}, t{6});
    out = lab.fill(1);
    return;
  end
  if nargin == 3
    out = layFixed(first, texts, marks);
    return;
  end
  font = first;
  capacity = room;
  for k = 1:numel(texts), capacity = capacity + strokeText(font, texts{k}{1}); end
  for k = 1:numel(marks), capacity = capacity + strokeText(font, marks{k}{1}); end
  % Made with zeros and kept in the struct: strokeGlyphs writes into their
  % storage, which every copy of the struct shares.
  lab = struct('segments', zeros(4, capacity), 'colours', zeros(6, capacity), 'fill', zeros(1, 2), ...
               'mark', 0, 'font', font);
  out = layFixed(lab, texts, marks);
end

function lab = layFixed(lab, texts, marks)
  font = lab.font;
  for k = 1:numel(texts)
    t = texts{k};
    strokeText(font, t{1}, lab.segments, lab.colours, lab.fill, t{2}, t{3}, t{4}, t{5}, t{6});
  end
  for k = 1:numel(marks)
    m = marks{k};
    c = double(m{1}) + 1;
    if font.count(c) > 0
      strokeGlyphs(lab.segments, lab.colours, lab.fill, font.table, font.first(c) + (0:font.count(c) - 1), ...
                   [m{3}, m{4}], [m{5}, m{6}], m{2}, m{7});
    end
  end
  lab.mark = lab.fill(1);
end

%!test
%! font = strokeFont();
%! n1 = strokeText(font, 'AB'); nl = strokeText(font, '|'); ns = strokeText(font, 'BLOCK 10');
%! lab = labelStage(font, {{'AB', 10, 20, 8, 10, [1 0 0]}}, {{'|', 3, 1, 5, 7, 30, [0 1 0]}}, ns);
%! assert([lab.mark, size(lab.segments, 2)], [n1 + nl, n1 + nl + ns]);
%! % The mark's strokes: those of one strokeGlyphs call with its place.
%! seg = zeros(4, nl); col = zeros(6, nl); fill = zeros(1, 2); c = double('|') + 1;
%! strokeGlyphs(seg, col, fill, font.table, font.first(c) + (0:nl - 1), [1 5], [7 30], 3, [0 1 0]);
%! assert(isequal(lab.segments(:, n1 + (1:nl)), seg) && isequal(lab.colours(:, n1 + (1:nl)), col));
%! % Status lines go after the mark, each replacing the last.
%! where = bufferLocation(lab.fill);
%! n = labelStage(lab, {'BLOCK 10', 50, 22, 6, 8, [1 1 1]});
%! assert([n, lab.fill(1)], [1 1] * (n1 + nl + ns));
%! lab.fill(1) = lab.mark;
%! n = labelStage(lab, {'BLOCK 1', 50, 22, 6, 8, [1 1 1]});
%! assert(bufferLocation(lab.fill), where);
%! assert(n, n1 + nl + strokeText(font, 'BLOCK 1'));
%! seg = zeros(4, ns); col = zeros(6, ns); fill = zeros(1, 2);
%! strokeText(font, 'BLOCK 1', seg, col, fill, 50, 22, 6, 8, [1 1 1]);
%! assert(isequal(lab.segments(:, lab.mark + 1:n), seg(:, 1:fill(1))));
%! % Other fixed labels into the same buffers: a new mark, nothing moved.
%! where = [bufferLocation(lab.segments), bufferLocation(lab.fill)];
%! lab.fill(1) = 0;
%! lab = labelStage(lab, {{'B', 10, 20, 8, 10, [1 0 0]}}, {});
%! assert([lab.mark, where], [strokeText(font, 'B'), bufferLocation(lab.segments), bufferLocation(lab.fill)]);
