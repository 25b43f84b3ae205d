function scopeWindowCheck(pluginDir, pngFile)
% scopeWindowCheck  Run streamScope in a real Octave window and check the picture.
%
%   scopeWindowCheck(PLUGINDIR, PNGFILE)
%
%   Needs a display (the scope suite runs it under xvfb-run). Opens the
%   scope on 16 channels of simulatedBoards with the toolkit Octave chose
%   (Qt, else FLTK), runs 45 blocks (1.5 screens) unpaced without a filter,
%   saves the window with getframe to PNGFILE, reads the PNG back and
%   checks:
%     - every channel's band holds trace pixels in that channel's colour,
%       and its name is drawn in that colour left of the traces;
%     - the title, status line and time scale are drawn;
%     - in every screen column of every band, the rows painted in the
%       channel's colour cover the segment buffer's min..max as drawn, and
%       stay within the neighbouring columns' range (1.5 pixels slack);
%     - channel 1, a sine of amplitude 1 with 3 periods per screen, lies on
%       the envelope computed from the formula.
%   Then the stop conditions: a recording read to its end ('exhausted',
%   its segment buffers equal to a min/max per column computed from the
%   file), a key press ('key') and closing the window ('closed'). And what
%   the scope does to the process's memory (heapReuse; scopeMemoryCheck,
%   in octave-cli): freed memory kept for reuse while it runs and given
%   back to the system once it stops after its blocks, on an error inside
%   it and on q; two scopes one after the other leave the process as it was.
%   Prints "scope window: N passed, M failed" and exits with status 0 only
%   when nothing failed.
%
%   xvfb-run -a octave --no-gui --eval "addpath('tests/octave'); scopeWindowCheck('build/octave', 'build/scope/scope.png')"

  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  addpath(fullfile(root, 'toolbox'));
  addpath(pluginDir);
  kits = available_graphics_toolkits();
  if any(strcmp(kits, 'qt'))
    graphics_toolkit('qt');
  elseif any(strcmp(kits, 'fltk'))
    graphics_toolkit('fltk');
  end
  fprintf('  toolkit: %s (available: %s)\n', graphics_toolkit(), strjoin(kits, ', '));
  [folder, base] = fileparts(pngFile);
  checks = {@() picture(pngFile), @chosenChannels, @filterCarried, @fileToTheEnd, ...
            @() pageKeys(fullfile(folder, [base '-384.png'])), @gainKey, @timeKey, @pauseKey, @quitKey, @closeStops, ...
            @memoryGivenBackWhenItStops};
  names = {'picture', 'chosen channels, gain and offset', 'filter histories carried', 'recording to its end', ...
           'page down at 384 channels', 'gain up', 'time base longer', 'pause and resume', 'q quits', ...
           'closing the window stops', 'memory kept while it runs, given back when it stops'};
  passed = 0; failed = 0;
  for k = 1:numel(checks)
    try
      checks{k}();
      passed = passed + 1;
      fprintf('  pass  scope/%s\n', names{k});
    catch err
      failed = failed + 1;
      fprintf('  FAIL  scope/%s: %s\n', names{k}, err.message);
    end
    close all force;
  end
  fprintf('scope window: %d passed, %d failed\n', passed, failed);
  exit(double(failed > 0 || passed == 0));
end

