function out = scopeDemo(varargin)
% scopeDemo  The scope demo in GNU Octave: 16 channels through the six plug-ins.
%
%   scopeDemo
%   scopeDemo('blocks', 8, 'frames', 256, 'width', 600, 'out', 'scope.svg')
%   scopeDemo(..., 'mexdir', DIR)
%   OUT = scopeDemo(...)
%
%   Two acquisition boards (simulatedBoards) each interleave 8 channels
%   into frames of 8 samples; each board's commutator starts its frames at
%   a slowly drifting sub-channel, and a marker line beside the data is
%   high where sub-channel 0 sits. The whole stream is one screen, drawn
%   block by block through the toolbox's stages:
%     demultiplexStage  unweave (board A) and unweaveMapped (board B, its
%                       wiring mapped to display order)
%     filterStage       recurStream: a band-pass biquad over all 16
%                       channels, histories carried from block to block
%     envelopeStage     traceEnvelope: min/max of every screen column into
%                       one segment buffer for the filtered traces and one
%                       for the raw input
%     labelStage        strokeGlyphs: names, time scale, a status line
%     bufferLocation    where the buffers lie, before the first and after
%                       the last block: they stay in place
%   While the blocks run, heapReuse (when built) keeps the memory of the
%   arrays each block frees in the process for the next block, and puts
%   the C library's allocator back afterwards (see streamScope).
%   The picture is written as SVG with traceSvg (default
%   build/demo/scope-octave.svg). The C++ demo on the embedded host runs
%   the same pipeline on the same numbers, and a test compares the two
%   demos' buffers bit for bit.
%
%   Options: blocks (32), frames per block (1024), width in screen columns
%   (1000), out (SVG path), mexdir (the Octave build, default build/octave).
%   Numbers may be given as text, as on a command line.
%   OUT: the buffers after the last block: trace and raw (4*16-by-width
%   segment buffers, values as filtered and as demultiplexed), labels,
%   colours (the label buffers) and fill (the fill counter).
%
%   See also simulatedBoards, streamScope, unweave, unweaveMapped,
%   recurStream, traceEnvelope, strokeGlyphs, bufferLocation.

  root = fileparts(fileparts(mfilename('fullpath')));
  addpath(fullfile(root, 'toolbox'));
  opt = toolboxOptions('scopeDemo', struct('blocks', 32, 'frames', 1024, 'width', 1000, ...
                       'out', fullfile(root, 'build', 'demo', 'scope-octave.svg'), ...
                       'mexdir', fullfile(root, 'build', 'octave')), varargin);
  for name = {'blocks', 'frames', 'width'}
    v = opt.(name{1});
    if ischar(v), v = str2double(v); end
    if ~(isnumeric(v) && isscalar(v) && v >= 1 && v == fix(v))
      error('scopeDemo:option', '%s needs a whole number of at least 1', name{1});
    end
    opt.(name{1}) = v;
  end
  addpath(opt.mexdir);
  for name = {'unweave', 'unweaveMapped', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation'}
    if exist(name{1}) ~= 3 %#ok<EXIST>
      error('scopeDemo:plugin', 'plug-in %s not found in %s (build it with: make octave)', name{1}, opt.mexdir);
    end
  end
  [p, checks] = runBlocks(opt.blocks, opt.frames, opt.width);
  drawPicture(p, opt.out);
  summary(p, checks, opt.out);
  if nargout > 0
    out = struct('trace', p.trace.segments(), 'raw', p.raw.segments(), 'labels', p.labels.segments(), ...
                 'colours', p.labels.colours(), 'fill', p.labels.count());
  end
end

function p = demoPipeline(nBlocks, R, W)
  % The demo's source, stages and layout: 16 channels at 1000 samples per
  % second, T = nBlocks*R samples each, all on one screen of W columns.
  K = 16; rate = 1000; T = nBlocks * R;
  src = simulatedBoards('Channels', K, 'BoardSize', 8, 'SampleRate', rate, 'BlockRate', rate / R, ...
                        'Span', T, 'Blocks', nBlocks);
  % Band-pass biquad at 10 cycles per screen, Q 0.8, a0 = 1.
  w0 = 2 * pi * 10 / T;
  alpha = sin(w0) / (2 * 0.8);
  band = {[alpha, 0, -alpha] / (1 + alpha), [1, -2 * cos(w0) / (1 + alpha), (1 - alpha) / (1 + alpha)]};
  if W >= 600
    title = 'SCOPE DEMO - 16 CHANNELS - 2 BOARDS X 8 - BAND-PASS 10/SCREEN';
  else
    title = '16 CHANNELS - BAND-PASS';
  end
  statusText = @(b) sprintf('BLOCK %d/%d  %d FRAMES', b, nBlocks, R);
  g = scopeLayout(src.names, scopeColours(K), title, T / rate, W, 40, numel(statusText(nBlocks)));
  font = strokeFont();
  statusStrokes = max(arrayfun(@(b) strokeText(font, statusText(b)), 1:nBlocks));
  p = struct('src', src, 'K', K, 'blocks', nBlocks, 'frames', R, 'geometry', g, 'statusText', statusText, ...
             'filter', filterStage('scopeDemo', band, K), 'raw', envelopeStage(K, W, T), ...
             'trace', envelopeStage(K, W, T), 'labels', labelStage(font, g.texts, g.marks, statusStrokes));
end

function [p, checks] = runBlocks(nBlocks, R, W)
  % Every block through the stages; the demultiplexed samples are checked
  % against the source's own, the markers to be used up, and the buffers
  % to stay where they are. Block 1 (loading the plug-ins) is not timed.
  p = demoPipeline(nBlocks, R, W);
  restore = keepFreedMemory(); %#ok<NASGU> puts the allocator back when this function ends, however it ends
  g = p.geometry;
  checks = struct('mismatches', 0, 'markersLeft', 0, 'seconds', zeros(1, 4), 'moved', false);
  before = locations(p);
  for blk = 1:p.blocks
    t = (blk - 1) * p.frames + (0:p.frames - 1);
    tic; [x, markers] = demultiplexStage(p.src.boards, p.src.next(blk)); s(1) = toc;
    want = zeros(size(x));
    for h = 1:p.K
      want(:, h) = p.src.bank(p.src.wave(h), mod(t + p.src.shift(h), size(p.src.bank, 2)) + 1);
    end
    checks.mismatches = checks.mismatches + sum(x(:) ~= want(:));
    checks.markersLeft = checks.markersLeft + sum(markers(:) >= 1);
    tic; y = p.filter.step(x); s(2) = toc;
    tic; p.raw.step(x); p.trace.step(y); s(3) = toc;
    st = p.statusText(blk);   % the status line replaces the last one
    tic; p.labels.step({st, g.viewWidth - 8 - g.statusAdvance * numel(st), 22, g.statusAdvance, 8, g.grey}); s(4) = toc;
    checks.seconds = checks.seconds + s * (blk > 1 || p.blocks == 1);
  end
  checks.before = before;
  checks.after = locations(p);
end

function loc = locations(p)
  % trace and raw segments, label segments, colours and counter, filter histories
  loc = [p.trace.locations(), p.raw.locations(), p.labels.locations(), p.filter.locations()];
end

function drawPicture(p, file)
  % The raw input faintly under the filtered traces, 0.4 lane heights per
  % unit, and the labels, through the toolbox's SVG writer.
  g = p.geometry;
  gain = repmat(-0.4 * g.laneHeight, 1, p.K);
  centres = g.laneCentre(:);
  picture = struct('width', g.viewWidth, 'height', g.viewHeight, 'background', '#0d1117', ...
                   'lanes', struct('x', [g.left, g.left + g.width], 'y', g.laneY, 'stroke', '#1f2630'));
  picture.layers = struct( ...
    'id', {'raw', 'traces'}, 'class', {'raw', 'trace'}, ...
    'buffer', {p.raw.coordinates(1:4 * p.K, g.columnX, gain, centres), p.trace.coordinates(1:4 * p.K, g.columnX, gain, centres)}, ...
    'channels', {1:p.K, 1:p.K}, 'columns', {p.trace.column, p.trace.column}, 'centres', {centres, centres}, ...
    'stroke', {'#8b949e', scopeColours(p.K)}, ...
    'style', {' stroke-opacity="0.35" stroke-width="1"', ' stroke-width="1.2" stroke-linejoin="round"'});
  n = p.labels.count();
  picture.glyphs = struct('segments', p.labels.segments(:, 1:n), 'colours', p.labels.colours(:, 1:n));
  try
    traceSvg(file, picture);
  catch err
    error('scopeDemo:output', '%s', err.message);
  end
end

function summary(p, checks, file)
  T = p.blocks * p.frames;
  fprintf('scope demo (script): %d channels (2 boards x 8 sub-channels), %d blocks x %d frames\n', p.K, p.blocks, p.frames);
  fprintf('  samples: %d per channel, %d in all; screen %d columns x %d lanes\n', T, T * p.K, p.geometry.width, p.K);
  fprintf('  picture: %s\n', file);
  fprintf('  demultiplexed samples equal to the source: %d of %d\n', T * p.K - checks.mismatches, T * p.K);
  fprintf('  sync markers left unconsumed: %d\n', checks.markersLeft);
  fprintf('  label strokes: %d fixed + %d status (fill counter %d)\n', p.labels.mark, ...
         p.labels.count() - p.labels.mark, p.labels.count());
  stages = {'demultiplex (unweave, unweaveMapped)', 'filter (recurStream)', 'envelope (traceEnvelope x 2)', ...
            'labels (strokeGlyphs)'};
  fprintf('\n  seconds per stage (with the interpreter''s cost per call; block 1 not counted):\n');
  for k = 1:4
    fprintf('  %-40s %9.4f %6.1f%%\n', stages{k}, checks.seconds(k), 100 * checks.seconds(k) / max(sum(checks.seconds), eps));
  end
  names = {'trace segments', 'raw segments', 'label segments', 'label colours', 'fill counter', ...
           'output history', 'input history'};
  fprintf('\n  buffer locations (bufferLocation), before the first block -> after the last:\n');
  for k = 1:numel(names)
    same = 'same';
    if checks.before(k) ~= checks.after(k), same = 'MOVED'; end
    fprintf('    %-16s %12d -> %12d  %s\n', names{k}, checks.before(k), checks.after(k), same);
  end
  if isequal(checks.before, checks.after) && checks.mismatches == 0 && checks.markersLeft == 0
    fprintf('\n  all buffers stayed in place; every frame was aligned on its marker\n');
  else
    error('scopeDemo:check', 'a check failed (see above)');
  end
end
