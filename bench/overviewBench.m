function overviewBench(pluginDir, folder, minutes, readFloor, coreScaling)
% overviewBench  Throughput of recordingOverview on a 64-channel recording
% at 30 kHz (int16): the compiled pass serially on the processor count, 1
% and 2 threads, with and without the filter, 2 parcellfun workers and an
% octave-pserver on localhost; beside them, in the same run, the read floor
% (the same file read with positioned reads into a buffer, nothing else)
% and each stage's nanoseconds per sample x channel. Printed as Markdown.
%
%   overviewBench(PLUGINDIR, FOLDER, MINUTES, READFLOOR, CORESCALING)
%
% The recording is written to FOLDER and deleted at the end. READFLOOR is
% the program bench/readFloor.cpp, CORESCALING bench/coreScaling.cpp (what
% a second thread adds to pure vector arithmetic on this machine, printed
% beside the thread goal). The server part needs root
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
  cleanup = onCleanup(@() deleteIfThere(file));
  % One second of signal (a slow sine and noise per channel), written
  % again for every second with a different offset.
  rand('seed', 1);
  t = (0:fs-1) / fs;
  second = 800 * sin(2 * pi * (1:C)' * t) + 300 * (rand(C, fs) - 0.5);
  fid = fopen(file, 'w');
  for k = 1:T / fs
    fwrite(fid, int16(round(second + mod(k, 50))), 'int16');
  end
  fclose(fid);
  info = recordingInfo(file, 'ChannelCount', C, 'SampleRate', fs);
  flt = {[0.2 0 -0.2], [1 -1.5 0.6]};     % a band-pass biquad
  args = {'Filter', flt, 'Columns', 1000, 'Progress', false};
  n = C * T;
  loadBefore = strtrim(fileread('/proc/loadavg'));

  % Workers and the server's processes are started on the first second
  % of the recording before the timed runs; the file is read once so that
  % it is in the page cache.
  warm = info;
  warm.frames = fs;
  recordingOverview(warm, args{:}, 'Mode', 'local', 'Workers', 2);
  reference = recordingOverview(info, args{:});

  runs = struct('name', {}, 'report', {});
  floors = [];
  % Each mode twice, interleaved with the read floor; the faster of the two
  % runs counts (the machine is shared).
  for pass = 1:2
    floors(end + 1) = floorRate(readFloor, file, info, C);
    runs = timed(runs, 'serial, threads = processor count (default)', reference, info, args{:});
    runs = timed(runs, 'serial, 1 thread', reference, info, args{:}, 'Threads', 1);
    runs = timed(runs, 'serial, 2 threads', reference, info, args{:}, 'Threads', 2);
    runs = timed(runs, 'no filter, 1 thread', [], info, args{:}, 'Filter', 'none', 'Threads', 1);
    runs = timed(runs, 'no filter, 2 threads', [], info, args{:}, 'Filter', 'none', 'Threads', 2);
    runs = timed(runs, 'parcellfun, 2 workers (1 thread each)', reference, info, args{:}, 'Mode', 'local', 'Workers', 2);
  end
  floors(end + 1) = floorRate(readFloor, file, info, C);
  if getuid() == 0
    server = overviewServer('start');
    stopper = onCleanup(@() overviewServer('stop', server));
    conns = pconnect({'localhost'}, struct('use_tls', false));
    recordingOverview(warm, args{:}, 'Mode', 'cluster', 'Connections', conns);
    for pass = 1:2
      runs = timed(runs, 'octave-pserver on localhost (2 processes)', reference, info, args{:}, ...
                   'Mode', 'cluster', 'Connections', conns);
    end
    sclose(conns);
    clear stopper;
  end
  loadAfter = strtrim(fileread('/proc/loadavg'));

  % The faster run of each mode.
  names = unique({runs.name}, 'stable');
  best = struct('name', names, 'report', []);
  for k = 1:numel(names)
    mine = runs(strcmp({runs.name}, names{k}));
    [~, i] = min(arrayfun(@(r) r.report.seconds, mine));
    best(k).report = mine(i).report;
  end
  rate = @(name) best(strcmp({best.name}, name)).report.samplesPerSecond / 1e6;
  floorRateM = max(floors);

  printf('| mode | groups | wall s | M samples x channels / s | read | convert | filter | reduce |\n');
  printf('|---|---|---|---|---|---|---|---|\n');
  printf('| read floor (positioned reads into a buffer, nothing else) | - | %.2f | %.0f | | | | |\n', n / floorRateM / 1e6, floorRateM);
  for k = 1:numel(best)
    r = best(k).report;
    ns = 1e9 * sum(r.stages, 1) / n;
    printf('| %s | %d | %.2f | %.0f | %.2f | %.2f | %.2f | %.2f |\n', best(k).name, rows(r.groups), r.seconds, ...
           r.samplesPerSecond / 1e6, ns);
  end
  printf('\nRecording: %d channels x %g min at %d Hz, int16 (%.2f GB, %d frames), 1000 screen columns, ', ...
         C, minutes, fs, info.bytes / 1e9, T);
  printf('a biquad (recurStream''s arithmetic) unless "no filter", blocks of %d frames; file in the page cache (warm). ', ...
         best(1).report.blockFrames);
  printf('Every filtered mode gave the serial run''s bits. Each mode ran twice, interleaved with the others; the faster run is shown. ');
  printf('read, convert, filter, reduce: nanoseconds per sample x channel of each stage of the compiled pass, ');
  printf('from its own clocks, summed over threads and groups (so with 2 threads on a busy machine they include time ');
  printf('a thread waited for a core). Read floor: bench/readFloor.cpp, the best of %d passes over the file. ', numel(floors));
  printf('Machine: %d cores (%s); load average before the runs: %s; after: %s.\n', nproc(), cpuName(), loadBefore, loadAfter);

  one = rate('serial, 1 thread'); two = rate('serial, 2 threads');
  bare = rate('no filter, 1 thread'); bareTwo = rate('no filter, 2 threads');
  printf('\nGoals (from an idle machine; this one was shared, load above):\n\n');
  goal('serial with the biquad >= 1000 M samples x channels / s', max(rate('serial, threads = processor count (default)'), one), ...
       '%.0f', @(v) v >= 1000);
  goal('no filter within 1.5x of the read floor (floor / rate), 2 threads (the processor count, the default)', ...
       floorRateM / bareTwo, '%.2fx', @(v) v <= 1.5);
  goal('no filter within 1.5x of the read floor (floor / rate), 1 thread', floorRateM / bare, '%.2fx', @(v) v <= 1.5);
  goal('2 threads >= 1.8x of one', two / one, '%.2fx', @(v) v >= 1.8);
  [st, out] = system(['"' coreScaling '"']);
  scaling = sscanf(out, '%f %s');
  if st == 0 && ~isempty(scaling)
    printf(['  (bench/coreScaling.cpp in the same run: two threads of vector arithmetic alone, %s, did %.2fx the work ', ...
            'of one; 2.00x on two separate cores)\n'], char(scaling(2:end)'), scaling(1));
  end
  if any(strcmp({best.name}, 'octave-pserver on localhost (2 processes)'))
    goal('localhost server within 1.2x of the same work locally (serial, 2 threads / server)', ...
         two / rate('octave-pserver on localhost (2 processes)'), '%.2fx', @(v) v <= 1.2);
  end
end

function runs = timed(runs, name, reference, info, varargin)
  [env, r] = recordingOverview(info, varargin{:});
  if ~isempty(reference) && ~isequal(typecast(env(:), 'uint64'), typecast(reference(:), 'uint64'))
    error('overviewBench:bits', '%s gave other bits than the serial run', name);
  end
  runs(end + 1) = struct('name', name, 'report', r);
  fprintf(stderr, '%-45s %6.2f s %7.0f M/s\n', name, r.seconds, r.samplesPerSecond / 1e6);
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
