classdef labelStage < handle
% labelStage  The label stage of a pipeline: fixed labels and a status line laid by strokeGlyphs.
%
%   LAB = labelStage(FONT, TEXTS, MARKS, ROOM)   lays the fixed labels
%   N = LAB.step(STATUS)                         lays a status line
%   LAB.reset(TEXTS, MARKS)                      lays other fixed labels
%   G = LAB.copy()                               an independent stage in the same state
%
%   The constructor makes the label buffers, sized for the fixed labels and
%   ROOM strokes more (a status line, other labels), and lays TEXTS
%   ({TEXT, X, Y, ADVANCE, HEIGHT, COLOUR} items, one strokeText call each)
%   and MARKS ({GLYPH, POSITION, SX, SY, OX, OY, COLOUR} items, one
%   strokeGlyphs call each) into them, as scopeLayout and scopeTimeScale
%   give them: a 4-by-S segment buffer, a 6-by-S colour buffer and
%   strokeGlyphs' fill counter. LAB.mark is the counter after the fixed
%   labels.
%   step lays STATUS (one text item) after the fixed labels, in place of
%   the status line before it, and returns the counter after it.
%   reset lays new fixed labels from the start of the same buffers, in
%   place (another page of names, another time scale) and makes the counter
%   after them the new mark.
%
%   LAB is a handle, the one owner of the buffers and the counter:
%   assigning LAB gives another name for the same stage, LAB.copy() a stage
%   whose buffers are its own. Reading it gives copies:
%     LAB.segments(I, J), LAB.colours(I, J)   the buffers' elements (no
%                                             index: all), in new storage
%     LAB.count()                             the fill counter
%   LAB.mark and LAB.font are read only.
%
%   Example:
%     font = strokeFont();
%     lab = labelStage(font, {{'CH 1', 8, 20, 7, 9, [1 1 1]}}, {}, strokeText(font, 'BLOCK 99'));
%     n = lab.step({'BLOCK 1', 100, 20, 6, 8, [1 1 1]});
%     lab.segments(:, lab.mark + 1:n)        % the status line's strokes
%
%   See also strokeGlyphs, strokeText, scopeLayout, streamScope.

  properties (SetAccess = private)
    mark = 0   % the counter after the fixed labels
    font = []
  end

  properties (Access = private)
    segs = []
    cols = []
    fill = []   % 1-by-2; fill(1) is strokeGlyphs' counter (a 1-by-1 would get new storage when set)
    laid = {}   % the fixed texts as laid, and the counter after each
    ends = []
  end

  methods
    function lab = labelStage(font, texts, marks, room)
      if nargin == 0, return; end   % an empty stage, for copy
      capacity = room;
      for k = 1:numel(texts), capacity = capacity + strokeText(font, texts{k}{1}); end
      for k = 1:numel(marks), capacity = capacity + strokeText(font, marks{k}{1}); end
      % Made with zeros: strokeGlyphs writes into this storage.
      lab.segs = zeros(4, capacity);
      lab.cols = zeros(6, capacity);
      lab.fill = zeros(1, 2);
      lab.font = font;
      lab.layFixed(texts, marks, 0);
    end

    function n = step(lab, status)
      % N = LAB.step(STATUS): the status line after the fixed labels, in
      % place of the last one; N is the counter after it.
      lab.setCount(lab.mark);
      t = status;
      strokeText(lab.font, t{1}, lab.segs, lab.cols, lab.fill, t{2}, t{3}, t{4}, t{5}, t{6});
      n = lab.fill(1);
    end

    function reset(lab, texts, marks)
      % LAB.reset(TEXTS, MARKS): new fixed labels from the start of the
      % buffers, and the counter after them as the new mark. The leading
      % texts equal to those laid before keep their strokes (they are
      % what laying them again would write) and the rest is laid after
      % them: a new time scale does not lay every channel's name again.
      same = 0;
      while same < min(numel(texts), numel(lab.laid)) && sameItem(texts{same + 1}, lab.laid{same + 1})
        same = same + 1;
      end
      lab.setCount(0);
      if same > 0, lab.setCount(lab.ends(same)); end
      lab.layFixed(texts, marks, same);
    end

    function g = copy(lab)
      % G = LAB.copy(): a stage in LAB's state whose buffers are its own.
      g = labelStage();
      g.mark = lab.mark;
      g.font = lab.font;
      g.segs = unsharedCopy(lab.segs);
      g.cols = unsharedCopy(lab.cols);
      g.fill = unsharedCopy(lab.fill);
      g.laid = lab.laid;
      g.ends = lab.ends;
    end

    function s = segments(lab, varargin)
      % LAB.segments(I, J): the segment buffer's elements in storage of their own.
      s = unsharedCopy(lab.segs, varargin{:});
    end

    function c = colours(lab, varargin)
      % LAB.colours(I, J): the colour buffer's elements in storage of their own.
      c = unsharedCopy(lab.cols, varargin{:});
    end

    function n = count(lab)
      % The fill counter: the strokes laid so far.
      n = lab.fill(1);
    end

    function loc = locations(lab)
      % Where the segment buffer, the colour buffer and the counter lie.
      loc = [bufferLocation(lab.segs), bufferLocation(lab.cols), bufferLocation(lab.fill)];
    end
  end

  methods (Access = private)
    function setCount(lab, n)
      % The counter set in its own storage: the stage lets go of it while
      % the element is set, so the assignment has no other holder to copy for.
      f = lab.fill;
      lab.fill = [];
      f(1) = n;
      lab.fill = f;
    end

    function layFixed(lab, texts, marks, kept)
      % TEXTS after the first KEPT (already in the buffers), then MARKS.
      font = lab.font;
      segs = lab.segs; cols = lab.cols; fill = lab.fill;   % the stage's storage, which the plug-ins write
      ends = [lab.ends(1:kept), zeros(1, numel(texts) - kept)];
      for k = kept + 1:numel(texts)
        t = texts{k};
        strokeText(font, t{1}, segs, cols, fill, t{2}, t{3}, t{4}, t{5}, t{6});
        ends(k) = fill(1);
      end
      lab.laid = texts;
      lab.ends = ends;
      for k = 1:numel(marks)
        m = marks{k};
        c = double(m{1}) + 1;
        if font.count(c) > 0
          strokeGlyphs(segs, cols, fill, font.table, font.first(c) + (0:font.count(c) - 1), ...
                       [m{3}, m{4}], [m{5}, m{6}], m{2}, m{7});
        end
      end
      lab.mark = fill(1);
    end
  end
