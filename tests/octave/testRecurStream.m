function tests = testRecurStream()
% recurStream in Octave: the help example, block by block against one call,
% a literal loop on random inputs, edge cases, histories written in place,
% copies, rejections.
  tests = {@helpExample, @blockByBlockEqualsOneCall, @matchesLiteralLoop, @edgeCases, ...
           @historiesWrittenInPlace, @compactHistoriesArriveAsCopies, @rejectsBadCallsAndWritesNothing};
end

function helpExample()
  requirePlugin('recurStream');
  b = [0.2 0.3 0.2];  a = [1 -0.5 0.1];
  x = sin((1:100)' / 5);
  yh = zeros(2, 1);  xh = zeros(2, 1);
  y1 = recurStream(b, a, x(1:40), yh, xh);
  y2 = recurStream(b, a, x(41:100), yh, xh);
  expectBits([y1; y2], recurStream(b, a, x, zeros(2, 1), zeros(2, 1)), 'two blocks');
  expectBits(xh, x([100; 99]), 'input history');
  expectBits(yh, y2([60; 59]), 'output history');
  % Octave's own filter computes the same difference equation in another
  % order, so it agrees to rounding, not bit for bit.
  expectTrue(max(abs([y1; y2] - filter(b, a, x))) < 1e-12, 'differs from filter(b, a, x)');
end

function blockByBlockEqualsOneCall()
  requirePlugin('recurStream');
  rand('state', 7);
  b = [0.1 -0.2 0.3 0.05];  a = [1.5 -0.4 0.2 -0.1];     % a0 ~= 1: the division is taken
  x = rand(300, 3) - 0.5;
  whole = recurStream(b, a, x, zeros(3, 3), zeros(3, 3));
  for trial = 1:5
    yh = zeros(3, 3);  xh = zeros(3, 3);
    y = zeros(0, 3);
    first = 1;
    while first <= rows(x)
      len = min(randi([0 7]), rows(x) - first + 1);      % blocks of 0 to 7 samples, many shorter than N
      y = [y; recurStream(b, a, x(first:first + len - 1, :), yh, xh)];
      first = first + len;
    end
    expectBits(y, whole, sprintf('split %d', trial));
  end
end

function matchesLiteralLoop()
  requirePlugin('recurStream');
  rand('state', 11);
  for trial = 1:40
    N = randi(4);  R = randi([0 25]);  C = randi([0 3]);
    b = rand(1, N + 1) - 0.5;
    a = [1 + (rand < 0.5) * rand, 0.5 * (rand(1, N) - 0.5)];
    x = rand(R, C) - 0.5;
    yh = rand(N, C) - 0.5;  xh = rand(N, C) - 0.5;
    [ey, eyh, exh] = literalRecur(b, a, x, yh * 1, xh * 1);
    y = recurStream(b, a, x, yh, xh);
    expectBits(y, ey, sprintf('trial %d output', trial));
    expectBits(yh, eyh, sprintf('trial %d output history', trial));
    expectBits(xh, exh, sprintf('trial %d input history', trial));
  end
  % One matrix as both histories: the literal read/write order decides.
  for trial = 1:10
    N = randi(3);  C = randi(2);
    b = rand(1, N + 1);  a = [1, 0.3 * rand(1, N)];
    x = rand(randi(12), C);
    h = rand(N, C);
    [ey, eh] = literalRecur(b, a, x, h * 1, h * 1, true);
    y = recurStream(b, a, x, h, h);
    expectBits(y, ey, sprintf('shared histories %d output', trial));
    expectBits(h, eh, sprintf('shared histories %d history', trial));
  end
end

function edgeCases()
  requirePlugin('recurStream');
  % N = 1, (1, 0) / (1, 0): the output is the input; both histories end
  % with each channel's last sample.
  x = [1 -2; 3 4; -5 6];
  yh = zeros(1, 2);  xh = zeros(1, 2);
  y = recurStream([1 0], [1 0], x, yh, xh);
  expectBits(y, x, 'identity filter');
  expectBits(yh, [-5 6], 'output history');
  expectBits(xh, [-5 6], 'input history');
  % Empty blocks leave the histories alone.
  yh = [1; 2];  yh = yh * 1;  xh = [3; 4] * 1;
  expectBits(recurStream([1 2 3], [1 2 3], zeros(0, 1), yh, xh), zeros(0, 1), 'R = 0');
  expectBits(recurStream([1 2 3], [1 2 3], zeros(5, 0), yh, xh), zeros(5, 0), 'C = 0');
  expectBits([yh xh], [1 3; 2 4], 'histories after empty blocks');
  % a0 NaN: every output NaN, and the output history fills with NaN.
  yh = zeros(2, 1);  xh = zeros(2, 1);
  y = recurStream([1 0 0], [NaN 0 0], [1; 2; 3], yh, xh);
  expectTrue(all(isnan(y)) && all(isnan(yh)), 'a0 = NaN');
  % a0 = 0: infinite outputs, NaN where the sum is 0 (three channels, one
  % sample each, so no channel carries an infinity into its next step).
  y = recurStream([1 0], [0 0], [2 -3 0], zeros(1, 3), zeros(1, 3));
  expectTrue(isequal(y(1:2), [Inf -Inf]) && isnan(y(3)), 'a0 = 0');
  % Once a channel's output history holds an infinity, its outputs stay non-finite.
  y = recurStream([1 0], [1 0.5], [1; 2; 3], Inf(1, 1), zeros(1, 1));
  expectTrue(all(~isfinite(y)), 'infinite output history');
  % Longer coefficient vectors, wider and longer histories: extras ignored
  % and untouched; row and column coefficients alike.
  x = [1 2; 3 4; 5 6];
  yh = zeros(2, 3);  yh(:, 3) = 7;
  xh = zeros(7, 1);  xh(7) = 8;
  y = recurStream([0.5; 0.25; 0.125; 99], [1 0.5 0.25 99], x, yh, xh);
  expected = literalRecur([0.5 0.25 0.125], [1 0.5 0.25], x, zeros(2, 2), zeros(2, 2));
  expectBits(y, expected, 'extra coefficients');
  expectBits(yh(:, 3), [7; 7], 'extra output history column');
  expectBits(xh(5:7), [0; 0; 8], 'extra input history elements');
  % An input history given as one column of N*C elements.
  xhColumn = zeros(4, 1);  xhMatrix = zeros(2, 2);
  y1 = recurStream([1 2 3], [1 0.5 0.25], x, zeros(2, 2), xhColumn);
  y2 = recurStream([1 2 3], [1 0.5 0.25], x, zeros(2, 2), xhMatrix);
  expectBits(y1, y2, 'column input history');
  expectBits(xhColumn, xhMatrix(:), 'column input history contents');
end

function step(b, a, x, yh, xh)
  recurStream(b, a, x, yh, xh);                  % the histories share the caller's storage
end

function historiesWrittenInPlace()
  requirePlugin('recurStream');
  yh = zeros(2, 1);  xh = zeros(2, 1);
  yShared = yh;                                  % b = a: one storage
  yPrivate = yh * 1;
  step([1 0 0], [1 0 0], [5; 6; 7], yh, xh);     % written through a function's arguments
  expectBits(xh, [7; 6], 'caller''s input history');
  expectBits(yh, [7; 6], 'caller''s output history');
  expectBits(yShared, [7; 6], 'shared copy');
  expectBits(yPrivate, [0; 0], 'private copy');
end

function compactHistoriesArriveAsCopies()
  requirePlugin('recurStream');
  b = [1 1 1 1];  a = [1 0 0 0];
  % A range as the input history: the filter reads it, but its update is lost.
  range = 1:3;
  stored = zeros(1, 3);  stored(:) = 1:3;        % the same values, stored in full
  yr = recurStream(b, a, [10; 20], zeros(3, 1), range);
  yf = recurStream(b, a, [10; 20], zeros(3, 1), stored);
  expectBits(yr, yf, 'output with a range history');
  expectBits(yf, [16; 33], 'output');
  expectBits(stored, [20 10 1], 'full input history');
  expectBits(range, 1:3, 'range input history (a copy was written)');
  % A diagonal matrix as the output history: the same.
  e = eye(2);
  recurStream([1 0 0], [1 0 0], [3 4], e, zeros(2, 2));
  expectTrue(isdiag(e) && isequal(full(e), eye(2)), 'eye(2) was changed');
end

function rejectsBadCallsAndWritesNothing()
  requirePlugin('recurStream');
  yh = reshape(1:6, 2, 3) * 1;  xh = reshape(11:16, 2, 3) * 1;
  base = {[1 2 3], [1 0.5 0.25], ones(4, 3), yh, xh};
  % {input to replace, value, identifier}
  cases = {
    6, [],                 'recurStream:inputCount'        % only four inputs
    3, int32(ones(4, 3)),  'recurStream:inputClass'
    4, single(yh),         'recurStream:inputClass'
    1, complex([1 2 3]),   'recurStream:inputClass'
    5, sparse(xh),         'recurStream:inputClass'
    2, 'abc',              'recurStream:inputClass'
    4, zeros(0, 3),        'recurStream:order'
    1, [1 2],              'recurStream:coefficientLength'
    2, 1,                  'recurStream:coefficientLength'
    4, yh(:, 1:2),         'recurStream:historyShape'
    5, xh(1:5),            'recurStream:historyLength'
  };
  expectRejectedCases(@recurStream, base, cases);
  expectBits([yh xh], [reshape(1:6, 2, 3) reshape(11:16, 2, 3)], 'histories after the refused calls');
end
