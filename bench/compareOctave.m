% compareOctave: times each plug-in against what a script would do instead,
% and against a do-nothing floor plug-in with the same inputs and output
% (bench/floorPlugin.cpp: creates the output and copies into it, or reads
% both inputs), on the same data in one octave-cli process, and prints a
% Markdown table of ratios (median of several runs).
%
%   octave-cli --no-gui --eval "pluginDir='build/octave'; floorDir='build/bench-octave'; run('bench/compareOctave.m')"
%
% Large fresh allocations cost page faults here (tens of ns per element), so
% the streaming rows time blocks of the size a display uses, as scripts do.

if ~exist('pluginDir', 'var')
  pluginDir = fullfile(pwd, 'build', 'octave');
end
addpath(pluginDir);
if ~exist('floorDir', 'var')
  floorDir = fullfile(pwd, 'build', 'bench-octave');
end
haveFloor = exist(fullfile(floorDir, 'floorRecurStream.mex'), 'file') > 0;
if haveFloor
  addpath(floorDir);
end
if ~exist('runs', 'var')
  runs = 7;
end

function t = medianTime(f, runs)
  t = zeros(1, runs);
  for r = 1:runs
    tic; f(); t(r) = toc;
  end
  t = median(t);
end

% Times a plug-in call and its floor plug-in's call alternately: each round
% times reps calls of one and then reps of the other, the order swapped
% every round, after warming both. Both thus meet the same state of
% Octave's memory (freed blocks reused or fresh pages), which a block of
% runs of one followed by a block of the other does not guarantee. prep,
% when not empty, makes each call's input outside the timing (for plug-ins
% that change an input in place), and each call's output is assigned; the
% output of the call before is freed first, so that every call of either
% meets the memory that the last one gave back; and each timed call follows
% an untimed call of the same plug-in, as in a stream of blocks, so that
% neither is timed on the caches the other one left. The times are this
% process's processor time (cputime, microseconds), not the clock's: on a
% shared machine a call may wait for a processor for many milliseconds,
% which says nothing about either plug-in. Returns the median time per
% call of each and the ratio of each round's pair.
function t = timeCalls(f, reps, prep)
  t = 0;
  if isempty(prep)
    t0 = cputime;
    for k = 1:reps
      f();
    end
    t = cputime - t0;
  else
    in = prep();
    out = f(in);  % untimed: the timed calls follow a call of their own
    for k = 1:reps
      in = prep();
      out = [];   % the last output is freed before the call, for plug-in and floor alike
      t0 = cputime; out = f(in); t = t + (cputime - t0);
    end
  end
  t = t / reps;
end
function [tA, tB, ratios] = pairedTimes(fA, fB, rounds, reps, prep)
  for w = 1:3
    timeCalls(fA, 1, prep); timeCalls(fB, 1, prep);
  end
  a = zeros(1, rounds); b = zeros(1, rounds);
  for r = 1:rounds
    if mod(r, 2)
      a(r) = timeCalls(fA, reps, prep); b(r) = timeCalls(fB, reps, prep);
    else
      b(r) = timeCalls(fB, reps, prep); a(r) = timeCalls(fA, reps, prep);
    end
  end
  tA = median(a); tB = median(b); ratios = a ./ b;
end
% The middle half of a set of ratios, as "q1-q3".
function s = spread(ratios)
  q = sort(ratios);
  s = sprintf('%.2f-%.2f', q(max(1, round(0.25 * numel(q)))), q(max(1, round(0.75 * numel(q)))));
end

rows = {};
function rows = addRow(rows, what, tPlugin, tOther, otherName, tCopy, tFloor, ratio, ratioSpread)
  if nargin < 8
    ratio = tPlugin / tFloor;
    ratioSpread = '';
  end
  rows(end+1, :) = {what, tPlugin, tOther, otherName, tCopy, tFloor, ratio, ratioSpread};
end

%% recurStream: 64 channels x 65536 samples, N = 4, streamed in blocks of 1024.
[bz, az] = deal([0.0200833655642112, 0, -0.0401667311284225, 0, 0.0200833655642112], ...
                [1, -3.54237008443, 4.79213016932, -2.94982431818, 0.700896781188]);
C = 64; R = 65536; L = 1024; N = 4;
x = randn(R, C);
blocks = cell(1, R / L);
for k = 1:numel(blocks)
  blocks{k} = x((k-1)*L+1:k*L, :);
end
function streamPlugin(b, a, blocks, N, C)
  yh = zeros(N, C); xh = zeros(N, C);
  for k = 1:numel(blocks)
    y = recurStream(b, a, blocks{k}, yh, xh);
  end