end

function same = sameItem(a, b)
  % Whether two text items {TEXT, X, Y, ADVANCE, HEIGHT, COLOUR} are equal
  % (isequal on the cells costs about 0.3 ms an item in Octave).
  u = [a{2:end}];
  v = [b{2:end}];
  same = strcmp(a{1}, b{1}) && numel(u) == numel(v) && all(u == v);
end

%!test
%! font = strokeFont();
%! n1 = strokeText(font, 'AB'); nl = strokeText(font, '|'); ns = strokeText(font, 'BLOCK 10');
%! lab = labelStage(font, {{'AB', 10, 20, 8, 10, [1 0 0]}}, {{'|', 3, 1, 5, 7, 30, [0 1 0]}}, ns);
%! assert([lab.mark, size(lab.segments(), 2)], [n1 + nl, n1 + nl + ns]);
%! % The mark's strokes: those of one strokeGlyphs call with its place.
%! seg = zeros(4, nl); col = zeros(6, nl); fill = zeros(1, 2); c = double('|') + 1;
%! strokeGlyphs(seg, col, fill, font.table, font.first(c) + (0:nl - 1), [1 5], [7 30], 3, [0 1 0]);
%! assert(isequal(lab.segments(:, n1 + (1:nl)), seg) && isequal(lab.colours(:, n1 + (1:nl)), col));
%! % Status lines go after the mark, each replacing the last, in place.
%! where = lab.locations();
%! n = lab.step({'BLOCK 10', 50, 22, 6, 8, [1 1 1]});
%! assert([n, lab.count()], [1 1] * (n1 + nl + ns));
%! n = lab.step({'BLOCK 1', 50, 22, 6, 8, [1 1 1]});
%! assert(lab.locations(), where);
%! assert(n, n1 + nl + strokeText(font, 'BLOCK 1'));
%! seg = zeros(4, ns); col = zeros(6, ns); fill = zeros(1, 2);
%! strokeText(font, 'BLOCK 1', seg, col, fill, 50, 22, 6, 8, [1 1 1]);
%! assert(isequal(lab.segments(:, lab.mark + 1:n), seg(:, 1:fill(1))));
%! % Other fixed labels into the same buffers: a new mark, nothing moved.
%! % A reset whose first texts are those laid: the bits of a stage made
%! % with the new labels, the counter and mark included.
%! items = {{'AB', 10, 20, 8, 10, [1 0 0]}, {'CD', 10, 40, 8, 10, [0 0 1]}, {'1 s', 30, 60, 6, 8, [1 1 1]}};
%! marks = {{'|', 3, 1, 5, 7, 30, [0 1 0]}};
%! kept = labelStage(font, items, marks, ns);
%! items{3} = {'12 s', 30, 60, 6, 8, [1 1 1]};
%! kept.reset(items, marks);
%! fresh = labelStage(font, items, marks, ns);
%! n = fresh.count();
%! assert([kept.count(), kept.mark], [n, fresh.mark]);
%! assert(isequal(kept.segments(:, 1:n), fresh.segments(:, 1:n)) && isequal(kept.colours(:, 1:n), fresh.colours(:, 1:n)));
%! lab.reset({{'B', 10, 20, 8, 10, [1 0 0]}}, {});
%! assert([lab.mark, lab.count(), lab.locations()], [[1 1] * strokeText(font, 'B'), where]);
