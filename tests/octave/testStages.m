function tests = testStages()
% The pipeline's stages (filterStage, envelopeStage, labelStage) as the one
% owners of their buffers: a copy taken mid-stream steps apart from the
% original, what a getter returns shares no storage with a stage, and a
% stream stepped in blocks of any size gives the bits of one step.
  tests = {@copyTakenMidStreamLeavesTheOriginalAlone, @gettersShareNoStorage, @blocksOfAnySizeGiveOneStep};
end

function copyTakenMidStreamLeavesTheOriginalAlone()
  requirePlugin('unweave', 'unweaveMapped', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation');
  src = simulatedBoards('Channels', 16, 'SampleRate', 1000, 'BlockRate', 20);
  reference = makePipeline(src);
  original = makePipeline(src);
  for k = 1:3
    stepPipeline(reference, src, k);
    stepPipeline(original, src, k);
  end
  apart = copyPipeline(original);
  along = copyPipeline(original);
  before = frozen(pipelineState(original));
  where = pipelineLocations(original);
  expectTrue(all(pipelineLocations(apart) ~= where), 'a copy shares storage with the original: %s', ...
             mat2str(pipelineLocations(apart) == where));
  copied = pipelineState(apart);
  for f = fieldnames(before)'
    expectBits(copied.(f{1}), before.(f{1}), sprintf('the copy''s %s', f{1}));
  end
  % The copy steps through other blocks, a new sweep and new labels: the
  % original's buffers keep their bits and their places.
  for k = 20:22, stepPipeline(apart, src, k); end
  apart.envelope.reset(37);
  stepPipeline(apart, src, 23);
  apart.labels.reset({{'X', 1, 2, 3, 4, [1 1 1]}}, {});
  apart.filter.reset();
  after = pipelineState(original);
  for f = fieldnames(before)'
    expectBits(after.(f{1}), before.(f{1}), sprintf('the original''s %s after its copy stepped', f{1}));
  end
  expectTrue(isequal(pipelineLocations(original), where), 'the original''s buffers moved');
  % The original and a copy taken with it both go on as if never copied.
  for k = 4:6
    stepPipeline(reference, src, k);
    stepPipeline(original, src, k);
    stepPipeline(along, src, k);
  end
  want = pipelineState(reference);
  for p = {original, along}
    got = pipelineState(p{1});
    for f = fieldnames(want)'
      expectBits(got.(f{1}), want.(f{1}), sprintf('%s after blocks 4..6', f{1}));
    end
  end
end

function gettersShareNoStorage()
  % What each getter returns is written in place by a plug-in: the stage's
  % own buffers must not change. Whole buffers and column ranges (which
  % Octave can return as views of the same storage) alike.
  requirePlugin('recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation');
  p = makePipeline(simulatedBoards('Channels', 8, 'SampleRate', 1000, 'BlockRate', 20));
  p.envelope.step(randn(30, 8));
  p.filter.step(randn(30, 8));
  p.labels.step({'STATUS 1', 50, 22, 6, 8, [1 1 1]});
  n = p.labels.count();
  getters = {@() p.envelope.segments(), @() p.envelope.segments(:, 2:5), @() p.envelope.segments(1:4, :), ...
             @() p.labels.segments(), @() p.labels.segments(:, 1:n), @() p.labels.colours(), ...
             @() p.labels.colours(:, 2:n), @() historiesOf(p.filter, 1), @() historiesOf(p.filter, 2)};
  names = {'segments()', 'segments(:, 2:5)', 'segments(1:4, :)', 'label segments()', 'label segments(:, 1:n)', ...
           'colours()', 'colours(:, 2:n)', 'output history', 'input history'};
  for g = 1:numel(getters)
    before = frozen(pipelineState(p));
    A = getters{g}();
    writeInPlace(A);
    after = pipelineState(p);
    for f = fieldnames(before)'
      expectBits(after.(f{1}), before.(f{1}), sprintf('%s after a write into what %s returned', f{1}, names{g}));
    end
  end
end

function blocksOfAnySizeGiveOneStep()
  % Filter then envelope over a stream cut into blocks of every kind of
  % size (1 sample, empty, across the sweep's wrap) against one step over
  % all of it: the same bits in the output, histories and segment buffer.
  requirePlugin('recurStream', 'traceEnvelope');
  x = randn(61, 3);
  x([2 17 40], 2) = NaN;
  coefficients = {[0.2 0.3 0.1], [1 -0.6 0.2]};
  cuts = {[61], [1 60], [30 0 31], [1 1 1 58], [7 13 0 20 21], repmat(1, 1, 61)};
  for WN = {[9 25], [20 7]}
    W = WN{1}(1); N = WN{1}(2);
    f1 = filterStage('t', coefficients, 3); e1 = envelopeStage(3, W, N);
    e1.step(f1.step(x));
    for c = 1:numel(cuts)
      f = filterStage('t', coefficients, 3); e = envelopeStage(3, W, N);
      first = 1;
      for r = cuts{c}
        e.step(f.step(x(first:first + r - 1, :)));
        first = first + r;
      end
      what = sprintf('W %d, N %d, blocks %s', W, N, mat2str(cuts{c}));
      expectBits(e.segments(), e1.segments(), ['segment buffer, ' what]);
      [y, xh] = f.histories(); [y1, xh1] = f1.histories();
      expectBits([y; xh], [y1; xh1], ['filter histories, ' what]);
      expectTrue([e.done e.column] == [e1.done e1.column], 'sweep position, %s', what);
    end
  end
end

function p = makePipeline(src)
  K = sum([src.boards.frameLength]);
  font = strokeFont();
  g = scopeLayout(src.names, scopeColours(K), 'STAGES', 1, 50, 20, 12);
  p = struct('boards', src.boards, 'filter', filterStage('t', {[0.5 -0.5], [1 -0.9]}, K), ...
             'envelope', envelopeStage(K, 50, 170), ...
             'labels', labelStage(font, g.texts, g.marks, strokeText(font, 'STATUS 99') + 20));
end

function stepPipeline(p, src, k)
  y = p.filter.step(demultiplexStage(p.boards, src.next(k)));
  p.envelope.step(y);
  p.labels.step({sprintf('STATUS %d', k), 50, 22, 6, 8, [1 1 1]});
end

function c = copyPipeline(p)
  c = p;
  c.filter = p.filter.copy();
  c.envelope = p.envelope.copy();
  c.labels = p.labels.copy();
end

function s = pipelineState(p)
  [yh, xh] = p.filter.histories();
  s = struct('outputHistory', yh, 'inputHistory', xh, 'segments', p.envelope.segments(), ...
             'sweep', [p.envelope.N p.envelope.done p.envelope.column], 'labels', p.labels.segments(), ...
             'colours', p.labels.colours(), 'counter', [p.labels.count() p.labels.mark]);
end

function s = frozen(s)
  % The state's arrays in storage of the test's own, whatever the getters
  % return: an element assignment unshares an array.
  for f = fieldnames(s)'
    a = s.(f{1});
    a(1) = a(1);
    s.(f{1}) = a;
  end
end

function loc = pipelineLocations(p)
  loc = [p.filter.locations(), p.envelope.locations(), p.labels.locations()];
end

function h = historiesOf(f, which)
  [yh, xh] = f.histories();
  if which == 1, h = yh; else, h = xh; end
end

function writeInPlace(A)
  % recurStream writes its output history in place: A gets ones in its
  % first row (a pass-through filter of order size(A, 1)).
  N = size(A, 1);
  recurStream([1 zeros(1, N)], [1 zeros(1, N)], ones(1, size(A, 2)), A, zeros(size(A)));
end