end
function streamFilter(b, a, blocks, N, C)
  z = zeros(N, C);
  for k = 1:numel(blocks)
    [y, z] = filter(b, a, blocks{k}, z);
  end
end
function streamFloor(b, a, blocks, N, C)
  yh = zeros(N, C); xh = zeros(N, C);
  for k = 1:numel(blocks)
    y = floorRecurStream(b, a, blocks{k}, yh, xh);
  end
end
function streamCopy(blocks)
  for k = 1:numel(blocks)
    y = blocks{k} + 0;
  end
end
tP = medianTime(@() streamPlugin(bz, az, blocks, N, C), runs);
tF = medianTime(@() streamFilter(bz, az, blocks, N, C), runs);
tC = medianTime(@() streamCopy(blocks), runs);
tN = NaN; ratio = NaN; ratioSpread = '';
if haveFloor
  % One stream of 64 blocks per timing, plug-in and floor alternating.
  [tP, tN, ratios] = pairedTimes(@() streamPlugin(bz, az, blocks, N, C), ...
                                 @() streamFloor(bz, az, blocks, N, C), 3 * runs + 1, 1, []);
  ratio = median(ratios); ratioSpread = spread(ratios);
end
rows = addRow(rows, 'recurStream, 64 ch x 65536, N=4, blocks of 1024', tP, tF, 'filter(b,a,x,zi)', tC, tN, ...
              ratio, ratioSpread);

tP = medianTime(@() recurStream(bz, az, x, zeros(N, C), zeros(N, C)), 3);
tF = medianTime(@() filter(bz, az, x, zeros(N, C)), 3);
tC = medianTime(@() x + 0, 3);
tN = NaN;
if haveFloor
  tN = medianTime(@() floorRecurStream(bz, az, x, zeros(N, C), zeros(N, C)), 3);
end
rows = addRow(rows, 'recurStream, 64 ch x 65536, N=4, whole block (allocation-bound)', tP, tF, 'filter(b,a,x,zi)', tC, tN);

%% traceEnvelope: 65536 samples over 1000 columns per call.
n = 65536; W = 1000;
cols = 1 + floor((0:n-1) * W / n);
v = sin((0:n-1) * 1e-3) + 0.1 * randn(1, n);
seg = zeros(4, W);
function repeatCall(f, reps)
  for r = 1:reps
    f();
  end