function picture(pngFile)
  src = simulatedBoards('Channels', 16);
  stats = streamScope(src, 'Blocks', 45, 'Filter', 'none', 'Pace', false);
  expectTrue(strcmp(stats.stopped, 'blocks') && stats.blocks == 45, 'stopped %s after %d blocks', stats.stopped, stats.blocks);
  expectTrue(stats.inPlace, 'a buffer moved');
  frame = getframe(stats.figure);
  folder = fileparts(pngFile);
  if ~isempty(folder) && ~exist(folder, 'dir'), mkdir(folder); end
  imwrite(frame.cdata, pngFile);
  img = double(imread(pngFile)) / 255;
  expectTrue(isequal(size(img), [stats.size(2), stats.size(1), 3]), 'PNG is %s, the window %dx%d', ...
             mat2str(size(img)), stats.size(1), stats.size(2));
  fprintf('  picture: %s, %dx%d, %d frames at %.1f fps\n', pngFile, stats.size(1), stats.size(2), stats.frames, stats.fps);

  K = numel(stats.channels);
  laneH = stats.laneHeight;
  xs = floor(stats.columnX) + 1;               % image column of each screen column
  left = xs(1);
  W = numel(xs);
  for j = 1:K
    c = stats.colours(j, :);
    hit = inColour(img, c);
    band = round(stats.laneCentre(j) - laneH / 2) + 1:round(stats.laneCentre(j) + laneH / 2);
    inBand = sum(sum(hit(band, xs)));
    elsewhere = sum(sum(hit(:, xs))) - inBand;
    expectTrue(inBand >= W && elsewhere < inBand / 20, ...
               'channel %d: %d trace pixels in its colour in its band, %d outside', j, inBand, elsewhere);
    expectTrue(sum(sum(hit(band, 1:left - 8))) >= 20, 'channel %d: its name is not drawn', j);

    % The rows of every column against the segment buffer as drawn.
    [seg, first] = channelRecords(stats, j, W);
    cols = first + (1:W);
    y = [seg(2, cols); seg(4, cols)] * stats.gain(j) + stats.offset(j);
    lo = min(y) + 0.5; hi = max(y) + 0.5;       % pixel rows, counted from 1
    [top, bottom] = paintedRows(hit, band, xs);
    inner = 2:W - 1;                            % columns with both neighbours
    outerLo = min([lo(inner - 1); lo(inner); lo(inner + 1)], [], 1) - 1.5;
    outerHi = max([hi(inner - 1); hi(inner); hi(inner + 1)], [], 1) + 1.5;
    bad = sum(isnan(top(inner)) | top(inner) > lo(inner) + 1.5 | bottom(inner) < hi(inner) - 1.5 | top(inner) < outerLo | bottom(inner) > outerHi);
    expectTrue(bad <= 2, 'channel %d: %d of %d columns do not match the segment buffer', j, bad, W - 2);
  end

  % Channel 1 is sin(2*pi*3*t/30000) at sample t, one screen per 30000 samples.
  N = 30000;
  t = 0:N - 1;
  col = 1 + floor(t * W / N);
  v = sin(2 * pi * 3 * t / N);
  vmin = accumarray(col(:), v(:), [W 1], @min)';
  vmax = accumarray(col(:), v(:), [W 1], @max)';
  yTop = stats.offset(1) + stats.gain(1) * vmax + 0.5;
  yBottom = stats.offset(1) + stats.gain(1) * vmin + 0.5;
  hit = inColour(img, stats.colours(1, :));
  [top, bottom] = paintedRows(hit, 1:size(hit, 1), xs);
  inner = 2:W - 1;
  off = sum(isnan(top(inner)) | abs(top(inner) - yTop(inner)) > 2 | abs(bottom(inner) - yBottom(inner)) > 2);
  expectTrue(off <= 2, 'channel 1: %d of %d columns off the sine''s envelope', off, W - 2);

  % Title (white), status line and time scale (grey).
  white = inColour(img, [0.92 0.94 0.96]);
  grey = inColour(img, [0.62 0.66 0.72]);
  expectTrue(sum(sum(white(1:30, 1:round(end / 2)))) >= 100, 'title not drawn');
  expectTrue(sum(sum(grey(1:30, round(end / 2):end))) >= 50, 'status line not drawn');
  expectTrue(sum(sum(grey(round(stats.laneCentre(end) + laneH / 2):end, xs))) >= 100, 'time scale not drawn');
end

function hit = inColour(img, c)
  % Pixels painted in colour C: C itself, or (where the toolkit smooths
  % lines) C blended with the background by at least 40%.
  bg = reshape(img(end, end, :), 1, 3);
  d = reshape(c - bg, 1, 1, 3);
  p = img - reshape(bg, 1, 1, 3);
  alpha = sum(p .* d, 3) / sum(d .^ 2);
  residual = sqrt(sum((p - alpha .* d) .^ 2, 3));
  hit = alpha >= 0.4 & alpha <= 1.1 & residual < 0.08;
end

