function scopeDemo(varargin)
% scopeDemo  The scope demo in GNU Octave: 16 channels through the six plug-ins.
%
%   scopeDemo
%   scopeDemo('blocks', 8, 'frames', 256, 'width', 600, 'out', 'scope.svg')
%   scopeDemo(..., 'mexdir', DIR, 'font', FILE)
%
%   Two acquisition boards (toolbox/simulatedBoards) each interleave 8
%   channels into frames of 8 samples; each board's commutator starts its frames at a slowly drifting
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
  addpath(opt.toolbox);   % strokeFont, strokeText, simulatedBoards, scopeColours, traceSvg
  for name = {'unweave', 'unweaveMapped', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation'}
    if exist(name{1}) ~= 3
      error('scopeDemo:plugin', 'plug-in %s not found in %s (build it with: make octave)', name{1}, opt.mexdir);
    end
  end

  K = 16; B = 8; W0 = 2; rate = 1000;
  nBlocks = opt.blocks; R = opt.frames; W = opt.width; M = R * B;
  T = nBlocks * R;
  font = strokeFont(opt.font);

  % --- Geometry -------------------------------------------------------------
  left = 110; top = 40; laneH = 40; bottom = 48; right = 14;
  laneCentre = top + ((1:K) - 0.5) * laneH;
  axisY = top + K * laneH + 6;
  names = {'A1 SINE 3', 'A2 SINE 10', 'A3 SINE 40', 'A4 SQUARE 4', 'A5 CHIRP UP', 'A6 CHIRP DN', ...
           'A7 AM 12/2', 'A8 DRIFT', 'B1 NOISE', 'B2 NOISE+10', 'B3 PULSES', 'B4 CLICKS', ...
           'B5 STEPS', 'B6 SAW 6', 'B7 SINE 100', 'B8 BURST'};
  colour = scopeColours(K);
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

  % --- The source: two simulated boards; S holds every channel's whole
  % recording (16-by-T), to check what the demultiplexers return --------------
  boards = simulatedBoards('Channels', K, 'BoardSize', B, 'SampleRate', rate, 'BlockRate', rate / R, 'Span', T);
  S = boards.bank;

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
  [marks, scaleTexts] = scopeTimeScale(secs, left, W, axisY, viewW, grey);
  texts = [texts, scaleTexts];
  capacity = 0;
  for k = 1:numel(texts), capacity += strokeText(font, texts{k}{1}); end
  for k = 1:numel(marks), capacity += font.count(double(marks{k}{1}) + 1); end
  fixedStrokes = capacity;
  statusMax = 0;
  for b = 1:nBlocks, statusMax = max(statusMax, strokeText(font, statusText(b))); end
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
    t = texts{k};
    strokeText(font, t{1}, labels, colours, fill, t{2}, t{3}, t{4}, t{5}, t{6});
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
  map = boards.boards(2).map;
  tailCols = zeros(1, 0);
  tailRaw = repmat({zeros(0, 1)}, 1, K);
  tailFilt = repmat({zeros(0, 1)}, 1, K);
  mismatches = 0; markersLeft = 0; phaseSteps = [0 0]; lastPhase = [NaN NaN];
  lastColumn = 0;
  for blk = 1:nBlocks
    g = (blk - 1) * R + (0:R-1);              % instants of this block's frames
    Sb = S(:, g + 1);                          % 16-by-R source samples
    block = boards.next(blk);                  % per board: interleaved samples, markers
    for board = 1:2
      data = block(:, 2 * board - 1);
      markers = block(:, 2 * board);
      [phase, ~] = find(reshape(markers, B, R) >= W0 / 2);   % row of sub-channel 0 in each frame
      if isnan(lastPhase(board)), lastPhase(board) = phase(1); end
      phaseSteps(board) += sum(diff([lastPhase(board); phase]) ~= 0);
      lastPhase(board) = phase(end);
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
    strokeText(font, st, labels, colours, fill, viewW - 8 - statusAdv * numel(st), 22, statusAdv, 8, grey);
    secsUsed(5) += toc; items(5) += strokeText(font, st);
    if blk == 1 && nBlocks > 1
      % The first block loads the plug-ins and warms up: not counted.
      secsUsed(:) = 0; items(:) = 0;
    end
  end

  after = [bufferLocation(trace), bufferLocation(raw), bufferLocation(labels), bufferLocation(colours), ...
           bufferLocation(fill), bufferLocation(yHist), bufferLocation(xHist)];

  % --- Picture -------------------------------------------------------------------
  % The SVG writer is the one recordingOverview uses (toolbox/traceSvg.m).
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

function layGlyph(c, position, scale, offset, rgbColour, font, labels, colours, fill)
  % One strokeGlyphs call: every stroke of glyph c at one position. The
  % buffers arrive sharing the caller's storage, so the writes land there.
  i = double(c) + 1;
  n = font.count(i);
  if n == 0, return; end
  strokeList = font.first(i) + (0:n-1);
  strokeGlyphs(labels, colours, fill, font.table, strokeList, scale, offset, position, rgbColour);
end