end
function envelopeScript(cols, v, W)
  lo = accumarray(cols(:), v(:), [W 1], @min, NaN);
  hi = accumarray(cols(:), v(:), [W 1], @max, NaN);
  have = find(~isnan(lo));
  if numel(have) < W
    lo = interp1(have, lo(have), (1:W)');
    hi = interp1(have, hi(have), (1:W)');
  end
end
tP = medianTime(@() traceEnvelope(seg, cols, v, 1, 1, 0), runs);
tF = medianTime(@() envelopeScript(cols, v, W), runs);
tC = medianTime(@() v + 0, runs);
tN = NaN; ratio = NaN; ratioSpread = '';
if haveFloor
  % Twenty calls per timing: one call takes tens of microseconds.
  [tP, tN, ratios] = pairedTimes(@() traceEnvelope(seg, cols, v, 1, 1, 0), ...
                                 @() floorTraceEnvelope(seg, cols, v, 1, 1, 0), 10 * runs + 1, 20, []);
  ratio = median(ratios); ratioSpread = spread(ratios);
end
rows = addRow(rows, 'traceEnvelope, 65536 samples over 1000 columns', tP, tF, 'accumarray min+max, interp1', tC, tN, ...
              ratio, ratioSpread);

%% unweave: 16 columns x 4096 frames of 8, levels 1..16.
B = 8; F = 4096; Q = 16; Wt = 2^20;
data = randn(B * F, Q);
levels = 1:Q;
m0 = zeros(B * F, 1);
phase = mod(floor((0:F-1) / 512), B);        % frame phase drifts now and then
m0((0:F-1)' * B + phase' + 1) = 2 * Wt;
function out = unweaveScript(data, markers, B, W, levels)
  % The same alignment, written as a script loop over levels and frames.
  M = size(data, 1); R = floor(M / B); n = numel(levels);
  out = zeros(R, n * B);
  L = max([0, floor(levels(levels > 0))]);
  w = W;
  for e = 1:L
    w = w * 0.5;
    g = find(levels == e, 1, 'last');
    f = 0;
    for k = 0:R-1
      s = k * B;
      if w > markers(s + f + 1)
        hit = find(markers(s+1:s+B) >= w, 1, 'last');
        if ~isempty(hit), f = hit - 1; end
      end
      if ~isempty(g)
        out(k+1, (g-1)*B + (1:B)) = data(s + 1 + mod(f + (0:B-1), B), g);
      end
      markers(s + f + 1) = markers(s + f + 1) - w;
    end
  end
end
t = NaN(3, runs);
for r = 1:runs
  m = m0 + 0; tic; o1 = unweave(data, m, B, Wt, levels); t(1, r) = toc;
  m = m0 + 0; tic; o2 = unweaveScript(data, m, B, Wt, levels); t(2, r) = toc;
  tic; y = data + 0; t(3, r) = toc;
end
if ~isequal(o1, o2)
  error('compareOctave:mismatch', 'unweave and the script loop disagree');
end
t = median(t, 2);
tN = NaN; ratio = NaN; ratioSpread = '';
if haveFloor
  % One call per timing, each on a fresh copy of the markers (unweave
  % subtracts from them in place), plug-in and floor alternating.
  [t(1), tN, ratios] = pairedTimes(@(m) unweave(data, m, B, Wt, levels), ...
                                   @(m) floorUnweave(data, m, B, Wt, levels), 6 * runs + 1, 1, @() m0 + 0);
  ratio = median(ratios); ratioSpread = spread(ratios);
end
rows = addRow(rows, 'unweave, 16 columns x 4096 frames of 8', t(1), t(2), 'script loop over frames', t(3), tN, ...
              ratio, ratioSpread);

%% Scaling: time per sample should stay flat from 1e3 to 1e7 samples.
scaling = {};
for total = [1e3 1e4 1e5 1e6 1e7]
  xs = randn(total, 1);
  reps = max(3, min(50, round(1e6 / total)));
  tR = medianTime(@() recurStream(bz, az, xs, zeros(N, 1), zeros(N, 1)), reps);
  cs = 1 + floor((0:total-1) * W / total);
  tT = medianTime(@() traceEnvelope(seg, cs, xs, 1, 1, 0), reps);
  scaling(end+1, :) = {total, tR, tT};
end

%% Report.
cpu = 'unknown processor';
fid = fopen('/proc/cpuinfo');
if fid > 0
  while true
    line = fgetl(fid);
    if ~ischar(line), break; end
    if strncmp(line, 'model name', 10)
      cpu = strtrim(line(strfind(line, ':')+1:end));
      break;
    end
  end
  fclose(fid);
end
printf('Processor: %s; Octave %s\n\n', cpu, version());
printf('| case | plug-in | alternative | alternative / plug-in | y = x + 0 | plug-in / (x + 0) | floor plug-in | plug-in / floor | middle half of paired rounds |\n');
printf('|---|---|---|---|---|---|---|---|---|\n');
for i = 1:size(rows, 1)
  printf('| %s | %.3g ms | %s: %.3g ms | **%.1fx** | %.3g ms | %.2fx | %.3g ms | **%.2fx** | %s |\n', rows{i, 1}, ...
         1e3 * rows{i, 2}, rows{i, 4}, 1e3 * rows{i, 3}, rows{i, 3} / rows{i, 2}, 1e3 * rows{i, 5}, ...
         rows{i, 2} / rows{i, 5}, 1e3 * rows{i, 6}, rows{i, 7}, rows{i, 8});
end
if ~haveFloor
  printf('\n(floor plug-ins not found in %s: build them with tools/run-bench.sh)\n', floorDir);
end
printf(['\nplug-in / floor: rows with a spread time the plug-in and the floor alternately in processor time, round by round ' ...
        '(recurStream the stream of 64 blocks a round, traceEnvelope 20 calls a round, ' ...
        'unweave one call on fresh markers after an untimed call of its own), ' ...
        'and give the median of the ' ...
        'rounds'' ratios; unweave''s 4 MB output of the call before is freed before each call, so each call ' ...
        'meets the memory the last one gave back, for the plug-in and the floor alike.\n']);
printf('\nScaling (one call, one channel; ns per sample should stay flat):\n\n');
printf('| samples | recurStream N=4 | ns/sample | traceEnvelope | ns/sample |\n|---|---|---|---|---|\n');
for i = 1:size(scaling, 1)
  s = scaling(i, :);
  printf('| %d | %.3g ms | %.2f | %.3g ms | %.2f |\n', s{1}, 1e3 * s{2}, 1e9 * s{2} / s{1}, 1e3 * s{3}, 1e9 * s{3} / s{1});
end
