function overviewBench(pluginDir, folder, minutes, readFloor, coreScaling)
% overviewBench  Throughput of recordingOverview on a 64-channel recording
% at 30 kHz (int16): the compiled pass serially on the processor count, 1
% and 2 threads, with and without the filter, the same samples stored as
% EDF (records of one second, each channel's samples in turn), 2
% parcellfun workers and an octave-pserver on localhost; beside them, in
% the same run, the read floor (the same file read with positioned reads
% into a buffer, nothing else), what a second thread adds to pure vector
% arithmetic on this machine (bench/coreScaling.cpp) and each stage's
% nanoseconds per sample x channel. Printed as Markdown.
%
%   overviewBench(PLUGINDIR, FOLDER, MINUTES, READFLOOR, CORESCALING)
%
% Each mode runs 5 times, interleaved with the others, and the median run
% counts; the machine's load average (1 minute) is recorded before each
% run and shown beside each figure. The recordings are written to FOLDER
% and deleted at the end. READFLOOR is the program bench/readFloor.cpp,
% CORESCALING bench/coreScaling.cpp. The server part needs root
% (tests/octave/overviewServer.m creates the server's user) and is left out
% otherwise. Run by bench/overviewBench.sh.
  here = fileparts(mfilename('fullpath'));
  root = fileparts(here);
  addpath(fullfile(root, 'toolbox'));
  addpath(fullfile(root, 'tests', 'octave'));
  addpath(pluginDir);
  pkg('load', 'parallel');

  C = 64; fs = 30000; T = minutes * 60 * fs;
  file = fullfile(folder, 'bench.raw');
  edfFile = fullfile(folder, 'bench.edf');
  cleanup = onCleanup(@() cellfun(@deleteIfThere, {file, edfFile}));
  % One second of signal (a slow sine and noise per channel), written
  % again for every second with a different offset: frame after frame in
  % the raw file, and as one EDF record (each channel's second in turn,
  % physical range = digital range: gain 1, offset 0, the same values).
  rand('seed', 1);
  t = (0:fs-1) / fs;
  second = 800 * sin(2 * pi * (1:C)' * t) + 300 * (rand(C, fs) - 0.5);
  fid = fopen(file, 'w');
  fidEdf = fopen(edfFile, 'w');
  fwrite(fidEdf, edfHeader(C, fs, T / fs), 'uint8');
  for k = 1:T / fs
    samples = int16(round(second + mod(k, 50)));
    fwrite(fid, samples, 'int16');
    fwrite(fidEdf, samples.', 'int16');
  end
  fclose(fid);
  fclose(fidEdf);
  info = recordingInfo(file, 'ChannelCount', C, 'SampleRate', fs);
  edf = recordingInfo(edfFile);
  flt = {[0.2 0 -0.2], [1 -1.5 0.6]};     % a band-pass biquad
  args = {'Filter', flt, 'Columns', 1000, 'Progress', false};
  n = C * T;
  loadBefore = strtrim(fileread('/proc/loadavg'));

  % Workers and the server's processes are started on the first second
  % of the recording before the timed runs; the files are read once so
  % that they are in the page cache.
  warm = info;
  warm.frames = fs;
  warm.samples(:) = fs;
  warm.layout.records = fs;
  recordingOverview(warm, args{:}, 'Mode', 'local', 'Workers', 2);
  reference = recordingOverview(info, args{:});
  recordingOverview(edf, args{:});

  runs = struct('name', {}, 'report', {}, 'load', {});
  floors = [];
  scaling = [];
  instructions = '';
  % Each mode 5 times, interleaved with the read floor and the arithmetic
  % alone; the median counts (the machine is shared).
  for pass = 1:5
    floors(end + 1) = floorRate(readFloor, file, info, C);
    [scaling(end + 1), instructions] = arithmeticScaling(coreScaling);
    runs = timed(runs, 'serial, threads = processor count (default)', reference, info, args{:});
    runs = timed(runs, 'serial, 1 thread', reference, info, args{:}, 'Threads', 1);
    runs = timed(runs, 'serial, 2 threads', reference, info, args{:}, 'Threads', 2);
    runs = timed(runs, 'EDF (the same samples), threads = processor count', reference, edf, args{:});
    runs = timed(runs, 'no filter, 1 thread', [], info, args{:}, 'Filter', 'none', 'Threads', 1);
    runs = timed(runs, 'no filter, 2 threads', [], info, args{:}, 'Filter', 'none', 'Threads', 2);
    runs = timed(runs, 'parcellfun, 2 workers (1 thread each)', reference, info, args{:}, 'Mode', 'local', 'Workers', 2);
  end
  if getuid() == 0
    server = overviewServer('start');
    stopper = onCleanup(@() overviewServer('stop', server));
    conns = pconnect({'localhost'}, struct('use_tls', false));
    recordingOverview(warm, args{:}, 'Mode', 'cluster', 'Connections', conns);
    for pass = 1:5
      runs = timed(runs, 'octave-pserver on localhost (2 processes)', reference, info, args{:}, ...
                   'Mode', 'cluster', 'Connections', conns);
    end
    sclose(conns);
    clear stopper;
  end
  loadAfter = strtrim(fileread('/proc/loadavg'));

  % The median run of each mode (of 5: the third fastest).
  names = unique({runs.name}, 'stable');
  best = struct('name', names, 'report', [], 'loads', []);
  for k = 1:numel(names)
    mine = runs(strcmp({runs.name}, names{k}));
    [~, order] = sort(arrayfun(@(r) r.report.seconds, mine));
    best(k).report = mine(order(ceil(numel(order) / 2))).report;
    best(k).loads = [mine.load];
  end
  rate = @(name) best(strcmp({best.name}, name)).report.samplesPerSecond / 1e6;
  floorRateM = median(floors);

  printf('| mode | groups | wall s | M samples x channels / s | read | convert | filter | reduce | load |\n');
  printf('|---|---|---|---|---|---|---|---|---|\n');
  printf('| read floor (positioned reads into a buffer, nothing else) | - | %.2f | %.0f | | | | | |\n', ...
         n / floorRateM / 1e6, floorRateM);
  for k = 1:numel(best)
    r = best(k).report;
    ns = 1e9 * sum(r.stages, 1) / n;
    printf('| %s | %d | %.2f | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f-%.2f |\n', best(k).name, rows(r.groups), ...
           r.seconds, r.samplesPerSecond / 1e6, ns, min(best(k).loads), max(best(k).loads));
  end
  printf('\nRecording: %d channels x %g min at %d Hz, int16 (%.2f GB, %d frames; the EDF file holds the same samples in records of 1 s), ', ...
         C, minutes, fs, info.bytes / 1e9, T);
  printf('1000 screen columns, a biquad (recurStream''s arithmetic) unless "no filter", blocks of %d frames; files in the page cache (warm). ', ...
         best(1).report.blockFrames);
  printf('Every filtered mode, EDF included, gave the serial run''s bits. Each mode ran 5 times, interleaved with the others; the median run is shown, ');
  printf('with the range of the load average (1 minute) before its runs. ');
  printf('read, convert, filter, reduce: nanoseconds per sample x channel of each stage of the compiled pass, ');
  printf('from its own clocks, summed over threads and groups (so with 2 threads on a busy machine they include time ');
  printf('a thread waited for a core). Read floor: bench/readFloor.cpp, the median of %d runs (each the best of 3 passes over the file). ', numel(floors));
  printf('Machine: %d cores (%s); load average before the runs: %s; after: %s.\n', nproc(), cpuName(), loadBefore, loadAfter);

  one = rate('serial, 1 thread'); two = rate('serial, 2 threads');
  bare = rate('no filter, 1 thread'); bareTwo = rate('no filter, 2 threads');
  added = median(scaling) - 1;
  printf('\nGoals (from an idle machine; this one was shared, load above):\n\n');
  goal('serial with the biquad >= 1000 M samples x channels / s', max(rate('serial, threads = processor count (default)'), one), ...
       '%.0f', @(v) v >= 1000);
  goal('no filter within 1.5x of the read floor (floor / rate), 2 threads (the processor count, the default)', ...
       floorRateM / bareTwo, '%.2fx', @(v) v <= 1.5);
  goal('no filter within 1.5x of the read floor (floor / rate), 1 thread', floorRateM / bare, '%.2fx', @(v) v <= 1.5);
  scalingGoal = sprintf(['a second thread adds at least 0.85 of what a second processor adds to vector ', ...
                         'arithmetic alone (2 threads %.2fx of one; bench/coreScaling.cpp, %s, median of %d in ', ...
                         'the same run: %.2fx; added %.2f of %.2f)'], ...
                        two / one, instructions, numel(scaling), added + 1, two / one - 1, added);
  if added >= 0.1
    goal(scalingGoal, (two / one - 1) / added, '%.2f', @(v) v >= 0.85);
  else
    printf('- %s: not judged (the second processor was busy: it added less than 0.1)\n', scalingGoal);
  end
  % Pass by pass, so that a spell when this shared machine ran two
  % threads slower shows beside the median.
  oneRuns = runs(strcmp({runs.name}, 'serial, 1 thread'));
  twoRuns = runs(strcmp({runs.name}, 'serial, 2 threads'));
  perPass = arrayfun(@(a, b) a.report.seconds / b.report.seconds, oneRuns, twoRuns);
  printf('  - pass by pass, in run order: 2 threads %s x of one; coreScaling %s\n', ...
         strtrim(sprintf('%.2f ', perPass)), strtrim(sprintf('%.2f ', scaling)));
  goal('EDF within 1.5x of the same samples raw (raw rate / EDF rate, processor count)', ...
       rate('serial, threads = processor count (default)') / rate('EDF (the same samples), threads = processor count'), ...
       '%.2fx', @(v) v <= 1.5);
  if any(strcmp({best.name}, 'octave-pserver on localhost (2 processes)'))
    goal('localhost server within 1.2x of the same work locally (serial, 2 threads / server)', ...
         two / rate('octave-pserver on localhost (2 processes)'), '%.2fx', @(v) v <= 1.2);
  end
end

function header = edfHeader(C, fs, records)
  % An EDF header: 256 bytes of recording fields, then each signal field
  % for every signal in turn; digital and physical ranges equal.
  field = @(text, width) [text, repmat(' ', 1, width - numel(text))];
  main = [field('0', 8), field('X X X X', 80), field('Startdate X X X X', 80), field('01.01.20', 8), ...
          field('00.00.00', 8), field(sprintf('%d', 256 * (C + 1)), 8), field('', 44), ...
          field(sprintf('%d', records), 8), field('1', 8), field(sprintf('%d', C), 4)];
  each = @(f) cell2mat(arrayfun(f, 1:C, 'UniformOutput', false));
  signals = [each(@(c) field(sprintf('ch%d', c), 16)), each(@(c) field('', 80)), each(@(c) field('uV', 8)), ...
             each(@(c) field('-32768', 8)), each(@(c) field('32767', 8)), each(@(c) field('-32768', 8)), ...
             each(@(c) field('32767', 8)), each(@(c) field('', 80)), each(@(c) field(sprintf('%d', fs), 8)), ...
             each(@(c) field('', 32))];
  header = uint8([main, signals]);
end

function [ratio, instructions] = arithmeticScaling(program)
  % What a second thread adds to vector arithmetic alone (coreScaling).
  [st, out] = system(['"' program '"']);
  v = sscanf(out, '%f %s');
  if st ~= 0 || isempty(v)
    error('overviewBench:coreScaling', 'bench/coreScaling.cpp failed: %s', out);
  end
  ratio = v(1);
  instructions = char(v(2:end)');
end

function runs = timed(runs, name, reference, info, varargin)
  load = sscanf(fileread('/proc/loadavg'), '%f', 1);
  [env, r] = recordingOverview(info, varargin{:});
  if ~isempty(reference) && ~isequal(typecast(env(:), 'uint64'), typecast(reference(:), 'uint64'))
    error('overviewBench:bits', '%s gave other bits than the serial run', name);
  end
  runs(end + 1) = struct('name', name, 'report', r, 'load', load);
  fprintf(stderr, '%-50s %6.2f s %7.0f M/s  load %.2f\n', name, r.seconds, r.samplesPerSecond / 1e6, load);
end

function rate = floorRate(program, file, info, C)
  % M samples x channels per second of the read floor, blocks of the bytes
  % of one of the pass's blocks.
  s = max(256, floor(250000 / C));   % recordingEnvelope's default block
  [status, out] = system(sprintf('%s %s %d 3', program, file, s * C * info.bytesPerSample));
  v = sscanf(out, '%f');
  if status ~= 0 || numel(v) ~= 2
    error('overviewBench:floor', 'the read floor failed: %s', out);
  end
  rate = v(1) / info.bytesPerSample / v(2) / 1e6;
  fprintf(stderr, '%-45s %6.2f s %7.0f M/s\n', 'read floor', v(2), rate);
end

function goal(what, value, format, met)
  verdict = 'not met';
  if met(value), verdict = 'met'; end
  printf(['- %s: ' format ' (%s)\n'], what, value, verdict);
end

function name = cpuName()
  name = regexp(fileread('/proc/cpuinfo'), 'model name\s*:\s*([^\n]*)', 'tokens', 'once');
  if isempty(name), name = 'unknown'; else, name = name{1}; end
end

function deleteIfThere(file)
  if exist(file, 'file')
    delete(file);
  end
end
