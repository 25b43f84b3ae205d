function scopeDemo(varargin)
% scopeDemo  The scope demo in GNU Octave: 16 channels through the six plug-ins.
%
%   scopeDemo
%   scopeDemo('blocks', 8, 'frames', 256, 'width', 600, 'out', 'scope.svg')
%   scopeDemo(..., 'mexdir', DIR, 'font', FILE)
%
%   Two acquisition boards each interleave 8 channels into frames of 8
%   samples; each board's commutator starts its frames at a slowly drifting
%   sub-channel, and a marker line beside the data is high (>= 1) where
%   sub-channel 0 sits. The stream arrives in blocks. Per block:
%     unweave        board A: frames aligned on the markers -> 8 columns
%     unweaveMapped  board B: the same, its wiring mapped to display order
%     recurStream    a band-pass biquad over all 16 channels, histories
%                    carried from block to block
%     traceEnvelope  min/max of every screen column into one segment buffer
%                    for the filtered traces and one for the raw input
%     strokeGlyphs   names, time scale and a status line as stroke text
%     bufferLocation where the buffers lie, before the first and after the
%                    last block: they stay in place.
%   The picture is written as SVG (default build/demo/scope-octave.svg).
%
%   Options: blocks (32), frames per block (1024), width in screen columns
%   (1000), out (SVG path), mexdir (the Octave build, default build/octave),
%   font (the stroke font table, default demo/strokeFont.txt), toolbox (the
%   folder of traceSvg, the SVG writer, default toolbox/).
%
%   Buffers the plug-ins write into are made with zeros(...) and kept in
%   plain variables, so each call writes into the caller's own storage.
%
%   See also unweave, unweaveMapped, recurStream, traceEnvelope,
%   strokeGlyphs, bufferLocation.

  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  opt = struct('blocks', 32, 'frames', 1024, 'width', 1000, ...
               'out', fullfile(root, 'build', 'demo', 'scope-octave.svg'), ...
               'mexdir', fullfile(root, 'build', 'octave'), ...
               'toolbox', fullfile(root, 'toolbox'), ...
               'font', fullfile(here, 'strokeFont.txt'));
  for k = 1:2:numel(varargin)
    name = varargin{k};
    if ~isfield(opt, name)
      error('scopeDemo:option', 'unknown option ''%s''', name);
    end
    value = varargin{k + 1};
    if ischar(value) && any(strcmp(name, {'blocks', 'frames', 'width'}))
      value = str2double(value);
    end
    opt.(name) = value;
  end
  for name = {'blocks', 'frames', 'width'}
    v = opt.(name{1});
    if ~(isscalar(v) && v >= 1 && v == fix(v))
      error('scopeDemo:option', '%s needs a whole number of at least 1', name{1});
    end
  end
  addpath(opt.mexdir);
  for name = {'unweave', 'unweaveMapped', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation'}
    if exist(name{1}) ~= 3
      error('scopeDemo:plugin', 'plug-in %s not found in %s (build it with: make octave)', name{1}, opt.mexdir);
    end
  end

  K = 16; B = 8; W0 = 2; rate = 1000;
  nBlocks = opt.blocks; R = opt.frames; W = opt.width; M = R * B;
  T = nBlocks * R;
  font = loadFont(opt.font);

  % --- Geometry -------------------------------------------------------------
  left = 110; top = 40; laneH = 40; bottom = 48; right = 14;
  laneCentre = top + ((1:K) - 0.5) * laneH;
  axisY = top + K * laneH + 6;
  names = {'A1 SINE 3', 'A2 SINE 10', 'A3 SINE 40', 'A4 SQUARE 4', 'A5 CHIRP UP', 'A6 CHIRP DN', ...
           'A7 AM 12/2', 'A8 DRIFT', 'B1 NOISE', 'B2 NOISE+10', 'B3 PULSES', 'B4 CLICKS', ...
           'B5 STEPS', 'B6 SAW 6', 'B7 SINE 100', 'B8 BURST'};
  colour = channelColours(K);
  grey = [0.62 0.66 0.72]; white = [0.92 0.94 0.96];
  if W >= 600
    title = 'SCOPE DEMO - 16 CHANNELS - 2 BOARDS X 8 - BAND-PASS 10/SCREEN';
  else
    title = '16 CHANNELS - BAND-PASS';
  end
  statusText = @(b) sprintf('BLOCK %d/%d  %d FRAMES', b, nBlocks, R);
  statusAdv = 6;
  viewW = max(left + W + right, 8 + 8 * numel(title) + 16 + statusAdv * numel(statusText(nBlocks)) + 8);
  viewH = top + K * laneH + bottom;

  % --- The source: every channel's whole recording (16-by-T) ------------------
  S = sources(T);

  % --- The caller's persistent buffers ---------------------------------------
  % Segment buffers: one column per screen column, four rows per channel;
  % the x fields are set here once, traceEnvelope fills the y fields.
  trace = zeros(4 * K, W);
  raw = zeros(4 * K, W);
  xs = left + (1:W) - 0.5;
  for h = 1:K
    trace(4*h - 3, :) = xs;  trace(4*h - 1, :) = xs;
    trace(4*h - 2, :) = laneCentre(h);  trace(4*h, :) = laneCentre(h);
    raw(4*h - 3, :) = xs;  raw(4*h - 1, :) = xs;
    raw(4*h - 2, :) = laneCentre(h);  raw(4*h, :) = laneCentre(h);
  end
  gain = -0.4 * laneH;
  % Band-pass biquad at 10 cycles per screen, Q 0.8, a0 = 1.
  w0 = 2 * pi * 10 / T;
  alpha = sin(w0) / (2 * 0.8);
  bq = [alpha, 0, -alpha] / (1 + alpha);
  aq = [1, -2 * cos(w0) / (1 + alpha), (1 - alpha) / (1 + alpha)];
  yHist = zeros(2, K);
  xHist = zeros(2, K);

  % Labels: the fixed texts, then room for one status line.
  texts = {};
  for h = 1:K
    texts{end + 1} = {names{h}, 8, laneCentre(h) + 4.5, 7, 9, colour(h, :)};
  end
  texts{end + 1} = {title, 8, 22, 8, 11, white};
  secs = T / rate;
  step = niceStep(secs);
  marks = {{'_', 1, W, 1, left, axisY, grey}};
  for k = 0:floor(secs / step * (1 + 1e-9))
    x = left + k * step / secs * W;
    marks{end + 1} = {'|', x + 0.5, 1, 5, 0, axisY, grey};
    txt = sprintf('%.6g S', k * step);
    x0 = min(max(2, x - 3 * numel(txt)), viewW - 2 - 6 * numel(txt));
    texts{end + 1} = {txt, x0, axisY + 17, 6, 8, grey};
  end
  capacity = 0;
  for k = 1:numel(texts), capacity += strokesIn(font, texts{k}{1}); end
  for k = 1:numel(marks), capacity += font.count(double(marks{k}{1}) + 1); end
  fixedStrokes = capacity;
  statusMax = 0;
  for b = 1:nBlocks, statusMax = max(statusMax, strokesIn(font, statusText(b))); end
  capacity += statusMax;
  labels = zeros(4, capacity);
  colours = zeros(6, capacity);
  % The fill counter is element 1 of a 1-by-2 matrix: Octave holds a 1-by-1
  % double as a scalar that every assignment gives new storage, so resetting
  % a 1-by-1 counter would move it; an element assignment into a matrix that
  % nothing else shares is made in place.
  fill = zeros(1, 2);

  stageNames = {'unweave (board A)', 'unweaveMapped (board B)', 'recurStream (16 channels)', ...
                'traceEnvelope (raw + filtered)', 'strokeGlyphs (labels)'};
  secsUsed = zeros(1, 5); items = zeros(1, 5);

  bufNames = {'trace segments', 'raw segments', 'label segments', 'label colours', 'fill counter', ...
              'output history', 'input history'};
  before = [bufferLocation(trace), bufferLocation(raw), bufferLocation(labels), bufferLocation(colours), ...
            bufferLocation(fill), bufferLocation(yHist), bufferLocation(xHist)];

  tic;
  for k = 1:numel(texts)
    layText(texts{k}, font, labels, colours, fill);
  end
  for k = 1:numel(marks)
    m = marks{k};
    layGlyph(m{1}, m{2}, [m{3}, m{4}], [m{5}, m{6}], m{7}, font, labels, colours, fill);
  end
  secsUsed(5) += toc; items(5) += fixedStrokes;
  if fill(1) ~= fixedStrokes
    error('scopeDemo:labels', 'fill counter %g after the fixed labels, expected %d', fill(1), fixedStrokes);
  end
  mark = fill(1);

  % --- Blocks -------------------------------------------------------------------
  wiringB = [3 0 6 1 7 4 2 5];
  map = wiringB + 1;
  tailCols = zeros(1, 0);
  tailRaw = repmat({zeros(0, 1)}, 1, K);
  tailFilt = repmat({zeros(0, 1)}, 1, K);
  mismatches = 0; markersLeft = 0; phaseSteps = [0 0]; lastPhase = [framePhase(1, 0), framePhase(2, 0)];
  lastColumn = 0;
  for blk = 1:nBlocks
    g = (blk - 1) * R + (0:R-1);              % instants of this block's frames
    Sb = S(:, g + 1);                          % 16-by-R source samples
    frameIdx = repmat(1:R, B, 1);
    for board = 1:2
      phase = framePhase(board, g);
      phaseSteps(board) += sum(diff([lastPhase(board), phase]) ~= 0);
      lastPhase(board) = phase(end);
      sub = mod(repmat((0:B-1)', 1, R) - phase, B);       % sub-channel in each row
      if board == 1
        d = sub + 1;
      else
        d = 8 + wiringB(sub + 1) + 1;
      end
      data = reshape(Sb(d + K * (frameIdx - 1)), M, 1);
      markers = 0.5 * rand(B, R);
      markers(sub == 0) = 1 + 0.25 * rand(R, 1);
      markers = reshape(markers, M, 1);
      if board == 1
        tic; outA = unweave(data, markers, B, W0, 1); secsUsed(1) += toc; items(1) += M;
      else
        tic; outB = unweaveMapped(data, markers, B, W0, 1, map); secsUsed(2) += toc; items(2) += M;
      end
      markersLeft += sum(markers >= W0 / 2);
    end
    x = [outA, outB];
    mismatches += sum(sum(x ~= Sb'));

    tic; y = recurStream(bq, aq, x, yHist, xHist); secsUsed(3) += toc; items(3) += R * K;

    cols = [tailCols, 1 + floor(g * W / T)];
    n = numel(cols);
    keep = find(cols ~= cols(end), 1, 'last') + 1;
    if isempty(keep), keep = 1; end
    lastColumn = max(lastColumn, cols(end));
    tic;
    for h = 1:K
      s = [tailRaw{h}; x(:, h)];
      traceEnvelope(raw, cols, s, h, gain, laneCentre(h));
      tailRaw{h} = s(keep:n);
      s = [tailFilt{h}; y(:, h)];
      traceEnvelope(trace, cols, s, h, gain, laneCentre(h));
      tailFilt{h} = s(keep:n);
    end
    secsUsed(4) += toc; items(4) += 2 * K * n;
    tailCols = cols(keep:n);

    % Status line: back to the mark after the fixed labels, then append.
    fill(1) = mark;
    st = statusText(blk);
    tic;
    layText({st, viewW - 8 - statusAdv * numel(st), 22, statusAdv, 8, grey}, font, labels, colours, fill);
    secsUsed(5) += toc; items(5) += strokesIn(font, st);
    if blk == 1 && nBlocks > 1
      % The first block loads the plug-ins and warms up: not counted.
      secsUsed(:) = 0; items(:) = 0;
    end
  end

  after = [bufferLocation(trace), bufferLocation(raw), bufferLocation(labels), bufferLocation(colours), ...
           bufferLocation(fill), bufferLocation(yHist), bufferLocation(xHist)];

  % --- Picture -------------------------------------------------------------------
  % The SVG writer is the one recordingOverview uses (toolbox/traceSvg.m).
  addpath(opt.toolbox);
  centres = laneCentre(:);
  picture = struct('width', viewW, 'height', viewH, 'background', '#0d1117', ...
                   'lanes', struct('x', [left, left + W], 'y', top + (0:K) * laneH, 'stroke', '#1f2630'));
  picture.layers = struct( ...
    'id', {'raw', 'traces'}, 'class', {'raw', 'trace'}, 'buffer', {raw, trace}, ...
    'channels', {1:K, 1:K}, 'columns', {lastColumn, lastColumn}, 'centres', {centres, centres}, ...
    'stroke', {'#8b949e', colour}, ...
    'style', {' stroke-opacity="0.35" stroke-width="1"', ' stroke-width="1.2" stroke-linejoin="round"'});
  picture.glyphs = struct('segments', labels(:, 1:fill(1)), 'colours', colours(:, 1:fill(1)));
  try
    traceSvg(opt.out, picture);
  catch err
    error('scopeDemo:output', '%s', err.message);
  end

  % --- Summary ---------------------------------------------------------------------
  printf('scope demo (Octave): %d channels (2 boards x %d sub-channels), %d blocks x %d frames\n', K, B, nBlocks, R);
  printf('  samples: %d per channel, %d in all; screen %d columns x %d lanes\n', T, T * K, W, K);
  printf('  picture: %s\n', opt.out);
  printf('  demultiplexed samples equal to the source: %d of %d\n', T * K - mismatches, T * K);
  printf('  sync markers left unconsumed: %d; frame phase steps in the stream: board A %d, board B %d\n', ...
         markersLeft, phaseSteps(1), phaseSteps(2));
  printf('  label strokes: %d fixed + %d status (fill counter %d)\n', fixedStrokes, fill(1) - fixedStrokes, fill(1));
  if nBlocks > 1, warm = ', block 1 not counted: warm-up'; else, warm = ''; end
  printf('\n  throughput (with the interpreter''s cost per call%s):\n', warm);
  printf('  %-32s %12s %-8s %10s %7s\n', 'stage', 'items', '', 'M/s', 'share');
  units = {'samples', 'samples', 'samples', 'samples', 'strokes'};
  for k = 1:5
    printf('  %-32s %12d %-8s %10.2f %6.1f%%\n', stageNames{k}, items(k), units{k}, ...
           items(k) / max(secsUsed(k), eps) / 1e6, 100 * secsUsed(k) / sum(secsUsed));
  end
  printf('\n  buffer locations (bufferLocation), before the first block -> after the last:\n');
  for k = 1:numel(bufNames)
    same = 'same';
    if before(k) ~= after(k), same = 'MOVED'; end
    printf('    %-16s %12d -> %12d  %s\n', bufNames{k}, before(k), after(k), same);
  end
  if all(before == after) && mismatches == 0 && markersLeft == 0
    printf('\n  all buffers stayed in place; every frame was aligned on its marker\n');
  else
    error('scopeDemo:check', 'a check failed (see above)');
  end
end

function font = loadFont(path)
  % Stroke font table: a glyph per line, its character (or "space") followed
  % by its strokes as x1 y1 x2 y2 groups; # starts a comment line.
  fid = fopen(path, 'r');
  if fid < 0, error('scopeDemo:font', 'cannot open stroke font %s', path); end
  table = zeros(4, 0); first = zeros(1, 128); count = zeros(1, 128); known = false(1, 128);
  while true
    line = fgetl(fid);
    if ~ischar(line), break; end
    line = strtrim(line);
    if isempty(line) || line(1) == '#', continue; end
    [name, rest] = strtok(line);
    if strcmp(name, 'space')
      c = ' ';
    elseif numel(name) == 1
      c = name;
    else
      fclose(fid);
      error('scopeDemo:font', 'bad glyph name ''%s'' in %s', name, path);
    end
    v = sscanf(rest, '%f')';
    if mod(numel(v), 4) ~= 0
      fclose(fid);
      error('scopeDemo:font', 'glyph ''%s'': strokes need four numbers each', name);
    end
    i = double(c) + 1;
    first(i) = size(table, 2) + 1; count(i) = numel(v) / 4; known(i) = true;
    table = [table, reshape(v, 4, [])];
  end
  fclose(fid);
  font = struct('table', table, 'first', first, 'count', count, 'known', known);
end

function n = strokesIn(font, text)
  i = double(text) + 1;
  if ~all(font.known(i))
    error('scopeDemo:font', 'no glyph for a character of ''%s''', text);
  end
  n = sum(font.count(i));
end

function layGlyph(c, position, scale, offset, rgbColour, font, labels, colours, fill)
  % One strokeGlyphs call: every stroke of glyph c at one position. The
  % buffers arrive sharing the caller's storage, so the writes land there.
  i = double(c) + 1;
  n = font.count(i);
  if n == 0, return; end
  strokeList = font.first(i) + (0:n-1);
  strokeGlyphs(labels, colours, fill, font.table, strokeList, scale, offset, position, rgbColour);
end

function layText(item, font, labels, colours, fill)
  % item = {text, x, baseline y, advance, height, colour}: glyph k at
  % position k, scaled by (advance, -height) and offset to (x, y).
  text = item{1};
  for k = 1:numel(text)
    layGlyph(text(k), k, [item{4}, -item{5}], [item{2}, item{3}], item{6}, font, labels, colours, fill);
  end
end

function p = framePhase(board, g)
  % Position of sub-channel 0 in frame g: steps every 173 (A) or 241 (B)
  % frames, forward on board A and backward on board B.
  period = [173 241]; stepBy = [1 7]; start = [2 5];
  p = mod(start(board) + floor(g / period(board)) * stepBy(board), 8);
end

function S = sources(T)
  t = 0:T-1;
  u = t / T;
  S = zeros(16, T);
  S(1, :) = sin(2*pi*3*u);
  S(2, :) = sin(2*pi*10*u);
  S(3, :) = 0.8 * sin(2*pi*40*u);
  S(4, :) = 0.7 * (2 * (sin(2*pi*4*u) >= 0) - 1);
  S(5, :) = sin(2*pi*(u + 29.5*u.^2));
  S(6, :) = sin(2*pi*(60*u - 29.5*u.^2));
  S(7, :) = (0.5 + 0.5*sin(2*pi*2*u)) .* sin(2*pi*12*u);
  S(8, :) = 0.45*sin(2*pi*10*u) + 1.1*(u - 0.5);
  rand('twister', 5489);
  S(9, :) = wandering(T);
  S(10, :) = 0.35 * wandering(T) + 0.6*sin(2*pi*10*u);
  period = max(1, floor(T / 8)); width = max(1, floor(T / 80));
  S(11, :) = 0.9 * (mod(t, period) < width);
  period = max(2, floor(T / 10));
  clicks = mod(t, period) == floor(period / 2);
  S(12, :) = clicks .* (1 - 2 * mod(floor(t / period), 2));
  S(13, :) = 0.5 * (2 * mod(floor(5*u), 2) - 1);
  S(14, :) = 0.8 * (2 * (6*u - floor(6*u)) - 1);
  S(15, :) = 0.8 * sin(2*pi*100*u);
  S(16, :) = exp(-((u - 0.5) / 0.08).^2) .* sin(2*pi*10*u);
end

function v = wandering(T)
  % Smooth random wander through knots every T/60 samples, plus white noise.
  spacing = max(1, T / 60);
  knots = 2 * rand(1, ceil(T / spacing) + 2) - 1;
  pos = (0:T-1) / spacing;
  k = floor(pos); f = pos - k;
  s = 0.5 - 0.5 * cos(f * pi);
  a = knots(k + 1); b = knots(k + 2);
  v = 0.75 * (a + (b - a) .* s) + 0.2 * (2 * rand(1, T) - 1);
end

function c = channelColours(K)
  c = zeros(K, 3);
  for d = 0:K-1
    hue = mod(mod(d, 8) / 8 + 0.06 * (d >= 8), 1) * 6;
    light = 0.25 * (d >= 8);
    sector = floor(hue); f = hue - sector;
    switch sector
      case 0, v = [1 f 0];
      case 1, v = [1-f 1 0];
      case 2, v = [0 1 f];
      case 3, v = [0 1-f 1];
      case 4, v = [f 0 1];
      otherwise, v = [1 0 1-f];
    end
    c(d + 1, :) = 0.35 + 0.65 * (v + (1 - v) * light);
  end
end

function step = niceStep(span)
  rawStep = span / 10;
  p = 10 ^ floor(log10(rawStep));
  for m = [1 2 5 10]
    if m * p >= rawStep, step = m * p; return; end
  end
  step = 10 * p;
end
