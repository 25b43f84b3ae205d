function tests = testUnweaveMapped()
% unweaveMapped in Octave: worked example, maps from the edge cases, a
% literal loop on random inputs, agreement with unweave, rejections.
  tests = {@workedExample, @edgeCases, @matchesLiteralLoop, @identityMapEqualsUnweave, ...
           @markersWrittenInPlace, @rejectsBadCallsAndWritesNothing};
end

function [data, markers] = exampleInputs()
  data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
  markers = zeros(6, 1);
  markers([2 4]) = [2 3];
end

function workedExample()
  requirePlugin('unweaveMapped');
  [data, markers] = exampleInputs();
  out = unweaveMapped(data, markers, 3, 4, [1 2], [3 1 2]);
  expectBits(out, [2 0 1 11 12 10; 4 5 3 14 15 13], 'output');
  expectBits(markers, [-1; 0; 0; 0; 0; 0], 'markers');
end

function edgeCases()
  requirePlugin('unweaveMapped');
  [data, markers] = exampleInputs();
  out = unweaveMapped(data, markers, 3, 4, [1 2], [1 1 3]);
  expectBits(out, [2 0 0 11 0 12; 4 0 5 14 0 15], 'map (1, 1, 3)');
  expectBits(markers, [-1; 0; 0; 0; 0; 0], 'markers with map (1, 1, 3)');
  [data, markers] = exampleInputs();
  out = unweaveMapped(data, markers, 3, 4, [1 2], [0.5 2.9 3.5]);
  expectBits(out, [1 2 0 10 11 12; 3 4 5 13 14 15], 'map (0.5, 2.9, 3.5)');
  % No level selects a column: the map is not read and may be empty; the
  % markers still lose the weights of levels 1 and 2.
  m = [0; 1; 0; 1] * 1;
  out = unweaveMapped((0:3)', m, 2, 8, 2.5, []);
  expectBits(out, zeros(2, 2), 'no column selected');
  expectBits(m, [-6; 1; -6; 1], 'markers when no column is selected');
end

function matchesLiteralLoop()
  requirePlugin('unweaveMapped');
  rand('state', 47);
  for trial = 1:60
    [data, markers, B, W, levels, map] = randomUnweaveCall(true);
    [expectedOut, expectedMarkers] = literalUnweave(data, markers * 1, B, W, levels, map);
    out = unweaveMapped(data, markers, B, W, levels, map);
    expectBits(out, expectedOut, sprintf('trial %d output', trial));
    expectBits(markers, expectedMarkers, sprintf('trial %d markers', trial));
  end
end

function identityMapEqualsUnweave()
  requirePlugin('unweaveMapped', 'unweave');
  rand('state', 53);
  for trial = 1:30
    [data, markers, B, W, levels] = randomUnweaveCall(false);
    other = markers * 1;
    out = unweaveMapped(data, markers, B, W, levels, 1:B);
    expected = unweave(data, other, B, W, levels);
    expectBits(out, expected, sprintf('trial %d output', trial));
    expectBits(markers, other, sprintf('trial %d markers', trial));
  end
end

function markersWrittenInPlace()
  requirePlugin('unweaveMapped');
  [data, markers] = exampleInputs();
  shared = markers;
  map = 1:3;                                     % a range is fine for a read-only input
  unweaveMapped(data, markers, 3, 4, [1 2], map);
  expectBits(shared, [-1; 0; 0; 0; 0; 0], 'shared copy of the markers');
  range = 0:5;
  unweaveMapped((10:15)', range, 3, 4, 1, [1 2 3]);
  expectBits(range, 0:5, 'range markers (a copy was written)');
end

function rejectsBadCallsAndWritesNothing()
  requirePlugin('unweaveMapped');
  [data, markers] = exampleInputs();
  map = [3 1 2];
  base = {data, markers, 3, 4, [1 2], map};
  % {input to replace, value, identifier}
  cases = {
    7, [],                 'unweaveMapped:inputCount'      % only five inputs
    6, int32(map),         'unweaveMapped:inputClass'
    2, complex(markers),   'unweaveMapped:inputClass'
    3, [],                 'unweaveMapped:parameterLength'
    3, 2.5,                'unweaveMapped:frameLength'
    1, [data; 6 16],       'unweaveMapped:rowCount'
    2, markers(1:5),       'unweaveMapped:markerLength'
    5, [0 1 2],            'unweaveMapped:dataColumns'
    5, [2^31 1],           'unweaveMapped:levelValue'
    3, 2^31,               'unweaveMapped:outputSize'
    6, [3 1],              'unweaveMapped:mapLength'
    6, [3 0 2],            'unweaveMapped:mapValue'
    6, [3 1 4],            'unweaveMapped:mapValue'
    6, [3 NaN 2],          'unweaveMapped:mapValue'
  };
  expectRejectedCases(@unweaveMapped, base, cases);
  expectRejected(@unweaveMapped, {data, markers, 3, markers, [1 2], map}, 'unweaveMapped:sharedStorage', ...
                 'weight inside markers');
  valid = [3; 1; 2; 3; 0; 0];                    % its first three elements are a valid map
  expectRejected(@unweaveMapped, {data, valid, 3, 4, [1 2], valid}, 'unweaveMapped:sharedStorage', ...
                 'map inside markers');
  expectBits(markers, [0; 2; 0; 3; 0; 0], 'markers after the refused calls');
end
