function src = simulatedBoards(varargin)
% simulatedBoards  A stream source of simulated acquisition boards for streamScope.
%
%   SRC = simulatedBoards()
%   SRC = simulatedBoards('Channels', K, 'SampleRate', FS, 'BlockRate', BR, ...)
%
%   Simulates boards that each interleave B channels into frames of B
%   samples. Each board's commutator starts its frames at a slowly drifting
%   sub-channel, and a marker column beside the data is high (1.125) where
%   sub-channel 0 sits and low (0.25) elsewhere, so unweave and
%   unweaveMapped (with a marker weight of 2) find the frame starts. Odd
%   boards send their sub-channels in order; even boards are wired in
%   another order, which a position map puts back (unweaveMapped).
%
%   Channel h carries waveform mod(h-1, 16) + 1 of a bank of 16 (sines of
%   3, 10 and 40 cycles per span, a square wave, two chirps, an AM tone, a
%   drift, noise, pulses, clicks, steps, a saw, a 100-cycle sine and a
%   burst), shifted in time for channels above 16. The waveforms repeat
%   every Span samples. Channel 1 is a sine of amplitude 1 with 3 periods
%   per span: sin(2*pi*3*t/Span) at sample t (counted from 0). The noise
%   comes from a counter hash of (sample, seed), not from rand: the bank is
%   a function of Span alone, the caller's random generators are left as
%   they were, and the C++ demo computes the same bits.
%
%   Options (name/value pairs):
%     Channels    K, a multiple of BoardSize (default 16)
%     BoardSize   channels per board B (default 8 up to 16 channels, else 32)
%     SampleRate  samples per second per channel (default 30000)
%     BlockRate   blocks per second (default 30): R = SampleRate/BlockRate
%                 frames per block, rounded
%     Span        samples before the waveforms repeat (default SampleRate:
%                 one second)
%     Blocks      number of blocks before the source is exhausted
%                 (default Inf)
%
%   SRC is a source struct as streamScope takes it:
%     next        @(k) block k (k = 1, 2, ...): R*B rows, two columns per
%                 board (its interleaved samples, then its markers); empty
%                 after the last block. When R divides Span, the blocks of
%                 one span are made at the call (16 bytes per sample and
%                 channel of the span) and handed out in turn, so next
%                 costs nothing; the frames' phases then repeat every span
%                 as the waveforms do.
%     sampleRate  FS
%     boards      struct array, one per board: frameLength B, weight 2,
%                 map ([] for unweave, else the 1-by-B position map)
%     names       1-by-K cell of channel names
%     realTime    false: blocks are ready at once, so streamScope paces them
%     bank        16-by-Span waveform bank; channel h at sample t is
%                 bank(wave(h), mod(t + shift(h), Span) + 1)
%     wave, shift 1-by-K
%     blockFrames R
%
%   Example:
%     src = simulatedBoards('Channels', 64);
%     block = src.next(1);      % 1000-by-4: two boards of 32
%     streamScope(src);
%
%   Errors:
%     simulatedBoards:inputCount  options not in name/value pairs
%     simulatedBoards:option      unknown option name, or a value that is
%                                 not a whole number >= 1 (Channels,
%                                 BoardSize, Span, Blocks), or not a finite
%                                 positive number (SampleRate, BlockRate)
%     simulatedBoards:channels    Channels not a multiple of BoardSize
%
%   See also streamScope, recordingStream, unweave, unweaveMapped.

  opt = toolboxOptions('simulatedBoards', struct('Channels', 16, 'BoardSize', [], 'SampleRate', 30000, ...
                       'BlockRate', 30, 'Span', [], 'Blocks', Inf), varargin);
  whole = {'Channels', 'BoardSize', 'Span', 'Blocks'};
  for k = 1:numel(whole)
    v = opt.(whole{k});
    if ~isempty(v) && ~(isnumeric(v) && isreal(v) && isscalar(v) && v >= 1 && v == fix(v) && ...
                        (isfinite(v) || strcmp(whole{k}, 'Blocks')))
      error('simulatedBoards:option', '%s must be a whole number of at least 1', whole{k});
    end
  end
  for name = {'SampleRate', 'BlockRate'}
    v = opt.(name{1});
    if ~(isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v > 0)
      error('simulatedBoards:option', '%s must be a finite number above 0', name{1});
    end
  end
  K = double(opt.Channels);
  B = double(opt.BoardSize);
  if isempty(B)
    B = 8;
    if K > 16, B = 32; end
  end
  if mod(K, B) ~= 0
    error('simulatedBoards:channels', 'Channels (%d) must be a multiple of BoardSize (%d)', K, B);
  end
  fs = double(opt.SampleRate);
  R = max(1, round(fs / double(opt.BlockRate)));
  T = double(opt.Span);
  if isempty(T), T = max(1, round(fs)); end

  nb = K / B;
  h = 0:K-1;
  wave = mod(h, 16) + 1;
  shift = mod(floor(h / 16) * round(T / 7), T);
  boards = struct('frameLength', cell(1, nb), 'weight', 2, 'map', []);
  wiring = zeros(nb, B);
  for b = 1:nb
    boards(b).frameLength = B;
    if mod(b, 2) == 1
      wiring(b, :) = 0:B-1;
    else
      if B == 8
        wiring(b, :) = [3 0 6 1 7 4 2 5];
      else
        wiring(b, :) = mod(5 * (0:B-1) + 3, B);
      end
      boards(b).map = wiring(b, :) + 1;
    end
  end
  titles = {'SINE 3', 'SINE 10', 'SINE 40', 'SQUARE 4', 'CHIRP UP', 'CHIRP DN', 'AM 12/2', 'DRIFT', ...
            'NOISE', 'NOISE+10', 'PULSES', 'CLICKS', 'STEPS', 'SAW 6', 'SINE 100', 'BURST'};
  chNames = cell(1, K);
  for c = 1:K
    chNames{c} = sprintf('%s%d %s', char('A' + mod(floor((c - 1) / B), 26)), mod(c - 1, B) + 1, titles{wave(c)});
  end
  bank = boardWaveforms(T);

  src = struct('next', [], 'sampleRate', fs, 'boards', boards, 'names', {chNames}, 'realTime', false, ...
               'bank', bank, 'wave', wave, 'shift', shift, 'blockFrames', R);
  limit = double(opt.Blocks);
  if mod(T, R) == 0
    % The blocks of one span are made now and handed out in turn (the
    % waveforms repeat every span), so a scope on this source measures
    % the scope, not the simulator.
    made = cell(1, min(T / R, limit));
    for k = 1:numel(made)
      made{k} = boardBlock(k, bank, wave, shift, wiring, B, R, T, limit);
    end
    src.next = @(k) madeBlock(k, made, limit, 2 * nb);
  else
    src.next = @(k) boardBlock(k, bank, wave, shift, wiring, B, R, T, limit);
  end
