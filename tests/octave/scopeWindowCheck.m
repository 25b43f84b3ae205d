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
            @() recordingPicture(fullfile(folder, [base '-recording.png'])), @recordingRescaled, ...
            @() pageKeys(fullfile(folder, [base '-384.png'])), @lastPage, @gainKeys, @timeKeys, @filterKey, ...
            @pauseKey, @pauseKeepsFilling, @quitKey, @closeStops, @memoryGivenBackWhenItStops};
  names = {'picture', 'chosen channels, gain and offset', 'filter histories carried', 'recording to its end', ...
           'recording: names, units, recording time, events, gain from the data', ...
           'recording: a rescales to the screen', 'page down at 384 channels', ...
           'End and page down reach the last page', 'gain up and down', 'time base longer and shorter', ...
           'f turns the filter off', 'pause and resume', 'p pauses; the buffers go on filling', 'q quits', ...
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
  % The defaults the help gives: 640 columns, lanes of 40 pixels where the
  % screen has room (16 lanes here), and the frame's time shared out whole.
  sh = stats.share;
  parts = [sh.plugins, sh.script, sh.drawing];
  expectTrue(numel(stats.columnX) == 640 && laneH == 40, '%d columns, lanes of %g pixels', numel(stats.columnX), laneH);
  expectTrue(all(parts >= 0 & parts <= 1) && abs(sum(parts) - 1) < 1e-9 && sh.drawing > 0, ...
             'time shares %s', mat2str(parts, 3));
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
    Y(:, 1:100, j) = inLane([lo(j, :) * g + o; hi(j, :) * g + o], stats, j);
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
      Y(1, 1:W, i) = inLane(stats.segments(4 * j - 2, :) * stats.gain(lanes(i)) + stats.offset(lanes(i)), stats, lanes(i));
      Y(2, 1:W, i) = inLane(stats.segments(4 * j, :) * stats.gain(lanes(i)) + stats.offset(lanes(i)), stats, lanes(i));
    end
    expectBits(get(stats.traceLines(q), 'YData')(:), Y(:), sprintf('%s: trace line %d', what, q));
  end
end

function [file, cleanup, want] = recordingFixture()
  % A 40 s EDF+ recording at 256 Hz: 10 EEG channels in uV (sines of 20 to
  % 60 uV, O1's four times as large from 23 s on), EOG in uV and ECG in mV,
  % each stored with its own gain and offset; four events, the first
  % before the 12 s the tests start at.
  fs = 256;
  t = (0:40 * fs - 1)' / fs;
  mu = char([194 181]);
  want.names = {'Fp1', 'Fp2', 'F3', 'F4', 'C3', 'C4', 'P3', 'P4', 'O1', 'O2', 'EOG', 'ECG'};
  want.units = [repmat({[mu 'V']}, 1, 11), {'mV'}];
  x = zeros(numel(t), 12);
  for j = 1:10
    a = 20 + 4 * j;
    x(:, j) = a * (0.7 * sin(2 * pi * (8 + j / 2) * t + j) + 0.3 * sin(2 * pi * (1.5 + j / 7) * t));
  end
  x(:, 9) = x(:, 9) .* (1 + 3 * (t >= 23));
  x(:, 11) = 150 * sin(2 * pi * 0.4 * t) .* (0.6 + 0.4 * sin(2 * pi * 0.05 * t));
  x(:, 12) = 1.1 * exp(-mod(t, 0.9) / 0.02) .* (mod(t, 0.9) < 0.1) - 0.1 * sin(2 * pi * 1.1 * t);
  want.events = {3, 0, 'Lights off'; 14.5, 0, 'Eyes closed'; 17.25, 2, 'Photic 10 Hz'; 24, 0, 'Artefact'};
  folder = tempname();
  mkdir(folder);
  file = fullfile(folder, 'night-0412.edf');
  cleanup = onCleanup(@() removeFixture(file, folder));
  scopeEdfFixture(file, x, fs, want.names, want.units, want.events);
  want.fs = fs;
end

function removeFixture(file, folder)
  delete(file);
  rmdir(folder);
end

function expectInLanes(stats, what)
  % Every drawn point of every trace lies inside its lane, and the gain
  % fits the lane: few points are held at its edges.
  W = numel(stats.columnX);
  for q = 1:numel(stats.traceLines)
    lanes = find(ismember(stats.page, stats.groupChannels{q}));
    Y = reshape(get(stats.traceLines(q), 'YData'), 2 * (W + 1), numel(lanes));
    for i = 1:numel(lanes)
      y = Y(isfinite(Y(:, i)), i);
      off = abs(y - stats.laneCentre(lanes(i))) - stats.laneHeight / 2;
      expectTrue(~isempty(y) && all(off <= 0), '%s: channel %s leaves its lane by %.1f pixels (%d points)', what, ...
                 stats.names{lanes(i)}, max([off; -Inf]), sum(off > 0));
      % The gain fits the lane to the data: at most 2% of the points are
      % held at its edges (the filter's start, a spike).
      edge = sum(off == 0);
      expectTrue(edge <= 0.02 * numel(y), '%s: channel %s: %d of %d points held at the lane''s edge', what, ...
                 stats.names{lanes(i)}, edge, numel(y));
    end
  end
end

function expectEvents(stats, want, shown, start, N, what)
  % The events SHOWN (indices into WANT.events, sorted by onset) are
  % marked: a line through the lanes at the column of the event's sample
  % in the sweep, drawn (in the event colour), and its text above the
  % lanes from there.
  expectTrue(isequal(stats.eventsShown, shown), '%s: events shown %s, expected %s', what, mat2str(stats.eventsShown), ...
             mat2str(shown));
  columns = arrayfun(@(e) 1 + floor(mod(round((want.events{e, 1} - start) * want.fs), N) * numel(stats.columnX) / N), shown);
  expectTrue(isequal(stats.eventColumns, columns), '%s: event columns %s, expected %s', what, ...
             mat2str(stats.eventColumns), mat2str(columns));
  texts = cellfun(@(t) t{1}, stats.texts, 'UniformOutput', false);
  expectTrue(all(ismember(want.events(shown, 3)', texts)), '%s: event texts not laid', what);
  frame = getframe(stats.figure);
  img = double(frame.cdata) / 255;
  amber = inColour(img, [0.89 0.70 0.25]);
  lanes = round(stats.laneCentre(1) - stats.laneHeight / 2) + 1:round(stats.laneCentre(end) + stats.laneHeight / 2);
  for c = columns
    x = floor(stats.columnX(c)) + 1;
    expectTrue(sum(amber(lanes, x)) >= 0.9 * numel(lanes), '%s: the mark in column %d covers %d of %d rows', what, c, ...
               sum(amber(lanes, x)), numel(lanes));
    expectTrue(sum(sum(amber(lanes(1) - 12:lanes(1) - 1, x:x + 30))) >= 15, '%s: no event text right of column %d', what, c);
  end
  others = setdiff(1:numel(stats.columnX), [columns - 1, columns, columns + 1]);
  xs = floor(stats.columnX(others)) + 1;
  expectTrue(~any(sum(amber(lanes, xs), 1) >= 0.5 * numel(lanes)), '%s: an event line in another column', what);
end

function recordingPicture(pngFile)
  % The recording from 12 s, 10 s a screen, for one screen: each lane
  % holds its name and unit as the font lays them, the traces at the gain
  % chosen from the data stay in their lanes, the time axis reads the
  % recording's time from 12 s, and the events of 14.5 s and 17.25 s are
  % marked in their columns.
  [file, cleanup, want] = recordingFixture(); %#ok<ASGLU>
  src = recordingStream(file, 'Start', 12, 'BlockRate', 4);
  stats = streamScope(src, 'Blocks', 40, 'SecondsPerScreen', 10, 'Pace', false);
  expectTrue(stats.blocks == 40 && stats.inPlace, '%d blocks, in place %d', stats.blocks, stats.inPlace);
  [~, base, ext] = fileparts(file);
  title = stats.texts{cellfun(@(t) t{3} == 22 && t{4} == 8, stats.texts)}{1};
  expectTrue(strcmp(title, [base ext ' - 12 channels - 256 Hz']), 'title "%s"', title);
  expectTrue(isequal(stats.names, want.names) && isequal(stats.units, want.units), 'names or units not the file''s');
  % The names, then the units, as strokeText lays them: a name 9 pixels
  % high from x = 8, a unit 0.78 of that, ending 6 pixels left of the traces.
  font = strokeFont();
  n = strokeText(font, [want.names{:}, want.units{:}]);
  seg = zeros(4, n); col = zeros(6, n); fill = zeros(1, 2);
  for j = 1:12
    strokeText(font, want.names{j}, seg, col, fill, 8, stats.laneCentre(j) + 4.5, 0.78 * 9, 9, stats.colours(j, :));
  end
  unitH = 0.78 * 9;
  for j = 1:12
    chars = numel(regexp(want.units{j}, '.', 'match'));
    strokeText(font, want.units{j}, seg, col, fill, stats.columnX(1) - 0.5 - 6 - 0.78 * unitH * chars, ...
               stats.laneCentre(j) + 4.5, 0.78 * unitH, unitH, [0.62 0.66 0.72]);
  end
  expectBits(stats.labels(:, 1:n), seg, 'names and units in the label buffer');
  % Recording time on the axis: 12 s to 22 s, a tick a second.
  texts = cellfun(@(t) t{1}, stats.texts, 'UniformOutput', false);
  ticks = texts(~cellfun(@isempty, regexp(texts, '^\d+ s$')));
  expectTrue(stats.screenStart == 12 && isequal(ticks, arrayfun(@(t) sprintf('%d s', t), 12:22, 'UniformOutput', false)), ...
             'time axis from %g s: %s', stats.screenStart, strjoin(ticks, ', '));
  % EEG lanes of 24..60 uV peaks at about 0.4 lanes per peak, ECG's 1.1 mV too.
  expectTrue(all(stats.laneGain(1:10) > 0.4 / 70 & stats.laneGain(1:10) < 0.4 / 20) && stats.laneGain(12) > 0.2, ...
             'lanes at gains %s', mat2str(stats.laneGain, 3));
  expectInLanes(stats, 'default gain');
  expectDrawn(stats, 'recording');
  expectEvents(stats, want, [2 3], 12, 2560, 'first screen');
  frame = getframe(stats.figure);
  imwrite(frame.cdata, pngFile);
  fprintf('  screenshot of a recording: %s (%dx%d)\n', pngFile, stats.size(1), stats.size(2));
end

function recordingRescaled()
  % Further on, O1 grows fourfold (23 s on) and Up doubles every gain: a
  % rescales every lane to what is on screen, so every trace is in its
  % lane again; the axis reads 22 s to 32 s for the second sweep, and the
  % events on screen are those of 17.25 s (the first sweep's end) and 24 s.
  [file, cleanup, want] = recordingFixture(); %#ok<ASGLU>
  src = recordingStream(file, 'Start', 12, 'BlockRate', 4);
  stats = withKeys(src, {'Blocks', 60, 'SecondsPerScreen', 10}, {50, @() sendKey('Up'), 57, @() sendKey('a')});
  expectTrue(stats.gainFactor == 1 && numel(stats.keys) == 2, 'gain factor %g after a', stats.gainFactor);
  expectInLanes(stats, 'after a');
  expectDrawn(stats, 'after a');
  ticks = cellfun(@(t) t{1}, stats.texts, 'UniformOutput', false);
  expectTrue(stats.screenStart == 22 && all(ismember({'22 s', '27 s', '32 s'}, ticks)) && ~any(strcmp(ticks, '21 s')), ...
             'time axis from %g s', stats.screenStart);
  expectEvents(stats, want, [3 4], 12, 2560, 'second sweep');
end

function y = inLane(y, stats, lane)
  % Y (pixel rows) drawn within lane LANE: a point beyond it at its edge.
  half = stats.laneHeight / 2;
  gap = isnan(y);
  y = min(max(y, stats.laneCentre(lane) - half), stats.laneCentre(lane) + half);
  y(gap) = NaN;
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

function gainKeys()
  % Up doubles, Down halves the drawn amplitude of channel 1, a sine of
  % amplitude 1, from a gain of 0.2 lane heights per unit (so that twice
  % it still fits the lane).
  for c = {{'Up', 2}, {'Down', 0.5}}
    [key, factor] = c{1}{:};
    stats = withKeys(simulatedBoards('Channels', 16), {'Blocks', 6, 'Filter', 'none', 'Gain', 0.2}, {3, @() sendKey(key)});
    expectTrue(stats.gainFactor == factor && isequal(stats.laneGain, 0.2 * ones(1, 16)) && ...
               isequal(stats.gain, -factor * 0.2 * stats.laneHeight * ones(1, 16)), '%s: gain %s', key, mat2str(stats.gain));
    expectDrawn(stats, key);
    y = get(stats.traceLines(1), 'YData')(1:2 * 640);
    span = max(y(isfinite(y))) - min(y(isfinite(y)));
    want = factor * 2 * stats.laneGain(1) * stats.laneHeight;
    expectTrue(abs(span - want) < 0.02 * stats.laneHeight, '%s: channel 1 spans %.2f pixels, %g times its gain''s is %.2f', ...
               key, span, factor, want);
    close(stats.figure);   % the next window is the one keys go to
  end
end

function timeKeys()
  % Right: 2 s per screen, Left: 0.5 s; the time scale is laid anew in the
  % label buffer, in the stream's time from the restart (0.1 s: 3 blocks of
  % 1000 samples at 30 kHz), and the sweep restarts at column 1.
  cases = {'Right', 2, {'0.2 s', '2 s'}, {'0.1 s', '0.3 s'}; ...
           'Left', 0.5, {'0.1 s', '0.15 s', '0.6 s'}, {'0 s', '0.05 s', '0.65 s'}};
  for c = 1:rows(cases)
    [key, secs, have, lack] = cases{c, :};
    stats = withKeys(simulatedBoards('Channels', 16), {'Blocks', 6, 'Filter', 'none'}, {3, @() sendKey(key)});
    expectTrue(stats.secondsPerScreen == secs && stats.screenStart == 0.1, '%s: %g seconds per screen from %g s', key, ...
               stats.secondsPerScreen, stats.screenStart);
    ticks = cellfun(@(t) t{1}, stats.texts, 'UniformOutput', false);
    expectTrue(all(ismember(have, ticks)) && ~any(ismember(lack, ticks)), '%s: tick labels %s', key, ...
               strjoin(ticks(end - 11:end), ', '));
    fresh = labelStage(strokeFont(), stats.texts, stats.marks, 0);
    expectBits(stats.labels(:, 1:stats.mark), fresh.segments, sprintf('%s: fixed labels in the label buffer', key));
    % 3 blocks of 1000 samples since the key.
    reached = 1 + floor(2999 * 640 / (secs * 30000));
    expectTrue(all(all(isfinite(stats.segments(2:4:end, 1:reached))) & all(all(isnan(stats.segments(2:4:end, reached + 1:end))))), ...
               '%s: the sweep did not restart at column 1', key);
    expectDrawn(stats, key);
    close(stats.figure);
  end
end

function lastPage()
  % 384 channels: End, and page down as often as there are pages, show the
  % last page, which ends at channel 384.
  src = simulatedBoards('Channels', 384, 'SampleRate', 3000, 'BlockRate', 30);
  probe = streamScope(src, 'Blocks', 1, 'Pace', false, 'Visible', 'off');
  close(probe.figure);
  P = numel(probe.page);
  pages = ceil(384 / P);
  downs = [num2cell(2 + (1:pages)); repmat({@() sendKey('Next')}, 1, pages)];
  for c = {{'End', {3, @() sendKey('End')}}, {'PageDown', downs(:)'}}
    [what, actions] = c{1}{:};
    stats = withKeys(src, {'Blocks', pages + 4, 'Filter', 'none'}, actions);
    expectTrue(stats.pages == pages && isequal(stats.page, (pages - 1) * P + 1:384), '%s: page %d..%d of %d pages', ...
               what, stats.page(1), stats.page(end), stats.pages);
    expectTrue(isequal(stats.names, src.names((pages - 1) * P + 1:384)), '%s: the names are not the last page''s', what);
    expectDrawn(stats, what);
    close(stats.figure);
  end
end

function filterKey()
  % f turns the default filter off: from the next block on the samples are
  % drawn as they come, so once a screen has passed the segment buffer is
  % the envelope of the unfiltered stream.
  src = simulatedBoards('Channels', 16, 'SampleRate', 3000, 'BlockRate', 30);
  stats = withKeys(src, {'Blocks', 10, 'Columns', 100, 'SecondsPerScreen', 0.2}, {3, @() sendKey('f')});
  expectTrue(~stats.filterOn && numel(stats.keys) == 1, 'filter on %d, %d keys', stats.filterOn, numel(stats.keys));
  [lo, hi] = sweepEnvelope(bankSamples(src, 1:16, 1000), 100, 600);
  expectBits(stats.segments(2:4:end, :), lo, 'minima with the filter off');
  expectBits(stats.segments(4:4:end, :), hi, 'maxima with the filter off');
  expectDrawn(stats, 'filter off');
end

function pauseKeepsFilling()
  % p pauses the drawing: the traces stay as they were while the buffers
  % go on filling; p again draws them, and the sweep is the envelope of the
  % newest blocks (the last screen of the stream).
  src = simulatedBoards('Channels', 16, 'SampleRate', 3000, 'BlockRate', 30);
  grab = traceGrabber();
  stats = withKeys(src, {'Blocks', 16, 'Filter', 'none', 'Columns', 100, 'SecondsPerScreen', 0.2}, ...
                   {3, @() sendKey('p'), 5, grab, 12, grab, 13, @() sendKey('p')});
  frozen = getappdata(0, 'scopeFrozen');
  expectTrue(numel(frozen) == 2 && isequaln(frozen{1}, frozen{2}), 'the traces moved while paused');
  expectTrue(~stats.paused && numel(stats.keys) == 2 && all(strcmp({stats.keys.key}, 'p')), 'paused %d, %d keys', ...
             stats.paused, numel(stats.keys));
  [lo, hi] = sweepEnvelope(bankSamples(src, 1:16, 1600), 100, 600);
  expectBits(stats.segments(2:4:end, :), lo, 'minima after the pause');
  expectBits(stats.segments(4:4:end, :), hi, 'maxima after the pause');
  expectDrawn(stats, 'resumed');
end

function pauseKey()
  % Space pauses the drawing: the traces stay as they were while the
  % buffers go on; space again draws the newest block.
  src = simulatedBoards('Channels', 16);
  grab = traceGrabber();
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

function grab = traceGrabber()
  % A key-time action that keeps the traces' YData as they are drawn then
  % (read back with getappdata(0, 'scopeFrozen')), the list emptied first.
  setappdata(0, 'scopeFrozen', {});
  grab = @() setappdata(0, 'scopeFrozen', [getappdata(0, 'scopeFrozen'), ...
                        {get(findobj('tag', 'streamScopeTrace'), 'YData')}]);
end