function [top, bottom] = paintedRows(hit, band, xs)
  % The first and last image row of the rows BAND (ascending, contiguous)
  % that HIT marks in each image column XS; NaN in a column with none.
  h = hit(band, xs);
  [~, first] = max(h, [], 1);
  [~, last] = max(flipud(h), [], 1);
  none = ~any(h, 1);
  top = first + band(1) - 1;
  bottom = band(end) + 1 - last;
  top(none) = NaN;
  bottom(none) = NaN;
end

function [seg, first] = channelRecords(stats, j, columns)
  % Shown channel J's records: its four rows of the segment buffer; the
  % records of its COLUMNS columns are seg(:, first + (1:COLUMNS)).
  seg = stats.segments(4 * j - 3:4 * j, :);
  first = 0;
  assert(size(seg, 2) == columns);
end

function [lo, hi] = sweepEnvelope(v, W, N)
  % The plain per-column minimum and maximum of a sweep: sample t (from 0)
  % of V (T-by-K) falls in column 1 + floor(mod(t, N)*W/N), and a column
  % shows the samples of the last sweep that reached it (N >= W: no column
  % is skipped). LO and HI are K-by-W, NaN where no sample fell.
  [T, K] = size(v);
  v = v * 1 + 0;   % the plug-in's gain 1 and offset 0: -0 becomes +0
  lo = nan(K, W); hi = nan(K, W);
  for t = 0:T - 1
    c = 1 + floor(mod(t, N) * W / N);
    if mod(t, N) == 0 || c ~= 1 + floor(mod(t - 1, N) * W / N)
      lo(:, c) = v(t + 1, :)'; hi(:, c) = v(t + 1, :)';
    else
      % As the plug-in compares: a smaller value replaces the minimum, a
      % larger one the maximum (so of 0 and -0 the first one stays).
      x = v(t + 1, :)';
      lo(lo(:, c) > x, c) = x(lo(:, c) > x);
      hi(x > hi(:, c), c) = x(x > hi(:, c));
    end
  end
end

function v = bankSamples(src, channels, T)
  % Samples 0..T-1 of the simulated channels CHANNELS, from the source's
  % waveform bank (what the boards interleave).
  span = size(src.bank, 2);
  v = zeros(T, numel(channels));
  for j = 1:numel(channels)
    h = channels(j);
    v(:, j) = src.bank(src.wave(h), mod((0:T - 1) + src.shift(h), span) + 1)';
  end
end

function chosenChannels()
  % Channels out of order (both boards, the mapped one too), one colour,
  % a gain and an offset per channel, no filter, 7 blocks of 100 frames
  % on a 600-sample sweep: the segment buffer holds each shown channel's
  % source envelope, and the one trace line draws it with that channel's
  % gain and offset, channel after channel, with NaN breaks.
  src = simulatedBoards('Channels', 16, 'SampleRate', 3000, 'BlockRate', 30);
  shown = [12 3 9 16 1];
  gain = [0.3 -0.2 0.45 0.1 0.25]; offset = [0.1 -0.2 0 0.3 -0.05];
  stats = streamScope(src, 'Blocks', 7, 'Channels', shown, 'Filter', 'none', 'Colours', [0.9 0.9 0.9], ...
                      'Gain', gain, 'Offset', offset, 'Columns', 100, 'SecondsPerScreen', 0.2, 'Pace', false);
  [lo, hi] = sweepEnvelope(bankSamples(src, shown, 700), 100, 600);
  expectBits(stats.segments(2:4:end, :), lo, 'minima of the shown channels');
  expectBits(stats.segments(4:4:end, :), hi, 'maxima of the shown channels');
  expectTrue(isequal(stats.groupChannels, {1:5}), 'one colour, one trace line');
  laneH = stats.laneHeight;
  Y = nan(2, 101, 5);
  for j = 1:5
    g = -laneH * gain(j); o = stats.laneCentre(j) - laneH * offset(j);
    Y(:, 1:100, j) = [lo(j, :) * g + o; hi(j, :) * g + o];
  end
  expectBits(get(stats.traceLines(1), 'YData')(:), Y(:), 'drawn trace y data');
end

