function tests = testUnweave()
% unweave and unweaveMapped in Octave, from one table: every test runs on
% both plug-ins (unweaveMapped with the map its row names, else the identity
% map 1:B, which must give unweave's result), and the rows where the map moves
% columns run on unweaveMapped alone. Worked example, edge cases, a literal
% loop on random inputs, the marker array written in place, copies,
% rejections.
  tests = {@workedExample, @edgeCases, @matchesLiteralLoop, @identityMapEqualsUnweave, ...
           @markersWrittenInPlace, @rangeMarkersArriveAsACopy, @rejectsBadCallsAndWritesNothing};
end

% The two plug-ins: {function, name, takes a map}.
function v = variants()
  v = {@unweave, 'unweave', false; @unweaveMapped, 'unweaveMapped', true};
end

% The call of variant V (a row of variants()) with the five shared inputs and,
% for unweaveMapped, MAP (the identity map 1:B when MAP is 'identity').
function out = demultiplex(v, data, markers, B, W, levels, map)
  if ~v{3}
    out = v{1}(data, markers, B, W, levels);
    return;
  end
  if ischar(map)
    map = 1:B;
  end
  out = v{1}(data, markers, B, W, levels, map);
end

% Calls variant V and checks output 1 and the markers (written in place, so
% the caller's array too) bit for bit; WHAT names the case in a failure.
function expectDemultiplexed(v, data, markers, B, W, levels, map, expectedOut, expectedMarkers, what)
  out = demultiplex(v, data, markers, B, W, levels, map);
  expectBits(out, expectedOut, [what ' output']);
  expectBits(markers, expectedMarkers, [what ' markers']);
end

function [data, markers] = exampleInputs()
  data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
  markers = zeros(6, 1);
  markers([2 4]) = [2 3];
end

function workedExample()
  v = variants();
  expected = {[1 2 0 10 11 12; 3 4 5 13 14 15], [2 0 1 11 12 10; 4 5 3 14 15 13]};
  for k = 1:rows(v)
    requirePlugin(v{k, 2});
    [data, markers] = exampleInputs();
    out = demultiplex(v(k, :), data, markers, 3, 4, [1 2], [3 1 2]);
    expectBits(out, expected{k}, [v{k, 2} ' output']);
    expectBits(markers, [-1; 0; 0; 0; 0; 0], [v{k, 2} ' markers']);
    expectBits(data, [0 10; 1 11; 2 12; 3 13; 4 14; 5 15], [v{k, 2} ' data']);
  end
end

function edgeCases()
  [data, markers] = exampleInputs();
  % {data, markers, B, W, levels, map, expected output, expected markers,
  %  the map moves columns (unweaveMapped only)}
  cases = {
    (0:3)',   [0; 1; 0; 1],           2, 8,  2.5,   'identity', zeros(2, 2),            [-6; 1; -6; 1],        false
    (0:3)',   [0; 3; 3; 0],           2, 4,  2,     'identity', [1 0; 2 3],             [0; 0; 0; 0],          false
    (0:5)',   [0; 3; 2; 3; 0; 2],     3, 4,  1,     'identity', [2 0 1; 5 3 4],         [0; 3; 0; 3; 0; 0],    false
    (0:3)',   [0; 1; 0; 1],           2, -2, 1,     'identity', [0 1; 2 3],             [1; 1; 1; 1],          false
    (0:3)',   [5; 1; 0; 1],           2, NaN, 1,    'identity', [0 1; 2 3],             [NaN; 1; NaN; 1],      false
    (0:6)',   [0; 2; 0; 3; 0; 0; 9],  3, 4,  1,     'identity', [1 2 0; 3 4 5],         [0; 0; 0; 1; 0; 0; 9], false
    [0:3; 10:13]', [0; 1; 0; 1],      2, 4,  [1 1], 'identity', [0 0 10 11; 0 0 12 13], [-2; 1; -2; 1],        false
    [0:3; 10:13]', [0; 1; 0; 1],      2, 4,  [0 -1], 'identity', zeros(2, 4),           [0; 1; 0; 1],          false
    [0:3; 10:13]', [0; 1; 0; 1],      2, 4,  [NaN 0], 'identity', zeros(2, 4),          [0; 1; 0; 1],          false
    (0:3)',   [0; 1; 0; 1],           2, 4,  zeros(1, 0), 'identity', zeros(2, 0),      [0; 1; 0; 1],          false
    zeros(0, 2), zeros(0, 1),         3, 4,  [1 2], 'identity', zeros(0, 6),            zeros(0, 1),           false
    (0:3)',   [0; 1; 0; 1],           2, 2,  [1; 2], 'identity', [1 0; 3 2],            [0; 0; 0; 0],          false
    data,     markers,                3, 4,  [1 2], [0.5 2.9 3.5], [1 2 0 10 11 12; 3 4 5 13 14 15], [-1; 0; 0; 0; 0; 0], false
    % No level selects a column: the map is not read and may be empty.
    (0:3)',   [0; 1; 0; 1],           2, 8,  2.5,   [],         zeros(2, 2),            [-6; 1; -6; 1],        false
    data,     markers,                3, 4,  [1 2], [1 1 3],    [2 0 0 11 0 12; 4 0 5 14 0 15], [-1; 0; 0; 0; 0; 0], true
    data,     markers,                3, 4,  [1 2], [3 1 2],    [2 0 1 11 12 10; 4 5 3 14 15 13], [-1; 0; 0; 0; 0; 0], true
  };
  v = variants();
  for k = 1:rows(v)
    requirePlugin(v{k, 2});
    for c = 1:rows(cases)
      [data, markers, B, W, levels, map, expectedOut, expectedMarkers, mapMoves] = cases{c, :};
      if mapMoves && ~v{k, 3}
        continue;                                % unweave has no map to move its columns
      end
      markers = markers * 1;                     % a private array for each run
      expectDemultiplexed(v(k, :), data, markers, B, W, levels, map, expectedOut, expectedMarkers, ...
                          sprintf('%s case %d', v{k, 2}, c));
    end
  end
end

function matchesLiteralLoop()
  v = variants();
  seeds = [31 47];
  for k = 1:rows(v)
    requirePlugin(v{k, 2});
    rand('state', seeds(k)); randn('state', seeds(k));
    for trial = 1:60
      [data, markers, B, W, levels, map] = randomUnweaveCall(v{k, 3});
      [expectedOut, expectedMarkers] = literalUnweave(data, markers * 1, B, W, levels, map);
      expectDemultiplexed(v(k, :), data, markers, B, W, levels, map, expectedOut, expectedMarkers, ...
                          sprintf('%s trial %d', v{k, 2}, trial));
    end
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

function alignInFunction(v, data, markers)
  demultiplex(v, data, markers, 3, 4, [1 2], 1:3);  % a range is fine for a read-only input
end

function markersWrittenInPlace()
  v = variants();
  for k = 1:rows(v)
    requirePlugin(v{k, 2});
    [data, markers] = exampleInputs();
    shared = markers;                             % b = a: one storage
    saved = markers * 1;                          % a private copy
    alignInFunction(v(k, :), data, markers);      % written through a function's argument
    expectBits(markers, [-1; 0; 0; 0; 0; 0], [v{k, 2} ': caller''s markers']);
    expectBits(shared, [-1; 0; 0; 0; 0; 0], [v{k, 2} ': shared copy']);
    expectBits(saved, [0; 2; 0; 3; 0; 0], [v{k, 2} ': private copy']);
    % A second call works on what the first left: level 1 (w = 2) finds no
    % marker of 2 and keeps offset 0; level 2 (w = 1) neither.
    out = demultiplex(v(k, :), data, markers, 3, 4, [1 2], 'identity');
    expectBits(out, [0 1 2 10 11 12; 3 4 5 13 14 15], [v{k, 2} ': second call']);
    expectBits(markers, [-4; 0; 0; -3; 0; 0], [v{k, 2} ': markers after the second call']);
  end
end

function rangeMarkersArriveAsACopy()
  v = variants();
  for k = 1:rows(v)
    requirePlugin(v{k, 2});
    data = (10:15)';
    full = zeros(1, 6);
    full(:) = 0:5;                                % the same values, stored in full
    range = 0:5;                                  % a range: stored as base and increment
    outFull = demultiplex(v(k, :), data, full, 3, 4, 1, 'identity');
    outRange = demultiplex(v(k, :), data, range, 3, 4, 1, 'identity');
    expectBits(outRange, outFull, [v{k, 2} ': output from a range']);
    expectBits(full, [0 1 0 3 4 3], [v{k, 2} ': full markers']);
    expectBits(range, 0:5, [v{k, 2} ': range markers (the copy was written, not the range)']);
  end
end

function rejectsBadCallsAndWritesNothing()
  [data, markers] = exampleInputs();
  map = [3 1 2];
  % {input to replace, value, mnemonic}; input 0 stands for the call with the
  % plug-in's last input left out. mapOnly: the map's rows (unweaveMapped).
  shared = {
    0, [],                 'inputCount'
    1, int32(data),        'inputClass'
    2, single(markers),    'inputClass'
    3, complex(3, 0),      'inputClass'
    5, sparse([1 2]),      'inputClass'
    3, [],                 'parameterLength'
    4, zeros(0, 1),        'parameterLength'
    3, 0,                  'frameLength'
    3, 1.5,                'frameLength'
    3, NaN,                'frameLength'
    3, Inf,                'frameLength'
    1, [data; 6 16],       'rowCount'
    2, markers(1:5),       'markerLength'
    5, [1 2 3],            'dataColumns'
    5, [1 2^31],           'levelValue'
    3, 2^31,               'outputSize'
  };
  mapOnly = {
    6, int32(map),         'inputClass'
    6, [3 1],              'mapLength'
    6, [3 0 2],            'mapValue'
    6, [3 1 4],            'mapValue'
    6, [3 NaN 2],          'mapValue'
  };
  v = variants();
  for k = 1:rows(v)
    requirePlugin(v{k, 2});
    base = {data, markers, 3, 4, [1 2]};
    cases = shared;
    if v{k, 3}
      base{6} = map;
      cases = [shared; mapOnly];
    end
    cases(:, 3) = strcat([v{k, 2} ':'], cases(:, 3));
    lastOut = cellfun(@(r) r == 0, cases(:, 1));
    cases(lastOut, 1) = {numel(base) + 1};
    expectRejectedCases(v{k, 1}, base, cases);
    withMap = @(in) [in, repmat({map}, 1, double(v{k, 3}))];
    expectRejected(v{k, 1}, withMap({data, data, 3, 4, [1 2]}), [v{k, 2} ':sharedStorage'], 'markers are the data');
    expectRejected(v{k, 1}, withMap({data, markers, 3, markers, [1 2]}), [v{k, 2} ':sharedStorage'], ...
                   'weight inside markers');
    if v{k, 3}
      valid = [3; 1; 2; 3; 0; 0];                % its first three elements are a valid map
      expectRejected(v{k, 1}, {data, valid, 3, 4, [1 2], valid}, [v{k, 2} ':sharedStorage'], 'map inside markers');
    end
    expectBits(markers, [0; 2; 0; 3; 0; 0], [v{k, 2} ': markers after the refused calls']);
  end
end
