% strokeGlyphs  Lay strokes from a stroke table, scaled and placed, into segment and colour buffers, in place.
%
%   strokeGlyphs(SEGMENTS, COLOURS, COUNTER, TABLE, LIST, SCALE, OFFSET, POSITION, COLOUR)
%
%   For i = 1 .. n (n = number of columns of LIST), stroke f = fix(LIST(i))
%   - column f of TABLE, (x1; y1; x2; y2) in stroke units - is written as
%   record k = fix((i-1) + COUNTER) (counted from 0) of SEGMENTS:
%
%     x1, x2  ->  ((POSITION + x) - 1) * SCALE(1) + OFFSET(1)
%     y1, y2  ->  y * SCALE(2) + OFFSET(2)
%
%   each step rounded on its own, and colour record k of COLOURS gets COLOUR
%   for both endpoints. Then COUNTER grows by n, so the next call appends.
%   All strokes of one call share the horizontal POSITION: one call lays
%   down one glyph. Nothing is returned.
%
%   Inputs (real double arrays)
%     SEGMENTS  4-by-K segment buffer: column k+1 is record k (x1; y1; x2; y2).
%     COLOURS   6-by-K colour buffer (or 3-by-2K): column k+1 is colour record k.
%     COUNTER   fill counter, 1-by-1: the record to fill next (start at 0).
%     TABLE     4-by-S stroke table: column f is stroke f.
%     LIST      1-by-n row of stroke numbers, laid down in this order. Only
%               its column count counts, so pass it as a row.
%     SCALE     [sx sy], stroke units to buffer units.
%     OFFSET    [ox oy], added after scaling.
%     POSITION  horizontal position in stroke units, counted from 1.
%     COLOUR    [c0 c1 c2].
%
%   Written in place
%     Records COUNTER .. COUNTER+n-1 of SEGMENTS and COLOURS, and COUNTER.
%     Other records are not touched. Set COUNTER(1) = 0 to start again.
%
%   Creating the buffers
%     Make all three with zeros: SEGMENTS = zeros(4, K); COLOURS = zeros(6, K);
%     COUNTER = zeros(1, 1). Do not write COUNTER = 0 in a function or script: the
%     plug-in writes into the storage of the array it is given, and Octave
%     reuses a literal in a function body, so the next call of the function
%     would start from the changed value. For the same reason every variable
%     that shares a buffer's storage (after B = SEGMENTS) sees the writes too;
%     take a private copy with B = SEGMENTS * 1.
%     In Octave a range (1:8), a diagonal matrix (eye(4)) and other compact
%     forms arrive as a temporary full copy: the call succeeds but the writes
%     are lost. Single, integer, logical, sparse or complex arrays are refused
%     (strokeGlyphs:inputClass) instead of being written through a copy.
%
%   Example
%     seg = zeros(4, 10);  col = zeros(6, 10);  count = zeros(1, 1);
%     table = zeros(4, 3);  table(:, 3) = [0.25; 0; 0.75; 1];
%     strokeGlyphs(seg, col, count, table, 3, [10 20], [5 100], 2, [1 0 0]);
%     seg(:, 1)', col(:, 1)', count
%     %  ans = 17.5  100  22.5  120
%     %  ans =  1  0  0  1  0  0
%     %  count = 1
%
%   Errors (identifier: cause). A refused call changes none of its inputs.
%     strokeGlyphs:inputCount       fewer than nine inputs, or a missing one
%     strokeGlyphs:inputClass       an input that is not a real full double
%                                   array
%     strokeGlyphs:parameterLength  COUNTER empty, or SCALE, OFFSET, POSITION
%                                   or COLOUR too short
%     strokeGlyphs:inputSize        LIST with 2^31 columns or more
%     strokeGlyphs:listLength       LIST holding fewer elements than its column
%                                   count
%     strokeGlyphs:sharedStorage    a buffer or COUNTER sharing storage with
%                                   another input
%     strokeGlyphs:strokeNumber     a stroke number not truncating to 1 .. S
%     strokeGlyphs:recordIndex      a record outside SEGMENTS or COLOURS
%
%   See also traceEnvelope, unweave, recurStream, bufferLocation.

% Tests: `test strokeGlyphs` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! seg = zeros (4, 10);  col = zeros (6, 10);  count = zeros (1, 1);
%! table = zeros (4, 3);  table(:, 3) = [0.25; 0; 0.75; 1];
%! strokeGlyphs (seg, col, count, table, 3, [10 20], [5 100], 2, [1 0 0]);
%! assert (seg(:, 1)', [17.5 100 22.5 120]);
%! assert (col(:, 1)', [1 0 0 1 0 0]);
%! assert (count, 1);
%! assert (seg(:, 2:end), zeros (4, 9));
%!test
%! % Each product rounded before the offset is added: (1 + 2^-30)^2 rounds to
%! % 1 + 2^-29, which the offset cancels; a fused multiply-add would leave 2^-60.
%! u = 1 + 2^-30;  v = -(1 + 2^-29);  seg = ones (4, 1);
%! strokeGlyphs (seg, zeros (6, 1), zeros (1, 1), [u; u; u; u], 1, [u u], [v v], 1, [0 0 0]);
%! assert (seg, zeros (4, 1));
%!error id=strokeGlyphs:inputCount strokeGlyphs ()
%!error id=strokeGlyphs:inputClass strokeGlyphs (single (zeros (4, 2)), single (zeros (6, 2)), single (0), single (zeros (4, 1)), single (1), single ([1 1]), single ([0 0]), single (0), single ([1 1 1]))
%!error id=strokeGlyphs:parameterLength strokeGlyphs (zeros (4, 2), zeros (6, 2), [], zeros (4, 1), 1, [1 1], [0 0], 0, [1 1 1])
%!error id=strokeGlyphs:strokeNumber strokeGlyphs (zeros (4, 2), zeros (6, 2), 0, zeros (4, 1), 2, [1 1], [0 0], 0, [1 1 1])
%!error id=strokeGlyphs:recordIndex strokeGlyphs (zeros (4, 2), zeros (6, 2), 2, zeros (4, 1), 1, [1 1], [0 0], 0, [1 1 1])
