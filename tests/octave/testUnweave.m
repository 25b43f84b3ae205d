function tests = testUnweave()
% unweave in Octave: worked example, edge cases, a literal loop on random
% inputs, the marker array written in place, copies, rejections.
  tests = {@workedExample, @edgeCases, @matchesLiteralLoop, @markersWrittenInPlace, ...
           @rangeMarkersArriveAsACopy, @rejectsBadCallsAndWritesNothing};
end

function [data, markers] = exampleInputs()
  data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
  markers = zeros(6, 1);
  markers([2 4]) = [2 3];
end

function workedExample()
  requirePlugin('unweave');
  [data, markers] = exampleInputs();
  out = unweave(data, markers, 3, 4, [1 2]);
  expectBits(out, [1 2 0 10 11 12; 3 4 5 13 14 15], 'output');
  expectBits(markers, [-1; 0; 0; 0; 0; 0], 'markers');
  expectBits(data, [0 10; 1 11; 2 12; 3 13; 4 14; 5 15], 'data');
end

function edgeCases()
  requirePlugin('unweave');
  % {data, markers, B, W, levels, expected output, expected markers}
  cases = {
    (0:3)',   [0; 1; 0; 1],           2, 8,  2.5,        zeros(2, 2),            [-6; 1; -6; 1]
    (0:3)',   [0; 3; 3; 0],           2, 4,  2,          [1 0; 2 3],             [0; 0; 0; 0]
    (0:5)',   [0; 3; 2; 3; 0; 2],     3, 4,  1,          [2 0 1; 5 3 4],         [0; 3; 0; 3; 0; 0]
    (0:3)',   [0; 1; 0; 1],           2, -2, 1,          [0 1; 2 3],             [1; 1; 1; 1]
    (0:3)',   [5; 1; 0; 1],           2, NaN, 1,         [0 1; 2 3],             [NaN; 1; NaN; 1]
    (0:6)',   [0; 2; 0; 3; 0; 0; 9],  3, 4,  1,          [1 2 0; 3 4 5],         [0; 0; 0; 1; 0; 0; 9]
    [0:3; 10:13]', [0; 1; 0; 1],      2, 4,  [1 1],      [0 0 10 11; 0 0 12 13], [-2; 1; -2; 1]
    [0:3; 10:13]', [0; 1; 0; 1],      2, 4,  [0 -1],     zeros(2, 4),            [0; 1; 0; 1]
    [0:3; 10:13]', [0; 1; 0; 1],      2, 4,  [NaN 0],    zeros(2, 4),            [0; 1; 0; 1]
    (0:3)',   [0; 1; 0; 1],           2, 4,  zeros(1, 0), zeros(2, 0),           [0; 1; 0; 1]
    zeros(0, 2), zeros(0, 1),         3, 4,  [1 2],      zeros(0, 6),            zeros(0, 1)
    (0:3)',   [0; 1; 0; 1],           2, 2,  [1; 2],     [1 0; 3 2],             [0; 0; 0; 0]
  };
  for c = 1:rows(cases)
    [data, markers, B, W, levels, expectedOut, expectedMarkers] = cases{c, :};
    markers = markers * 1;                     % a private array for each run
    out = unweave(data, markers, B, W, levels);
    expectBits(out, expectedOut, sprintf('case %d output', c));
    expectBits(markers, expectedMarkers, sprintf('case %d markers', c));
  end
end

function matchesLiteralLoop()
  requirePlugin('unweave');
  rand('state', 31); randn('state', 31);
  for trial = 1:60
    [data, markers, B, W, levels] = randomUnweaveCall(false);
    [expectedOut, expectedMarkers] = literalUnweave(data, markers * 1, B, W, levels, []);
    out = unweave(data, markers, B, W, levels);
    expectBits(out, expectedOut, sprintf('trial %d output', trial));
    expectBits(markers, expectedMarkers, sprintf('trial %d markers', trial));
  end
end

function alignInFunction(data, markers)
  unweave(data, markers, 3, 4, [1 2]);
end

function markersWrittenInPlace()
  requirePlugin('unweave');
  [data, markers] = exampleInputs();
  shared = markers;                             % b = a: one storage
  saved = markers * 1;                          % a private copy
  alignInFunction(data, markers);               % written through a function's argument
  expectBits(markers, [-1; 0; 0; 0; 0; 0], 'caller''s markers');
  expectBits(shared, [-1; 0; 0; 0; 0; 0], 'shared copy');
  expectBits(saved, [0; 2; 0; 3; 0; 0], 'private copy');
  % A second call works on what the first left: level 1 (w = 2) finds no
  % marker of 2 and keeps offset 0; level 2 (w = 1) neither.
  out = unweave(data, markers, 3, 4, [1 2]);
  expectBits(out, [0 1 2 10 11 12; 3 4 5 13 14 15], 'second call');
  expectBits(markers, [-4; 0; 0; -3; 0; 0], 'markers after the second call');
end

function rangeMarkersArriveAsACopy()
  requirePlugin('unweave');
  data = (10:15)';
  full = zeros(1, 6);
  full(:) = 0:5;                                % the same values, stored in full
  range = 0:5;                                  % a range: stored as base and increment
  outFull = unweave(data, full, 3, 4, 1);
  outRange = unweave(data, range, 3, 4, 1);
  expectBits(outRange, outFull, 'output from a range');
  expectBits(full, [0 1 0 3 4 3], 'full markers');
  expectBits(range, 0:5, 'range markers (the copy was written, not the range)');
end

function rejectsBadCallsAndWritesNothing()
  requirePlugin('unweave');
  [data, markers] = exampleInputs();
  base = {data, markers, 3, 4, [1 2]};
  % {input to replace, value, identifier}
  cases = {
    6, [],                 'unweave:inputCount'          % only four inputs
    1, int32(data),        'unweave:inputClass'
    2, single(markers),    'unweave:inputClass'
    3, complex(3, 0),      'unweave:inputClass'
    5, sparse([1 2]),      'unweave:inputClass'
    3, [],                 'unweave:parameterLength'
    4, zeros(0, 1),        'unweave:parameterLength'
    3, 0,                  'unweave:frameLength'
    3, 1.5,                'unweave:frameLength'
    3, NaN,                'unweave:frameLength'
    3, Inf,                'unweave:frameLength'
    1, [data; 6 16],       'unweave:rowCount'
    2, markers(1:5),       'unweave:markerLength'
    5, [1 2 3],            'unweave:dataColumns'
    5, [1 2^31],           'unweave:levelValue'
    3, 2^31,               'unweave:outputSize'
  };
  expectRejectedCases(@unweave, base, cases);
  expectRejected(@unweave, {data, data, 3, 4, [1 2]}, 'unweave:sharedStorage', 'markers are the data');
  expectRejected(@unweave, {data, markers, 3, markers, [1 2]}, 'unweave:sharedStorage', 'weight inside markers');
  expectBits(markers, [0; 2; 0; 3; 0; 0], 'markers after the refused calls');
end
