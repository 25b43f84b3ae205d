function tests = testStrokeGlyphs()
% strokeGlyphs in Octave: worked example, edge cases, a literal loop on
% random inputs, appending calls, buffers and counter written in place,
% copies, rejections.
  tests = {@workedExample, @edgeCases, @matchesLiteralLoop, @successiveCallsAppend, ...
           @writesInPlace, @counterLiteralInFunctionBodyIsReused, @rangeBufferArrivesAsACopy, ...
           @rejectsBadCallsAndWritesNothing};
end

% The stroke writer the plain way, step by step: the oracle.
function [seg, col, counter] = literalStrokes(seg, col, counter, table, list, scale, offset, position, colour)
  n = columns(list);
  start = counter(1);
  for i = 0:n - 1
    f = fix(list(i + 1));
    k = fix(i + start);
    stroke = table(4 * (f - 1) + (1:4));
    seg(4 * k + 1) = ((position(1) + stroke(1)) - 1) * scale(1) + offset(1);
    seg(4 * k + 2) = stroke(2) * scale(2) + offset(2);
    seg(4 * k + 3) = ((position(1) + stroke(3)) - 1) * scale(1) + offset(1);
    seg(4 * k + 4) = stroke(4) * scale(2) + offset(2);
    col(6 * k + (1:6)) = colour([1 2 3 1 2 3]);
  end
  counter(1) = n + start;
end

function table = exampleTable()
  table = reshape(1:12, 4, 3) / 4;
  table(:, 3) = [0.25; 0; 0.75; 1];
end

function workedExample()
  requirePlugin('strokeGlyphs');
  seg = zeros(4, 5);  col = zeros(6, 5);  count = zeros(1, 1);
  strokeGlyphs(seg, col, count, exampleTable(), 3, [10 20], [5 100], 2, [0.1 0.2 0.3]);
  expectBits(seg(:, 1), [17.5; 100; 22.5; 120], 'segment record 0');
  expectBits(col(:, 1), [0.1; 0.2; 0.3; 0.1; 0.2; 0.3], 'colour record 0');
  expectBits(count, 1, 'counter');
  expectBits([seg(:, 2:end); col(:, 2:end)], zeros(10, 4), 'other records');
end

function edgeCases()
  requirePlugin('strokeGlyphs');
  t = exampleTable();
  % {counter, list, records written (from 0) -> stroke numbers, counter after}
  cases = {
    0,    zeros(1, 0),      [],          [],         0
    0,    [3; 1],           0,           3,          1
    0,    [1 3 2; 2 1 3],   [0 1 2],     [1 2 3],    3
    1,    2.9,              1,           2,          2
    0,    [2 2],            [0 1],       [2 2],      2
    2.5,  [1 2 3],          [2 3 4],     [1 2 3],    5.5
    -0.5, [1 3],            0,           3,          1.5
  };
  for c = 1:rows(cases)
    [counter, list, records, strokes, after] = cases{c, :};
    seg = reshape(500 + (0:23), 4, 6);  col = reshape(900 + (0:35), 6, 6);
    count = zeros(1, 1);  count(1) = counter;
    eseg = seg * 1;  ecol = col * 1;
    for r = 1:numel(records)
      k = records(r);
      stroke = t(:, strokes(r));
      eseg(:, k + 1) = [((3 + stroke(1)) - 1) * 2 + 1; stroke(2) * 4 + 7; ((3 + stroke(3)) - 1) * 2 + 1; stroke(4) * 4 + 7];
      ecol(:, k + 1) = [1; 2; 3; 1; 2; 3];
    end
    strokeGlyphs(seg, col, count, t, list, [2 4], [1 7], 3, [1 2 3]);
    expectBits(seg, eseg, sprintf('case %d segments', c));
    expectBits(col, ecol, sprintf('case %d colours', c));
    expectBits(count, after, sprintf('case %d counter', c));
  end
  % No strokes: every input but the counter may be empty.
  count = zeros(1, 1);  count(1) = 4;
  strokeGlyphs([], [], count, [], zeros(1, 0), [], [], [], []);
  expectBits(count, 4, 'counter after no strokes');
  % x = 0.1 at position 1: (1 + 0.1) - 1 is rounded twice.
  seg = zeros(4, 1);  col = zeros(6, 1);
  strokeGlyphs(seg, col, zeros(1, 1), [0.1; 0.1; 0.1; 0.1], 1, [1 1], [0 0], 1, [0 0 0]);
  expectBits(seg, [0.10000000000000009; 0.1; 0.10000000000000009; 0.1], 'rounding of p + x');
end

function matchesLiteralLoop()
  requirePlugin('strokeGlyphs');
  rand('state', 5);
  for trial = 1:50
    S = randi(6);  K = randi([1 12]);  n = randi([0 K]);
    table = 10 * rand(4, S) - 5;
    list = randi(S, 1, n) + 0.5 * (rand(1, n) < 0.3);
    start = randi([0 K - n]) + 0.5 * (rand < 0.3);
    seg = rand(4, K);  col = rand(6, K);  count = zeros(1, 1);  count(1) = start;
    scale = 4 * rand(1, 2);  offset = 10 * rand(1, 2);  position = randi(20) + rand;  colour = rand(1, 3);
    [eseg, ecol, ecount] = literalStrokes(seg * 1, col * 1, count * 1, table, list, scale, offset, position, colour);
    strokeGlyphs(seg, col, count, table, list, scale, offset, position, colour);
    expectBits(seg, eseg, sprintf('trial %d segments', trial));
    expectBits(col, ecol, sprintf('trial %d colours', trial));
    expectBits(count, ecount, sprintf('trial %d counter', trial));
  end