function filterCarried()
  % Block by block, the filtered segment buffer is the envelope of one
  % recurStream call over the whole stream.
  src = simulatedBoards('Channels', 16, 'SampleRate', 3000, 'BlockRate', 30);
  b = [0.2 0.3 -0.1]; a = [1 -0.6 0.2];
  stats = streamScope(src, 'Blocks', 7, 'Filter', {b, a}, 'Columns', 100, 'SecondsPerScreen', 0.2, 'Pace', false);
  y = recurStream(b, a, bankSamples(src, 1:16, 700), zeros(2, 16), zeros(2, 16));
  [lo, hi] = sweepEnvelope(y, 100, 600);
  expectBits(stats.segments(2:4:end, :), lo, 'minima of the filtered channels');
  expectBits(stats.segments(4:4:end, :), hi, 'maxima of the filtered channels');
end

function fileToTheEnd()
  % A recording of 4 channels, 2.5 blocks long, read to its end.
  file = [tempname() '.raw'];
  cleanup = onCleanup(@() delete(file));
  fs = 3000; C = 4; frames = 250;
  t = (0:frames - 1)';
  x = round(1000 * [sin(2 * pi * 5 * t / fs), cos(2 * pi * 9 * t / fs), (t - 125) / 125, sign(sin(t / 7))]);
  fid = fopen(file, 'w'); fwrite(fid, int16(x.'), 'int16'); fclose(fid);
  src = recordingStream(file, 'ChannelCount', C, 'Scale', 0.001, 'SampleRate', fs, 'BlockRate', 30);
  stats = streamScope(src, 'Filter', 'none', 'Columns', 50, 'SecondsPerScreen', 0.1, 'Pace', false);
  expectTrue(strcmp(stats.stopped, 'exhausted') && stats.blocks == 3, 'stopped %s after %d blocks', stats.stopped, stats.blocks);
  % 300 samples per screen, 6 per column: the last 250 samples fill
  % columns 1..42; the envelope of each is the min/max of its samples.
  data = recordingRead(recordingInfo(file, 'ChannelCount', C, 'Scale', 0.001), 1, frames);
  col = 1 + floor(t * 50 / 300);
  for j = 1:C
    [seg, first] = channelRecords(stats, j, 50);
    want = [accumarray(col, data(:, j), [42 1], @min)'; accumarray(col, data(:, j), [42 1], @max)'];
    expectBits(seg([2 4], first + (1:42)), want, sprintf('channel %d envelope', j));
    expectTrue(all(isnan(seg(2, first + (43:50)))), 'channel %d: columns no sample reached were written', j);
  end
end

function stats = withKeys(src, options, actions)
  % streamScope on SRC with OPTIONS, unpaced; ACTIONS is a cell of {block,
  % function} pairs: each function runs while that block is handed over
  % (a key sent to the window is taken before the next block).
  next = src.next;
  src.next = @(k) actThenRead(k, actions, next);
  stats = streamScope(src, 'Pace', false, options{:});
end

function block = actThenRead(k, actions, next)
  for i = 1:2:numel(actions)
    if actions{i} == k, actions{i + 1}(); end
  end
  block = next(k);
end

function sendKey(key)
  % A real key event, through the X server, to the scope's window.
  % It is in the scope's queue before this block is handed over, so the
  % scope takes it before the next one.
  [status, out] = system(sprintf('xdotool search --name "^streamScope$" windowfocus --sync key %s 2>&1', key));
  expectTrue(status == 0, 'xdotool key %s: %s', key, out);
  f = findobj('type', 'figure', 'name', 'streamScope');
  t = tic;
  while isempty(getappdata(f(1), 'streamScopeKeys')) && toc(t) < 5
    pause(0.01);
  end
  expectTrue(~isempty(getappdata(f(1), 'streamScopeKeys')), 'key %s did not reach the window in 5 s', key);
end

function expectDrawn(stats, what)
  % Every trace line's y data are the segment buffer's records of the
  % page's channels, times their gain plus their offset, with NaN breaks.
  W = numel(stats.columnX);
  for q = 1:numel(stats.traceLines)
    lanes = find(ismember(stats.page, stats.groupChannels{q}));
    Y = nan(2, W + 1, numel(lanes));
    for i = 1:numel(lanes)
      j = stats.page(lanes(i));
      Y(1, 1:W, i) = stats.segments(4 * j - 2, :) * stats.gain(lanes(i)) + stats.offset(lanes(i));
      Y(2, 1:W, i) = stats.segments(4 * j, :) * stats.gain(lanes(i)) + stats.offset(lanes(i));
    end
    expectBits(get(stats.traceLines(q), 'YData')(:), Y(:), sprintf('%s: trace line %d', what, q));
  end
end

function pageKeys(pngFile)
  % 384 channels do not fit: a page of them, all named; page down shows
  % the next page's names and traces (their newest data at once).
  src = simulatedBoards('Channels', 384);
  stats = withKeys(src, {'Blocks', 5}, {3, @() sendKey('Next')});
  P = stats.page(1) - 1;
  expectTrue(stats.pages > 1 && P >= 40 && stats.laneHeight >= 14, '%d pages of %d lanes of %d pixels', ...
             stats.pages, P, stats.laneHeight);
  expectTrue(isequal(stats.page, P + (1:P)), 'page down shows channels %d..%d', stats.page(1), stats.page(end));
  expectTrue(isequal(stats.names, src.names(P + (1:P))), 'the names are not the second page''s');
  expectTrue(numel(stats.keys) == 1 && strcmp(stats.keys(1).key, 'pagedown'), 'keys taken: %d', numel(stats.keys));
  expectTrue(stats.inPlace && stats.size(2) <= 1200, 'buffers moved, or the window (%d high) is taller than the screen', stats.size(2));
  expectDrawn(stats, 'page 2');
  frame = getframe(stats.figure);
  imwrite(frame.cdata, pngFile);
  img = double(frame.cdata) / 255;
  for j = 1:P
    band = round(stats.laneCentre(j) - 6):round(stats.laneCentre(j) + 6);
    named = sum(sum(inColour(img, stats.colours(j, :))(band, 1:stats.columnX(1) - 10)));
    expectTrue(named >= 10, 'lane %d: its name is not drawn (%d pixels)', j, named);
  end
  fprintf('  screenshot at 384 channels: %s (%dx%d, lanes of %d pixels, %d pages)\n', pngFile, ...
          stats.size(1), stats.size(2), stats.laneHeight, stats.pages);
end

function gainKey()
  % Up doubles the drawn amplitude of channel 1, a sine of amplitude 1.
  stats = withKeys(simulatedBoards('Channels', 16), {'Blocks', 6, 'Filter', 'none'}, {3, @() sendKey('Up')});
  expectTrue(stats.gainFactor == 2 && all(stats.gain == -2 * 0.4 * stats.laneHeight), 'gain %s', mat2str(stats.gain));
  expectDrawn(stats, 'gain up');
  y = get(stats.traceLines(1), 'YData')(1:2 * 640);
  span = max(y(isfinite(y))) - min(y(isfinite(y)));
  expectTrue(abs(span - 2 * 0.8 * stats.laneHeight) < 0.02 * stats.laneHeight, ...
             'channel 1 spans %.2f pixels, twice the default is %.2f', span, 2 * 0.8 * stats.laneHeight);
end

function timeKey()
  % Right: 2 s per screen; the time scale is laid anew in the label buffer
  % and the sweep restarts at column 1.
  stats = withKeys(simulatedBoards('Channels', 16), {'Blocks', 6, 'Filter', 'none'}, {3, @() sendKey('Right')});
  expectTrue(stats.secondsPerScreen == 2, 'seconds per screen %g', stats.secondsPerScreen);
  ticks = cellfun(@(t) t{1}, stats.texts, 'UniformOutput', false);
  expectTrue(any(strcmp(ticks, '2 S')) && any(strcmp(ticks, '0.2 S')) && ~any(strcmp(ticks, '0.1 S')), ...
             'tick labels: %s', strjoin(ticks(end - 11:end), ', '));
  fresh = labelStage(strokeFont(), stats.texts, stats.marks, 0);
  expectBits(stats.labels(:, 1:stats.mark), fresh.segments, 'fixed labels in the label buffer');
  % 3 blocks of 1000 samples since the key, at 60000 samples per screen.
  reached = 1 + floor(2999 * 640 / 60000);
  expectTrue(all(all(isfinite(stats.segments(2:4:end, 1:reached))) & all(all(isnan(stats.segments(2:4:end, reached + 1:end))))), ...
             'the sweep did not restart at column 1');
  expectDrawn(stats, 'time base');
end

function pauseKey()
  % Space pauses the drawing: the traces stay as they were while the
  % buffers go on; space again draws the newest block.
  src = simulatedBoards('Channels', 16);
  grab = @() setappdata(0, 'scopeFrozen', [getappdata(0, 'scopeFrozen'), ...
                        {get(findobj('tag', 'streamScopeTrace'), 'YData')}]);
  setappdata(0, 'scopeFrozen', {});
  stats = withKeys(src, {'Blocks', 12}, {3, @() sendKey('space'), 6, grab, 9, grab, 10, @() sendKey('space')});
  frozen = getappdata(0, 'scopeFrozen');
  expectTrue(numel(frozen) == 2 && isequaln(frozen{1}, frozen{2}), 'the traces moved while paused');
  expectTrue(~stats.paused && numel(stats.keys) == 2, 'paused %d, %d keys', stats.paused, numel(stats.keys));
  expectDrawn(stats, 'resumed');
  expectTrue(~isequaln(get(findobj('tag', 'streamScopeTrace'), 'YData'), frozen{1}), 'resuming did not show the newest block');
  expectTrue(stats.inPlace, 'a buffer moved');
end

function quitKey()
  stats = withKeys(simulatedBoards('Channels', 8, 'BoardSize', 8), {'Blocks', 50}, {4, @() sendKey('q')});
  expectTrue(strcmp(stats.stopped, 'quit') && stats.blocks == 4, 'stopped %s after %d blocks', stats.stopped, stats.blocks);
  expectTrue(ishandle(stats.figure), 'the window closed on q');
end

function closeStops()
  stats = scopeActedOnAt(3, @close);
  expectTrue(strcmp(stats.stopped, 'closed') && stats.blocks == 3, 'stopped %s after %d blocks', stats.stopped, stats.blocks);
  expectTrue(~ishandle(stats.figure), 'the window is still open');
end

function memoryGivenBackWhenItStops()
  % In this process the toolkit runs the interpreter in a thread of its
  % own, whose allocator heaps (64 MiB at most, mapped arrays above that)
  % show little of the thresholds. The checks run in octave-cli, where the
  % interpreter is the process's main thread, in FLTK windows on the same
  % display (scopeMemoryCheck).
  here = fileparts(mfilename('fullpath'));
  code = sprintf('addpath(''%s''); scopeMemoryCheck(''%s'')', here, fileparts(which('heapReuse')));
  [status, out] = system(sprintf('"%s" --no-gui --norc -q --eval "%s" 2>&1', octaveCli(), code));
  lines = strsplit(out, "\n");
  lines = lines(~cellfun(@isempty, regexp(lines, '^  (pass|FAIL)|^scope memory', 'once')));
  fprintf('%s\n', lines{:});
  expectTrue(status == 0 && ~isempty(regexp(out, 'scope memory: [1-9]\d* passed, 0 failed', 'once')), ...
             'scopeMemoryCheck in octave-cli: %s', out);
end

function stats = scopeActedOnAt(last, action)
  % streamScope on 8 simulated channels, unpaced, for up to 50 blocks, with
  % ACTION applied to the scope window while block LAST is handed over.
  src = simulatedBoards('Channels', 8, 'BoardSize', 8);
  src.next = @(k) actAt(k, last, action, src.next);
  stats = streamScope(src, 'Blocks', 50, 'Pace', false);
end

function block = actAt(k, last, action, next)
  if k == last
    f = findobj('type', 'figure', 'name', 'streamScope');
    action(f(1));
  end
  block = next(k);
end

function pressKey(f)
  % A key pressed in window F: its key callback, called as a key event would.
  cb = get(f, 'KeyPressFcn');
  cb(f, struct('Key', 'q'));
end
