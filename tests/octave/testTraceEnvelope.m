function tests = testTraceEnvelope()
% traceEnvelope in Octave: worked example, edge cases, a literal loop on
% random inputs, in-place writes and copies, rejections.
  tests = {@workedExample, @edgeCases, @matchesLiteralLoop, @writesTheCallersVariable, ...
           @sharedCopySeesTheWrite, @compactFormsArriveAsCopies, @literalInFunctionBodyIsReused, ...
           @rejectsBadCallsAndWritesNothing};
end

function workedExample()
  requirePlugin('traceEnvelope');
  seg = zeros(4, 7);
  seg([1 3], :) = [50:56; 60:66];               % x fields: never touched
  traceEnvelope(seg, [1 1 5 5 7], [-2 6 14 30 2], 1, 0.5, 1);
  expectBits(seg(2, :), [0 2 4 6 8 5 2], 'y1');
  expectBits(seg(4, :), [4 7 10 13 16 9 2], 'y2');
  expectBits(seg([1 3], :), [50:56; 60:66], 'x fields');
end

function edgeCases()
  requirePlugin('traceEnvelope');
  % {rows, buffer columns, column list, samples, channel, {record (from 0), y1, y2}}
  cases = {
    4, 6, [3 3.5 4],       [1 5 2],       1,   {2, 5, 5; 3, 2, 2}
    4, 8, [5 5 3 3 7],     [1 2 3 4 5],   1,   {2, 3, 4; 3, 3.5, 4.25; 4, 4, 4.5; 5, 4.5, 4.75; 6, 5, 5}
    4, 5, [3 4 3],         [1 2 3],       1,   {2, 3, 3; 3, 2, 2}
    4, 4, [3.5 3.5 3.5],   [1 9 4],       1,   {2, 4, 4}
    4, 5, [2 2 3],         [1 4 2],       1,   {1, 1, 4; 2, 2, 2}
    6, 4, [1 2 4],         [1 2 3],       1,   {0, 1, 1; 1, 2, 2; 2, 2.5, 2.5; 3, 3, 3}
    8, 3, [1 2],           [4 6],         0.5, {0, 4, 4; 2, 6, 6}
    8, 3, [1 2],           [4 6],         1.9, {0, 4, 4; 2, 6, 6}
    8, 3, [1 3],           [4 6],         2,   {1, 4, 4; 3, 5, 5; 5, 6, 6}
    4, 3, [1 1 2],         [NaN 5 1],     1,   {0, NaN, NaN; 1, 1, 1}
    4, 3, [1 1 1],         [2 NaN 5],     1,   {0, 2, 5}
  };
  for c = 1:rows(cases)
    [r, k, cols, samples, channel, records] = cases{c, :};
    seg = reshape(1000 + (0:r*k-1), r, k);
    expected = seg * 1;
    for e = 1:rows(records)
      rec = records{e, 1};
      expected(4*rec + 2) = records{e, 2};
      expected(4*rec + 4) = records{e, 3};
    end
    traceEnvelope(seg, cols, samples, channel, 1, 0);
    expectBits(seg, expected, sprintf('case %d', c));
  end
  % No columns: nothing is written, even with empty gain and offset.
  seg = reshape(1000 + (0:11), 4, 3);
  traceEnvelope(seg, zeros(1, 0), zeros(1, 0), 1, [], []);
  expectBits(seg, reshape(1000 + (0:11), 4, 3), 'empty column list');
  % A column of several rows counts as one sample.
  seg = zeros(4, 6);
  traceEnvelope(seg, [2; 5; 5], [3; 1; 1], 1, 1, 0);
  expectBits(seg(:, [2 5]), [0 0; 3 0; 0 0; 3 0], 'column list given as a column');
end

% The envelope the plain way, step by step: the oracle for the plug-in.
function buf = literalEnvelope(buf, cols, samples, channel, gain, offset)
  K = fix(rows(buf) * 0.25);
  h = fix(channel - 1);
  n = columns(cols);
  if n <= 0
    return;
  end
  rec = @(c) (c - 1) * K + h;
  cur = 0; prev = 0; lo = 0; hi = 0;
  for i = 1:n
    col = cols(i);
    v = samples(i) * gain;
    v = v + offset;
    if i == 1
      cur = fix(col); prev = cur; lo = v; hi = v;
    end
    if ~(col == cur)
      buf = closeRun(buf, rec, cur, prev, lo, hi);
      prev = cur; cur = fix(col); lo = v; hi = v;
    end
    if lo > v, lo = v; end
    if v > hi, hi = v; end
  end
  buf = closeRun(buf, rec, cur, prev, lo, hi);
end

function buf = closeRun(buf, rec, cur, prev, lo, hi)
  buf(4*rec(cur) + 2) = lo;
  buf(4*rec(cur) + 4) = hi;
  for j = prev + 1:cur - 1
    t = (j - prev) / (cur - prev);
    w = 1 - t;
    buf(4*rec(j) + 2) = w * buf(4*rec(prev) + 2) + t * buf(4*rec(cur) + 2);
    buf(4*rec(j) + 4) = w * buf(4*rec(prev) + 4) + t * buf(4*rec(cur) + 4);
  end
end