end

function block = madeBlock(k, made, limit, columns)
  if k > limit
    block = zeros(0, columns);
  else
    block = made{mod(k - 1, numel(made)) + 1};
  end
end

function block = boardBlock(k, bank, wave, shift, wiring, B, R, T, limit)
  % Block k: frames (k-1)*R .. k*R-1 of every board, interleaved, each
  % frame rotated to its board's current phase; markers flag sub-channel 0.
  if k > limit
    block = zeros(0, 2 * size(wiring, 1));
    return;
  end
  g = (k - 1) * R + (0:R-1);
  nb = size(wiring, 1);
  K = nb * B;
  % Channel-by-frame samples: the bank's rows at each channel's shifted
  % instants, one slice per shift.
  S = zeros(K, R);
  shifts = unique(shift);
  for q = 1:numel(shifts)
    rows = find(shift == shifts(q));
    S(rows, :) = bank(wave(rows), mod(g + shifts(q), T) + 1);
  end
  block = zeros(R * B, 2 * nb);
  rows = repmat((0:B-1)', 1, R);
  frameBase = repmat(K * (0:R-1), B, 1);
  for b = 1:nb
    sub = mod(rows - repmat(boardPhase(b, g, B), B, 1), B);   % sub-channel in each row
    idx = wiring(b, sub + 1) + ((b - 1) * B + 1);             % channel sent in each row
    block(:, 2 * b - 1) = S(reshape(idx, B * R, 1) + frameBase(:));
    block(:, 2 * b) = 0.25 + 0.875 * (sub(:) == 0);
  end
end

function p = boardPhase(b, g, B)
  % Position of sub-channel 0 in frame g: odd boards step forward by one
  % every 173 frames, even boards backward every 241 (for two boards of 8,
  % the demo's boards A and B: demo/scopePipeline.cpp holds these constants
  % and board B's wiring too, and tests/octave/demoCompare.m checks that
  % both give the same stream).
  if mod(b, 2) == 1
    p = mod(2 + floor(g / 173) * 1, B);
  else
    p = mod(5 + floor(g / 241) * (B - 1), B);
  end
end

function S = boardWaveforms(T)
  % The 16 waveforms over one span of T samples (the demo's channels). Each
  % value is a function of (t, T) alone, the noise included (a counter hash,
  % hashUniform), and each formula is the one the C++ demo's sourceSample
  % evaluates, operation for operation and in the same order (u .* u, not
  % u.^2, which goes through pow), so the two give the same bits. No random
  % generator is touched.
  t = zeros(1, T);
  t(:) = 0:T-1;                 % a full row: no range arithmetic
  u = t / T;
  tau = 2 * pi;
  S = zeros(16, T);
  S(1, :) = sin(tau * 3 * u);
  S(2, :) = sin(tau * 10 * u);
  S(3, :) = 0.8 * sin(tau * 40 * u);
  S(4, :) = 0.7 * (2 * (sin(tau * 4 * u) >= 0) - 1);
  S(5, :) = sin(tau * (u + 29.5 * u .* u));                 % 1 -> 60 cycles per span
  S(6, :) = sin(tau * (60 * u - 29.5 * u .* u));            % 60 -> 1
  S(7, :) = (0.5 + 0.5 * sin(tau * 2 * u)) .* sin(tau * 12 * u);
  S(8, :) = 0.45 * sin(tau * 10 * u) + 1.1 * (u - 0.5);
  S(9, :) = wandering(t, T, 5489);
  S(10, :) = 0.35 * wandering(t, T, 5491) + 0.6 * sin(tau * 10 * u);
  period = max(1, floor(T / 8)); width = max(1, floor(T / 80));
  S(11, :) = 0.9 * (mod(t, period) < width);                % pulses, 8 per span
  period = max(2, floor(T / 10));
  S(12, :) = (mod(t, period) == floor(period / 2)) .* (1 - 2 * mod(floor(t / period), 2));   % clicks
  S(13, :) = 0.5 * (2 * mod(floor(5 * u), 2) - 1);
  S(14, :) = 0.8 * (2 * (6 * u - floor(6 * u)) - 1);
  S(15, :) = 0.8 * sin(tau * 100 * u);
  z = (u - 0.5) / 0.08;
  S(16, :) = exp(-(z .* z)) .* sin(tau * 10 * u);
end

function v = wandering(t, T, seed)
  % Smooth wander through knots every T/60 samples (uniform in -1..1 from
  % hashUniform(SEED, k), joined by cosine steps), plus white noise
  % (hashUniform(SEED + 1, t)).
  spacing = max(1, T / 60);
  pos = t / spacing;
  k = floor(pos);
  f = pos - k;
  s = 0.5 - 0.5 * cos(f * pi);
  knots = 2 * hashUniform(seed, 0:k(end) + 1) - 1;
  a = knots(k + 1);
  b = knots(k + 2);
  v = 0.75 * (a + (b - a) .* s) + 0.2 * (2 * hashUniform(seed + 1, t) - 1);
end

function u = hashUniform(seed, n)
  % Uniform in [0, 1): lowbias32(bitxor(lowbias32(SEED), N)) / 2^32 for
  % whole numbers N below 2^32, the same bits as the C++ demo's uint32_t
  % arithmetic. The integers are held in doubles, where every step below is
  % exact (Octave's uint32 arithmetic saturates instead of wrapping).
  u = lowbias32(xorShift(lowbias32(seed), n, 0)) / 4294967296;
end

function x = lowbias32(x)
  % A 32-bit integer finaliser (xor-shift, multiply, xor-shift, multiply,
  % xor-shift) on doubles holding whole numbers below 2^32.
  x = xorShift(x, x, 16);
  x = times32(x, 2146121005);     % 0x7feb352d
  x = xorShift(x, x, 15);
  x = times32(x, 2221713035);     % 0x846ca68b
  x = xorShift(x, x, 16);
end

function z = xorShift(x, y, n)
  % bitxor(x, floor(y / 2^n)) for whole numbers below 2^32. The shift is an
  % exact division by a power of two; the exclusive or is taken on uint32
  % copies (bit operations never saturate), many times faster than bitxor
  % on doubles.
  z = double(bitxor(uint32(x), uint32(floor(y / 2^n))));
end

function p = times32(x, c)
  % x * c modulo 2^32 from 16-bit halves, so that no product or sum reaches
  % 2^53 and every step is exact in doubles.
  xl = mod(x, 65536);
  xh = (x - xl) / 65536;
  cl = mod(c, 65536);
  ch = (c - cl) / 65536;
  p = mod(xl * cl + mod(xh * cl + xl * ch, 65536) * 65536, 4294967296);
end

%!test
%! src = simulatedBoards('Channels', 16, 'SampleRate', 1000, 'BlockRate', 4, 'Blocks', 3);
%! assert([src.blockFrames numel(src.boards) src.boards.frameLength], [250 2 8 8]);
%! assert(isempty(src.boards(1).map) && isequal(src.boards(2).map, [4 1 7 2 8 5 3 6]));
%! block = src.next(2);
%! assert(size(block), [2000 4]);
%! assert(isempty(src.next(4)));
%! % Every frame carries each channel once, at the value of its waveform.
%! t = 250 + (0:249);
%! for b = 1:2
%!   d = reshape(block(:, 2*b - 1), 8, 250);  m = reshape(block(:, 2*b), 8, 250);
%!   assert(all(sum(m >= 1) == 1) && all(m(:) == 1.125 | m(:) == 0.25));
%!   for c = 1:8
%!     h = 8 * (b - 1) + c;
%!     want = src.bank(h, t + 1);
%!     assert(all(sum(d == repmat(want, 8, 1)) >= 1));
%!   end
%! end
%! assert(src.bank(1, 1:4), sin(2*pi*3*(0:3)/1000));
%!test
%! % The caller's random streams go on where they were, and the bank does
%! % not depend on them.
%! rand('state', 7); randn('state', 8); before = {rand('state'), randn('state')};
%! a = simulatedBoards('Channels', 8, 'BoardSize', 8, 'Span', 600);
%! assert({rand('state'), randn('state')}, before);
%! rand('state', 1); randn('state', 2);
%! b = simulatedBoards('Channels', 8, 'BoardSize', 8, 'Span', 600);
%! assert(isequal(a.bank, b.bank));
%!test
%! % The noise rows: hashed knots and white noise, within +-0.95 (B1) and
%! % 0.35*0.95 + 0.6 (B2); first values as the C++ demo computes them.
%! src = simulatedBoards('Span', 1000);
%! assert(all(abs(src.bank(9, :)) <= 0.95) && all(abs(src.bank(10, :)) <= 0.35 * 0.95 + 0.6));
%! assert(std(src.bank(9, :)) > 0.2);
%! assert(sprintf('%.17g ', src.bank(9:10, 1)), '-0.63154668540228154 0.10379665283835493 ');
%!test
%! assert(exist('unweave') == 3 && exist('unweaveMapped') == 3, ...
%!        'the unweave and unweaveMapped plug-ins are not on the path (build them with make octave)');
%! % Block 13 of a source whose span is 10 blocks: a made block handed out
%! % again, at its waveforms' values.
%! src = simulatedBoards('Channels', 64, 'SampleRate', 2000, 'BlockRate', 10);
%! block = src.next(13);
%! t = 2400 + (0:199);
%! for b = 1:2
%!   markers = block(:, 2*b);
%!   if isempty(src.boards(b).map)
%!     x = unweave(block(:, 2*b - 1), markers, 32, 2, 1);
%!   else
%!     x = unweaveMapped(block(:, 2*b - 1), markers, 32, 2, 1, src.boards(b).map);
%!   end
%!   h = 32 * (b - 1) + (1:32);
%!   idx = src.wave(h)' + 16 * mod(repmat(t, 32, 1) + repmat(src.shift(h)', 1, 200), 2000);
%!   assert(x, src.bank(idx)');
%!   assert(all(markers < 1));
%! end
%!error id=simulatedBoards:channels simulatedBoards('Channels', 20)
%!error id=simulatedBoards:option simulatedBoards('Channels', 0)
%!error id=simulatedBoards:option simulatedBoards('SampleRate', -1)
%!error id=simulatedBoards:option simulatedBoards('Chanels', 8)
%!error id=simulatedBoards:inputCount simulatedBoards('Channels')
%!error id=simulatedBoards:option simulatedBoards(3, 8)
