function tests = testOverviewPicture()
% The overview's picture (recordingOverview's Svg and Plot): every lane
% scaled on its own and held inside its lane, names and units in the order
% of Channels, the time axis and the time of day, the events, no points
% past a channel's last column, the LaneScale option, and the figure.
  ROOT = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(ROOT, 'toolbox'));
  tests = {@everyLaneFillsItsOwnLane, @namesAndUnitsFollowChannels, @timeAxisInRecordingTime, ...
           @eventsAtTheirOnsets, @noPointsPastTheLastColumn, @laneScaleSetsUnitsPerLane, ...
           @laneScaleRejected, @figureShowsTheSamePicture};
end

function everyLaneFillsItsOwnLane()
  % Six channels of very different ranges, 60 s at 100 Hz over 300
  % columns (20 frames each): a microvolt sine, a DC channel a million
  % microvolts off zero swinging by three million, a channel with three
  % columns of a 100 times larger pop, millivolts, a temperature that
  % moves by 0.05 degrees around 36.5, and a trigger line, 0 but for two
  % columns at 1. Each lane (40 px: 1200/6 capped at 40) must hold its
  % trace strictly inside its lane lines and, away from the pop, span at
  % least 0.6 of it (the default fits the middle 98% of the columns' range
  % to 0.8 of the lane; the trigger, flat between its two columns, by its
  % whole range).
  t = (0:5999)' / 100;
  X = [40 * sin(2*pi*7*t) + 10 * sin(2*pi*0.2*t), 1e6 + 3e6 * sin(2*pi*t/20), 30 * sin(2*pi*5*t), ...
       0.8 * sin(2*pi*1.2*t), 36.5 + 0.05 * sin(2*pi*t/30), zeros(6000, 1)];
  X(1981:2040, 3) = 3000;                     % frames 1980-2039 from 0: columns 100-102
  X([1001 4001], 6) = 1;
  [info, cleanup] = rawRecording(X, 100, [0.01 100 0.1 1e-4 1e-5 1], [0 1e6 0 0 36.5 0]);
  svg = overviewSvg(info, 'Columns', 300);
  [lanes, x0] = laneLines(svg);
  expectTrue(numel(lanes) == 7 && all(abs(diff(lanes) - 40) < 1e-9), 'lane lines at %s', mat2str(lanes));
  traces = tracePoints(svg);
  for h = 1:6
    xy = traces{h};
    expectTrue(min(xy(:, 2)) > lanes(h) && max(xy(:, 2)) < lanes(h + 1), ...
               'channel %d drawn from y %g to %g, its lane is %g to %g', h, min(xy(:, 2)), max(xy(:, 2)), lanes(h), lanes(h + 1));
    calm = xy(xy(:, 1) < x0 + 99 | xy(:, 1) > x0 + 102, 2);
    expectTrue(max(calm) - min(calm) > 0.6 * 40, 'channel %d spans %g px of its 40 px lane', h, max(calm) - min(calm));
  end
  % The pop is drawn, cut at the lane's top edge (half a pixel inside).
  expectTrue(min(traces{3}(:, 2)) == lanes(3) + 0.5, 'the pop of channel 3 reaches y %g', min(traces{3}(:, 2)));
end

function namesAndUnitsFollowChannels()
  % Channels by name and by number, in any order: the lanes' names and
  % units come in that order, each inside its lane, with text that needs
  % escaping in an SVG and a UTF-8 unit.
  mu = char([194 181]);
  t = (0:999)' / 100;
  X = [sin(2*pi*t), 2 * sin(2*pi*3*t), 3 * cos(2*pi*t)];
  names = {'Fp1', 'A&B <"x">', 'ECG'};
  units = {[mu 'V'], 'mV', ''};
  [info, cleanup] = rawRecording(X, 100, [1e-3 1e-3 1e-3], [0 0 0], 'Names', names, 'Units', units);
  for selection = {{'ECG', 'Fp1', 'A&B <"x">'}, [3 1 2]}
    svg = overviewSvg(info, 'Columns', 100, 'Channels', selection{1});
    lanes = laneLines(svg);
    shown = svgTexts(svg, 'name');
    unit = svgTexts(svg, 'unit');
    bars = svgTexts(svg, 'scale');
    expectTrue(isequal(shown.text, names([3 1 2])), 'names drawn: %s', strjoin(shown.text, ' | '));
    expectTrue(isequal(unit.text, units([3 1 2])), 'units drawn: %s', strjoin(unit.text, ' | '));
    order = [3 1 2];
    for h = 1:3
      expectTrue(shown.y(h) > lanes(h) && shown.y(h) < lanes(h + 1) && unit.y(h) > lanes(h) && unit.y(h) < lanes(h + 1), ...
                 'name %d at y %g, unit at %g: its lane is %g to %g', h, shown.y(h), unit.y(h), lanes(h), lanes(h + 1));
      expectTrue(isempty(units{order(h)}) || ~isempty(regexp(bars.text{h}, [' ' units{order(h)} '$'], 'once')), ...
                 'scale label %d "%s" without its unit', h, bars.text{h});
    end
  end
  expectTrue(~isempty(strfind(svg, '>A&amp;B &lt;&quot;x&quot;&gt;</text>')), 'the name is not escaped');