function matchesLiteralLoop()
  requirePlugin('traceEnvelope');
  rand('state', 20261216);
  for trial = 1:40
    K = randi(3);
    r = 4 * K + (mod(trial, 3) == 0) * randi([0 3]);
    k = randi([2 30]);
    K = fix(r * 0.25);
    lastCol = fix(r * k / 4 / K);                  % last whole column for every channel
    channel = randi(K) + 0.5 * (rand < 0.5);
    n = randi([0 60]);
    cols = zeros(1, n);
    col = randi(lastCol);
    for i = 1:n
      p = rand;
      if p < 0.2
        col = randi(lastCol);
      elseif p < 0.3
        col = floor(col) + 0.25;
      elseif p < 0.5
        col = min(lastCol, floor(col) + randi(4));
      end
      cols(i) = col;
    end
    samples = 200 * rand(1, n) - 100;
    samples(rand(1, n) < 0.03) = NaN;
    gain = 4 * rand - 2; offset = 10 * rand - 5;
    seg = reshape(1000 + (0:r*k-1), r, k);
    expected = literalEnvelope(seg * 1, cols, samples, channel, gain, offset);
    traceEnvelope(seg, cols, samples, channel, gain, offset);
    expectBits(seg, expected, sprintf('trial %d', trial));
  end
end

function fillFromFunction(buffer)
  % The argument shares the caller's storage, so the caller sees the write.
  traceEnvelope(buffer, [1 2], [3 4], 1, 1, 0);
end

function writesTheCallersVariable()
  requirePlugin('traceEnvelope');
  seg = zeros(4, 3);                             % a local variable of this function
  traceEnvelope(seg, 3, 9, 1, 1, 0);
  expectBits(seg(:, 3), [0; 9; 0; 9], 'local variable');
  other = zeros(4, 3);
  fillFromFunction(other);
  expectBits(other, [0 0 0; 3 4 0; 0 0 0; 3 4 0], 'variable passed to a function');
  s.buffer = zeros(4, 2);
  traceEnvelope(s.buffer, 2, 5, 1, 1, 0);
  expectBits(s.buffer(:, 2), [0; 5; 0; 5], 'structure field');
end

function sharedCopySeesTheWrite()
  requirePlugin('traceEnvelope');
  a = zeros(4, 2);
  b = a;                                         % shares a's storage until one is assigned to
  private = a * 1;                               % storage of its own
  traceEnvelope(a, 1, 7, 1, 1, 0);
  expectBits(a(:, 1), [0; 7; 0; 7], 'a');
  expectBits(b(:, 1), [0; 7; 0; 7], 'b = a');
  expectBits(private, zeros(4, 2), 'a * 1');
  b(1) = -1;                                     % assigning unshares b
  traceEnvelope(a, 2, 8, 1, 1, 0);
  expectBits(b(:, 2), zeros(4, 1), 'b after it was assigned to');
end

function compactFormsArriveAsCopies()
  requirePlugin('traceEnvelope');
  % A diagonal matrix is stored compactly; the plug-in gets a full copy,
  % the call succeeds and the write is lost.
  e = eye(4);
  traceEnvelope(e, 1, 5, 1, 1, 0);
  expectTrue(isdiag(e) && isequal(full(e), eye(4)), 'eye(4) was changed');
  % The same values as a full matrix are written.
  f = full(eye(4));
  traceEnvelope(f, 1, 5, 1, 1, 0);
  expectBits(f(:, 1), [1; 5; 0; 5], 'full(eye(4))');
end

function before = literalBuffer(value)
  buf = [0; 0; 0; 0];                            % a literal: Octave keeps one array for it
  before = buf * 1;
  traceEnvelope(buf, 1, value, 1, 1, 0);
end

function literalInFunctionBodyIsReused()
  requirePlugin('traceEnvelope');
  literalBuffer(5);
  second = literalBuffer(7);
  expectBits(second, [0; 5; 0; 5], 'the literal holds the first call''s write');
end

function rejectsBadCallsAndWritesNothing()
  requirePlugin('traceEnvelope');
  buf = reshape(1000 + (0:39), 8, 5);
  base = {buf, [1 2 3], [1 2 3], 1, 1, 0};
  % {input to replace, value, identifier}
  cases = {
    7, [],                   'traceEnvelope:inputCount'     % only five inputs (see below)
    1, int32(buf),           'traceEnvelope:inputClass'
    1, single(buf),          'traceEnvelope:inputClass'
    3, complex([1 2 3], 1),  'traceEnvelope:inputClass'
    2, sparse([1 2 3]),      'traceEnvelope:inputClass'
    4, true,                 'traceEnvelope:inputClass'
    1, zeros(3, 5),          'traceEnvelope:bufferShape'
    4, 0,                    'traceEnvelope:channel'
    4, 3,                    'traceEnvelope:channel'
    4, NaN,                  'traceEnvelope:channel'
    4, [],                   'traceEnvelope:parameterLength'
    5, [],                   'traceEnvelope:parameterLength'
    6, zeros(1, 0),          'traceEnvelope:parameterLength'
    3, [1 2],                'traceEnvelope:listLength'
    2, [1 0 3],              'traceEnvelope:columnValue'
    2, [1 2 6],              'traceEnvelope:columnValue'
    2, [1 NaN 3],            'traceEnvelope:columnValue'
    2, [1 2 Inf],            'traceEnvelope:columnValue'
  };
  expectRejectedCases(@traceEnvelope, base, cases);
  % The same array as segment buffer and sample list.
  expectRejected(@traceEnvelope, {buf, [1 2 3], buf, 1, 1, 0}, 'traceEnvelope:sharedStorage');
  shared = buf;
  expectRejected(@traceEnvelope, {buf, [1 2 3], [1 2 3], 1, shared, 0}, 'traceEnvelope:sharedStorage');
  expectBits(buf, reshape(1000 + (0:39), 8, 5), 'buffer after the refused calls');
end