end

function successiveCallsAppend()
  requirePlugin('strokeGlyphs');
  t = exampleTable();
  seg = zeros(4, 6);  col = zeros(6, 6);  count = zeros(1, 1);
  strokeGlyphs(seg, col, count, t, [1 2], [1 1], [0 0], 1, [1 0 0]);
  strokeGlyphs(seg, col, count, t, 3, [1 1], [0 0], 2, [0 1 0]);
  strokeGlyphs(seg, col, count, t, [2 1], [1 1], [0 0], 3, [0 0 1]);
  expectBits(count, 5, 'counter');
  [eseg, ecol] = literalStrokes(zeros(4, 6), zeros(6, 6), 0, t, [1 2], [1 1], [0 0], 1, [1 0 0]);
  [eseg, ecol] = literalStrokes(eseg, ecol, 2, t, 3, [1 1], [0 0], 2, [0 1 0]);
  [eseg, ecol] = literalStrokes(eseg, ecol, 3, t, [2 1], [1 1], [0 0], 3, [0 0 1]);
  expectBits(seg, eseg, 'segments');
  expectBits(col, ecol, 'colours');
end

function layInFunction(seg, col, count)
  strokeGlyphs(seg, col, count, exampleTable(), 3, [10 20], [5 100], 2, [1 2 3]);
end

function writesInPlace()
  requirePlugin('strokeGlyphs');
  seg = zeros(4, 2);  col = zeros(6, 2);  count = zeros(1, 1);
  segShared = seg;  countShared = count;  segPrivate = seg * 1;
  layInFunction(seg, col, count);                % written through a function's arguments
  expectBits(seg(:, 1), [17.5; 100; 22.5; 120], 'caller''s segment buffer');
  expectBits(col(:, 1), [1; 2; 3; 1; 2; 3], 'caller''s colour buffer');
  expectBits(count, 1, 'caller''s counter');
  expectBits(segShared(:, 1), [17.5; 100; 22.5; 120], 'shared copy of the buffer');
  expectBits(countShared, 1, 'shared copy of the counter');
  expectBits(segPrivate, zeros(4, 2), 'private copy');
end

function startedAt = literalCounter()
  count = 0;                                     % a literal: Octave keeps one value for it
  startedAt = count * 1;
  strokeGlyphs(zeros(4, 20), zeros(6, 20), count, [0; 0; 1; 1], 1, [1 1], [0 0], 1, [0 0 0]);
end

function counterLiteralInFunctionBodyIsReused()
  requirePlugin('strokeGlyphs');
  first = literalCounter();
  second = literalCounter();
  expectBits(second, first + 1, 'the second call starts where the first left the literal');
end

function rangeBufferArrivesAsACopy()
  requirePlugin('strokeGlyphs');
  range = 1:8;                                   % two segment records, stored as a range
  col = zeros(6, 2);  count = zeros(1, 1);
  strokeGlyphs(range, col, count, [0; 0; 1; 1], 1, [1 1], [0 0], 1, [1 2 3]);
  expectBits(range, 1:8, 'range segment buffer (a copy was written)');
  expectBits(col(:, 1), [1; 2; 3; 1; 2; 3], 'colour buffer');
  expectBits(count, 1, 'counter');
end

function rejectsBadCallsAndWritesNothing()
  requirePlugin('strokeGlyphs');
  seg = reshape(500 + (0:11), 4, 3);  col = reshape(900 + (0:17), 6, 3);
  count = zeros(1, 1);  count(1) = 1;
  base = {seg, col, count, exampleTable(), [3 1], [10 20], [5 100], 2, [1 2 3]};
  % {input to replace, value, identifier}
  cases = {
    10, [],                'strokeGlyphs:inputCount'       % only eight inputs
    1, int32(seg),         'strokeGlyphs:inputClass'
    3, single(1),          'strokeGlyphs:inputClass'
    4, complex(exampleTable()), 'strokeGlyphs:inputClass'
    5, true,               'strokeGlyphs:inputClass'
    6, sparse([10 20]),    'strokeGlyphs:inputClass'
    3, [],                 'strokeGlyphs:parameterLength'
    5, zeros(0, 2),        'strokeGlyphs:listLength'
    5, [3 0],              'strokeGlyphs:strokeNumber'
    5, [3 4],              'strokeGlyphs:strokeNumber'
    5, [NaN 1],            'strokeGlyphs:strokeNumber'
    3, 2,                  'strokeGlyphs:recordIndex'
    3, -1.5,               'strokeGlyphs:recordIndex'
    2, zeros(6, 2),        'strokeGlyphs:recordIndex'
    6, 10,                 'strokeGlyphs:parameterLength'
    7, [],                 'strokeGlyphs:parameterLength'
    8, zeros(1, 0),        'strokeGlyphs:parameterLength'
    9, [1 2],              'strokeGlyphs:parameterLength'
  };
  expectRejectedCases(@strokeGlyphs, base, cases);
  expectRejected(@strokeGlyphs, {seg, col, count, seg, [3 1], [10 20], [5 100], 2, [1 2 3]}, ...
                 'strokeGlyphs:sharedStorage', 'stroke table is the segment buffer');
  expectRejected(@strokeGlyphs, {seg, col, count, exampleTable(), [3 1], [10 20], [5 100], count, [1 2 3]}, ...
                 'strokeGlyphs:sharedStorage', 'position is the counter');
  expectBits([seg(:); col(:); count], [500 + (0:11)'; 900 + (0:17)'; 1], 'inputs after the refused calls');
end