end

function timeAxisInRecordingTime()
  % 300 s at 100 Hz over 600 columns (2 px a second): ticks at least 90 px
  % apart take a step of 60 s (45 s is no step of the axis), labelled
  % h:mm:ss at x = left + 2t, and the time of day from a start at
  % 23:58:30, across midnight.
  [info, cleanup] = rawRecording(sin((1:30000)' / 50), 100, 1e-3, 0, 'StartTime', [2024 1 1 23 58 30]);
  svg = overviewSvg(info, 'Columns', 600);
  [~, x0] = laneLines(svg);
  ticks = svgTexts(svg, 'tick');
  clock = svgTexts(svg, 'clock');
  expectTrue(isequal(ticks.text, {'0:00:00', '0:01:00', '0:02:00', '0:03:00', '0:04:00', '0:05:00'}), ...
             'tick labels %s', strjoin(ticks.text, ' '));
  expectTrue(max(abs(ticks.x - (x0 + 2 * (0:60:300)))) < 0.051, 'tick labels at x %s', mat2str(ticks.x - x0));
  expectTrue(isequal(clock.text, {'23:58:30', '23:59:30', '00:00:30', '00:01:30', '00:02:30', '00:03:30'}), ...
             'times of day %s', strjoin(clock.text, ' '));
  expectTrue(isequal(clock.x, ticks.x), 'times of day not under their ticks');
  title = svgTexts(svg, 'title');
  expectTrue(~isempty(strfind(title.text{1}, '0:05:00 at 100 Hz, started 2024-01-01 23:58:30')), 'title "%s"', title.text{1});
  % 10 s over 200 columns (20 px a second): a 5 s step, in seconds.
  [info, cleanup] = rawRecording(sin((1:1000)' / 50), 100, 1e-3, 0);
  svg = overviewSvg(info, 'Columns', 200);
  [~, x0] = laneLines(svg);
  ticks = svgTexts(svg, 'tick');
  caption = svgTexts(svg, 'caption');
  expectTrue(isequal(ticks.text, {'0', '5', '10'}) && max(abs(ticks.x - (x0 + [0 100 200]))) < 0.051, ...
             'tick labels %s at x %s', strjoin(ticks.text, ' '), mat2str(ticks.x - x0));
  clock = svgTexts(svg, 'clock');
  expectTrue(isequal(caption.text, {'time (s)'}) && isempty(clock.text), 'caption %s', strjoin(caption.text, ' '));
end

function eventsAtTheirOnsets()
  % 60 s over 300 columns: 5 px a second. Events given out of order, one
  % with a duration (a shaded span 4 s = 20 px wide), one past the end
  % (not drawn): dashed lines at x = left + 5*onset, texts 3 px right of
  % them, in order of onset.
  ev = struct('onset', {30, 12, 59.9, 75}, 'duration', {4, 0, 0, 0}, ...
              'text', {'Photic & flash', 'Eyes closed', 'End marker', 'past the end'});
  [info, cleanup] = rawRecording(sin((1:6000)' / 30), 100, 1e-3, 0, 'Events', ev);
  svg = overviewSvg(info, 'Columns', 300);
  [lanes, x0] = laneLines(svg);
  marks = svgLines(svg, 'event');
  want = x0 + 5 * [12 30 59.9];
  expectTrue(size(marks, 2) == 3 && max(abs(marks(1, :) - want)) < 0.051 && isequal(marks(1, :), marks(3, :)), ...
             'event lines at x %s, expected %s', mat2str(marks(1, :) - x0), mat2str(want - x0));
  expectTrue(all(marks(4, :) == lanes(end)) && all(marks(2, :) < lanes(1)), 'event lines from y %s to %s', ...
             mat2str(marks(2, :)), mat2str(marks(4, :)));
  texts = svgTexts(svg, 'event');
  expectTrue(isequal(texts.text, {'Eyes closed', 'Photic & flash', 'End marker'}), 'event texts %s', strjoin(texts.text, ' | '));
  expectTrue(max(abs(texts.x - want - 3)) < 0.051, 'event texts at x %s', mat2str(texts.x - x0));
  span = regexp(svg, '<rect class="eventSpan" x="([^"]*)" y="[^"]*" width="([^"]*)"', 'tokens');
  expectTrue(numel(span) == 1 && abs(str2double(span{1}{1}) - want(2)) < 0.051 && str2double(span{1}{2}) == 20, ...
             'event spans %s', strjoin(cellfun(@(s) strjoin(s, ','), span, 'UniformOutput', false), ' '));
end

function noPointsPastTheLastColumn()
  % 7 frames at 7 Hz over 10 columns: frame s lies in column
  % 1 + floor(10s/7) = 1 2 3 5 6 8 9; traceEnvelope puts columns 4 and 7 on
  % the line between their neighbours, and column 10 holds nothing: the
  % points are at the middles of columns 1 to 9 and nowhere else.
  [info, cleanup] = rawRecording((1:7)', 7, 1, 0);
  svg = overviewSvg(info, 'Columns', 10);
  [~, x0] = laneLines(svg);
  xy = tracePoints(svg);
  expectTrue(isequal(unique(xy{1}(:, 1))', x0 + (1:9) - 0.5), 'points at x %s', mat2str(unique(xy{1}(:, 1))' - x0));
  expectTrue(isempty(strfind(lower(svg), 'nan')), 'the SVG holds NaN');
  % Two channels of the same 100 frames at 10 and 5 Hz: 10 s and 20 s on a
  % 20 s axis over 50 columns, so the first ends half way.
  [info, cleanup] = rawRecording([(1:100)', -(1:100)'], [10 5], [1 1], [0 0]);
  svg = overviewSvg(info, 'Columns', 50);
  [~, x0] = laneLines(svg);
  xy = tracePoints(svg);
  % The last columns' middles: 9.9 s and 19.8 s, at 2.5 px a second.
  expectTrue(abs(max(xy{1}(:, 1)) - x0 - 24.75) < 0.051 && max(xy{2}(:, 1)) == x0 + 49.5, ...
             'the channels end at x %g and %g', max(xy{1}(:, 1)) - x0, max(xy{2}(:, 1)) - x0);
  % An EDF of 5 one-second records, 10 samples of channel 1 and 1 of
  % channel 2 in each, over 20 columns (4 px a second): channel 2's samples
  % lie in columns 1 + floor(20s/5) = 1 5 9 13 17, so it ends at column
  % 17's middle, x = left + 16.5, though channel 1 fills all 20.
  [info, cleanup] = edfRecording({1:50, [5 -5 5 -5 5]}, [10 1]);
  svg = overviewSvg(info, 'Columns', 20);
  [~, x0] = laneLines(svg);
  xy = tracePoints(svg);
  expectTrue(max(xy{1}(:, 1)) == x0 + 19.5 && isequal(unique(xy{2}(:, 1))', x0 + (1:17) - 0.5), ...
             'channel 1 ends at x %g, channel 2''s points at %s', max(xy{1}(:, 1)) - x0, mat2str(unique(xy{2}(:, 1))' - x0));
  expectTrue(isempty(strfind(lower(svg), 'nan')), 'the SVG holds NaN');
end

function laneScaleSetsUnitsPerLane()
  % Two lanes of 40 px: A swings -50..50 uV, B -2..2 mV around 1000 mV.
  %   LaneScale [200 8]: A spans 100/200*40 = 20 px, B 4/8*40 = 20 px; bars
  %     the largest 1-2-5 value up to 0.8 lane: 100 uV (20 px), 5 mV (25 px)
  %   LaneScale 400: A 10 px, B 0.4 px; bars 200 uV, 200 mV (20 px each)
  %   'common': 100/0.8 = 125 units a lane for both: A 32 px, B 1.28 px;
  %     bars 100 uV, 100 mV (32 px each)
  %   'lane' (default): A 125, B 4/0.8 = 5 units a lane: 32 px each;
  %     bars 100 uV (32 px), 2 mV (2/5*40 = 16 px)
  % Each trace is centred on its lane (B's 1000 mV offset gone).
  mu = char([194 181]);
  square = 2 * mod(floor((0:1999)' / 10), 2) - 1;          % 5 Hz at 100 Hz
  [info, cleanup] = rawRecording([50 * square, 1000 + 2 * square], 100, [1 0.5], [0 1000], ...
                                 'Units', {[mu 'V'], 'mV'});
  cases = {{'LaneScale', [200 8]}, [20 20], {['100 ' mu 'V'], '5 mV'}, [20 25]; ...
           {'LaneScale', 400}, [10 0.4], {['200 ' mu 'V'], '200 mV'}, [20 20]; ...
           {'LaneScale', 'common'}, [32 1.28], {['100 ' mu 'V'], '100 mV'}, [32 32]; ...
           {}, [32 32], {['100 ' mu 'V'], '2 mV'}, [32 16]};
  for k = 1:size(cases, 1)
    svg = overviewSvg(info, 'Columns', 100, cases{k, 1}{:});
    lanes = laneLines(svg);
    xy = tracePoints(svg);
    bars = svgTexts(svg, 'scale');
    barLines = svgLines(svg, 'scaleBar');
    for h = 1:2
      y = xy{h}(:, 2);
      middle = (lanes(h) + lanes(h + 1)) / 2;
      expectTrue(abs(max(y) - min(y) - cases{k, 2}(h)) <= 0.11 && abs((max(y) + min(y)) / 2 - middle) <= 0.06, ...
                 'case %d: channel %d spans y %g to %g, expected %g px around %g', k, h, min(y), max(y), cases{k, 2}(h), middle);
      expectTrue(abs(barLines(4, h) - barLines(2, h) - cases{k, 4}(h)) <= 0.11, 'case %d: bar %d is %g px', ...
                 k, h, barLines(4, h) - barLines(2, h));
    end
    expectTrue(isequal(bars.text, cases{k, 3}), 'case %d: scale labels %s', k, strjoin(bars.text, ' | '));
  end
end

function laneScaleRejected()
  [info, cleanup] = rawRecording(zeros(10, 3), 10, [1 1 1], [0 0 0]);
  % Refused before any reading: 3 channels, so 2 or 4 numbers are refused,
  % and with two channels shown 3 numbers are.
  bad = {{'wide'}, {0}, {-1}, {[1 2]}, {[1 2 3 4]}, {NaN}, {Inf}, {{1}}, {[]}, {1i}, {true}, {[1 2 3], 'Channels', [3 1]}};
  for k = 1:numel(bad)
    try
      recordingOverview(info, 'LaneScale', bad{k}{:});
      id = 'accepted';
    catch err
      id = err.identifier;
    end
    expectTrue(strcmp(id, 'recordingOverview:laneScale'), 'LaneScale case %d: %s', k, id);
  end
  env = recordingOverview(info, 'Channels', [3 1], 'LaneScale', [1 2], 'Columns', 5, 'Progress', false);
  expectTrue(size(env, 1) == 8, 'two per channel shown refused');
end

function figureShowsTheSamePicture()
  % The figure, in a real Octave window under xvfb-run: each lane's trace
  % within 0.48 of its lane's centre line (a pop cut there), centred on it
  % and spanning at least 0.6 of it,
  % the names and units as tick labels in the order of Channels, the time
  % ticks, the events' texts at their onsets, a scale label per lane.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(fileparts(here));
  mu = char([194 181]);
  t = (0:5999)' / 100;
  X = [40 * sin(2*pi*7*t), 1e6 + 3e6 * sin(2*pi*t/20), 0.8 * sin(2*pi*1.2*t)];
  X(1981:2040, 1) = 300;                      % a pop in columns 100-102, cut at the lane's edge
  ev = struct('onset', {12, 30}, 'duration', {0, 4}, 'text', {'Eyes closed', 'Photic'});
  [info, cleanup] = rawRecording(X, 100, [0.01 100 1e-4], [0 1e6 0], 'Names', {'Fp1', 'DC 1', 'ECG'}, ...
                                 'Units', {[mu 'V'], [mu 'V'], 'mV'}, 'Events', ev);
  folder = tempname();
  mkdir(folder);
  removeFolder = onCleanup(@() removeTree(folder));
  save(fullfile(folder, 'info.mat'), 'info');
  plugins = getenv('PLUGIN_OCTAVE_DIR');       % runTests sets it; else where the plug-ins were found
  if isempty(plugins)
    plugins = fileparts(which('traceEnvelope'));
  end
  script = fullfile(folder, 'figureCheck.m');
  fid = fopen(script, 'w');
  fprintf(fid, ['addpath(''%s''); addpath(''%s''); load(''%s''); ' ...
                'recordingOverview(info, ''Channels'', [3 1 2], ''Columns'', 300, ''Plot'', true, ''Progress'', false); ' ...
                'ax = findobj(gcf, ''type'', ''axes''); L = findobj(ax, ''type'', ''line''); T = findobj(ax, ''type'', ''text''); ' ...
                'lines = struct(''x'', get(L, ''xdata''), ''y'', get(L, ''ydata''), ''style'', get(L, ''linestyle'')); ' ...
                'texts = struct(''s'', get(T, ''string''), ''p'', get(T, ''position''), ''u'', get(T, ''units'')); ' ...
                'ticks = struct(''y'', get(ax, ''ytick''), ''ylabel'', {get(ax, ''yticklabel'')}, ''x'', get(ax, ''xtick''), ' ...
                '''xlabel'', {get(ax, ''xticklabel'')}, ''ylim'', get(ax, ''ylim''), ''xlim'', get(ax, ''xlim'')); ' ...
                'save(''%s'', ''lines'', ''texts'', ''ticks''); exit(0);'], ...
          fullfile(root, 'toolbox'), plugins, fullfile(folder, 'info.mat'), fullfile(folder, 'figure.mat'));
  fclose(fid);
  octave = fullfile(OCTAVE_HOME(), 'bin', 'octave');
  [status, output] = system(sprintf('cd "%s" && xvfb-run -a -s "-screen 0 1600x1200x24" "%s" --no-gui --norc --quiet figureCheck.m 2>&1', ...
                                    folder, octave));
  expectTrue(exist(fullfile(folder, 'figure.mat'), 'file') == 2, 'the figure run failed (%d): %s', status, output);
  got = load(fullfile(folder, 'figure.mat'));
  ticks = got.ticks;
  labels = cellstr(ticks.ylabel);
  expectTrue(isequal(ticks.y(:)', 1:3) && isequal(labels(:)', {'ECG  (mV)', ['Fp1  (' mu 'V)'], ['DC 1  (' mu 'V)']}), ...
             'lane labels %s', strjoin(labels, ' | '));
  expectTrue(isequal(ticks.x(:)', 0:10:60) && isequal(ticks.xlim, [0 60]), 'time ticks %s', mat2str(ticks.x));
  tickText = cellstr(ticks.xlabel);
  expectTrue(isequal(tickText(:)', {'0:00:00', '0:00:10', '0:00:20', '0:00:30', '0:00:40', '0:00:50', '0:01:00'}), ...
             'tick labels %s', strjoin(tickText, ' '));
  % Traces: the solid lines whose points lie inside the axes' time range.
  lanesSeen = zeros(1, 3);
  for k = 1:numel(got.lines)
    L = got.lines(k);
    if ~strcmp(L.style, '-') || any(L.x(isfinite(L.x)) > 60)
      continue;
    end
    breaks = [0, find(isnan(L.y)), numel(L.y) + 1];
    for b = 1:numel(breaks) - 1
      y = L.y(breaks(b) + 1:breaks(b + 1) - 1);
      if isempty(y), continue; end
      h = round(mean(y));
      expectTrue(all(abs(y - h) <= 0.48 + 1e-12) && max(y) - min(y) >= 0.6 && abs((max(y) + min(y)) / 2 - h) < 0.05, ...
                 'a trace runs from %g to %g, lane %d', min(y), max(y), h);
      lanesSeen(h) = lanesSeen(h) + 1;
    end
  end
  expectTrue(isequal(lanesSeen, [1 1 1]), 'traces per lane %s', mat2str(lanesSeen));
  strings = cellfun(@(s) char(s), {got.texts.s}, 'UniformOutput', false);
  for e = 1:2
    k = find(strcmp(strings, ev(e).text));
    expectTrue(numel(k) == 1 && abs(got.texts(k).p(1) - ev(e).onset) < 1e-9 && got.texts(k).p(2) < 0.5, ...
               'event "%s" drawn %d times', ev(e).text, numel(k));
  end
  expectTrue(sum(~cellfun(@isempty, regexp(strings, '^[0-9.e]+ (mV|.*V)$', 'once'))) == 3, 'scale labels %s', strjoin(strings, ' | '));
end

% Helpers

function removeTree(folder)
  files = dir(folder);
  for k = 1:numel(files)
    if ~files(k).isdir
      delete(fullfile(folder, files(k).name));
    end
  end
  rmdir(folder);
end

function [info, cleanup] = rawRecording(X, rate, scale, offset, varargin)
  % X (frames-by-channels values) stored as int16 round((X - OFFSET) ./
  % SCALE) in a raw file, described with those scales, offsets and rates.
  file = [tempname() '.raw'];
  cleanup = onCleanup(@() delete(file));
  fid = fopen(file, 'w');
  fwrite(fid, int16(round((X - offset) ./ scale)).', 'int16');
  fclose(fid);
  info = recordingInfo(file, 'ChannelCount', size(X, 2), 'SampleRate', rate, 'Scale', scale, 'Offset', offset, varargin{:});
end

function [info, cleanup] = edfRecording(samples, perRecord)
  % An EDF file of one-second records: channel c holds SAMPLES{c} (whole
  % numbers, digital = physical), PERRECORD(c) of them in each record.
  file = [tempname() '.edf'];
  cleanup = onCleanup(@() delete(file));
  C = numel(samples);
  R = numel(samples{1}) / perRecord(1);
  field = @(text, width) sprintf(sprintf('%%-%ds', width), text);
  header = [field('0', 8), field('X', 80), field('Y', 80), '01.02.24', '10.20.30', field(sprintf('%d', 256 * (C + 1)), 8), ...
            field('', 44), field(sprintf('%d', R), 8), field('1', 8), field(sprintf('%d', C), 4)];
  columns = {@(c) field(sprintf('ch%d', c), 16), @(c) field('', 80), @(c) field('uV', 8), @(c) field('-32768', 8), ...
             @(c) field('32767', 8), @(c) field('-32768', 8), @(c) field('32767', 8), @(c) field('', 80), ...
             @(c) field(sprintf('%d', perRecord(c)), 8), @(c) field('', 32)};
  for k = 1:numel(columns)
    for c = 1:C
      header = [header, columns{k}(c)];
    end
  end
  data = [];
  for r = 1:R
    for c = 1:C
      data = [data, samples{c}((r - 1) * perRecord(c) + (1:perRecord(c)))];
    end
  end
  fid = fopen(file, 'w');
  fwrite(fid, header, 'char');
  fwrite(fid, data, 'int16', 0, 'ieee-le');
  fclose(fid);
  info = recordingInfo(file);
end

function text = overviewSvg(info, varargin)
  svg = [tempname() '.svg'];
  removeSvg = onCleanup(@() delete(svg));
  recordingOverview(info, 'Svg', svg, 'Progress', false, varargin{:});
  text = fileread(svg);
end

function [y, x0] = laneLines(svg)
  % The lane lines' y, top to bottom, and the x where the lanes start.
  tokens = regexp(svg, '<line class="lane" x1="([^"]*)" y1="([^"]*)"', 'tokens');
  y = cellfun(@(t) str2double(t{2}), tokens);
  x0 = str2double(tokens{1}{1});
end

function traces = tracePoints(svg)
  % Each channel's polyline points as an n-by-2 [x y], in data-channel order.
  tokens = regexp(svg, '<polyline class="trace" data-channel="(\d+)"[^>]* points="([^"]*)"', 'tokens');
  traces = cell(1, numel(tokens));
  for k = 1:numel(tokens)
    xy = sscanf(strrep(tokens{k}{2}, ',', ' '), '%f');
    traces{str2double(tokens{k}{1})} = reshape(xy, 2, []).';
  end
end

function texts = svgTexts(svg, class)
  % The text elements of one class: x, y and their text with the
  % escapes undone.
  tokens = regexp(svg, ['<text class="' class '" x="([^"]*)" y="([^"]*)">([^<]*)</text>'], 'tokens');
  texts.x = cellfun(@(t) str2double(t{1}), tokens);
  texts.y = cellfun(@(t) str2double(t{2}), tokens);
  texts.text = cellfun(@(t) strrep(strrep(strrep(strrep(t{3}, '&lt;', '<'), '&gt;', '>'), '&quot;', '"'), '&amp;', '&'), ...
                       tokens, 'UniformOutput', false);
end

function lines = svgLines(svg, class)
  % The line elements of one class, 4-by-n: x1 y1 x2 y2.
  tokens = regexp(svg, ['<line class="' class '" x1="([^"]*)" y1="([^"]*)" x2="([^"]*)" y2="([^"]*)"'], 'tokens');
  lines = zeros(4, 0);
  if ~isempty(tokens)
    lines = reshape(cellfun(@str2double, [tokens{:}]), 4, []);
  end
end
