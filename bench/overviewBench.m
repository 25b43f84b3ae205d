function overviewBench(pluginDir, folder, minutes)
% overviewBench  Throughput of recordingOverview on a 64-channel recording
% at 30 kHz (int16), serially, with 1 and 2 local workers (parcellfun) and
% through an octave-pserver on localhost (netcellfun), printed as Markdown.
%
%   overviewBench(PLUGINDIR, FOLDER)            10 minutes of recording
%   overviewBench(PLUGINDIR, FOLDER, MINUTES)
%
% The recording is written to FOLDER and deleted at the end. The server
% part needs root (tests/octave/overviewServer.m creates the server's user)
% and is left out otherwise. Run by bench/overviewBench.sh.
  if nargin < 3
    minutes = 10;
  end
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
  info = recordingInfo(file, 'Channels', C, 'SampleRate', fs);
  flt = {[0.2 0 -0.2], [1 -1.5 0.6]};     % a band-pass biquad
  args = {'Filter', flt, 'Columns', 1000};

  % Workers and the server's processes are started on the first second
  % of the recording before the timed runs.
  warm = info;
  warm.frames = fs;
  recordingOverview(warm, args{:}, 'Mode', 'local', 'Workers', 2);

  names = {}; reports = {};
  [reference, r] = recordingOverview(info, args{:});
  names{end + 1} = 'serial (this process)'; reports{end + 1} = r;
  for P = [1 2]
    [env, r] = recordingOverview(info, args{:}, 'Mode', 'local', 'Workers', P);
    checkSame(env, reference, sprintf('%d local workers', P));
    names{end + 1} = sprintf('parcellfun, %d worker%s', P, repmat('s', 1, P > 1)); reports{end + 1} = r;
  end
  if getuid() == 0
    server = overviewServer('start');
    stopper = onCleanup(@() overviewServer('stop', server));
    conns = pconnect({'localhost'}, struct('use_tls', false));
    recordingOverview(warm, args{:}, 'Mode', 'cluster', 'Connections', conns);
    [env, r] = recordingOverview(info, args{:}, 'Mode', 'cluster', 'Connections', conns);
    sclose(conns);
    checkSame(env, reference, 'the localhost server');
    names{end + 1} = 'octave-pserver on localhost (2 processes)'; reports{end + 1} = r;
    clear stopper;
  end

  load = strtrim(fileread('/proc/loadavg'));
  printf('Recording: %d channels x %d min at %d Hz, int16 (%.2f GB, %d frames), %d screen columns, ', ...
         C, minutes, fs, info.bytes / 1e9, T, 1000);
  printf('a biquad through recurStream, blocks of %d frames; file in the page cache (warm). ', reports{1}.blockFrames);
  printf('Every mode gave the same bits. Machine: %d cores, load average before the runs: %s.\n\n', nproc(), load);
  printf('| mode | groups | wall s | M samples*channels/s | speed-up | read cpu s | filter cpu s | envelope cpu s |\n');
  printf('|---|---|---|---|---|---|---|---|\n');
  base = reports{1}.seconds;
  for k = 1:numel(reports)
    r = reports{k};
    s = sum(r.stages, 1);
    printf('| %s | %d | %.1f | %.1f | %.2fx | %.1f | %.1f | %.1f |\n', names{k}, rows(r.groups), r.seconds, ...
           r.samplesPerSecond / 1e6, base / r.seconds, s(1), s(2), s(3));
  end
  printf('\nread, filter and envelope: processor seconds (cputime) summed over the groups, measured inside each worker ');
  printf('(read: recordingRead of whole frames and conversion of the group''s channels; ');
  printf('filter: recurStream with Octave''s copy of its output; envelope: traceEnvelope per channel).\n');

  % What bounds the speed-up, from the stage times of one and two workers.
  one = sum(reports{2}.stages, 1);
  two = reports{3}.stages;
  ideal = max(sum(two, 2));
  printf('\nWhat bounds it: ');
  printf('(1) processor cores: %d here, with a load average of %s while the runs started, so a second ', ...
         nproc(), strtok(load));
  printf('worker mostly waits for a core other jobs hold; ');
  printf('(2) reading: every group reads whole frames (a strided read of its own channels is many times slower in Octave) ');
  printf('and converts its own channels, so reading does not halve with two groups: %.1f s for one group of %d channels, ', ...
         one(1), C);
  printf('%.1f s and %.1f s for two groups of %d; ', two(1, 1), two(2, 1), C / 2);
  printf('(3) the plug-ins with the host''s output copy (filter) and the envelope split evenly: %.1f s against %.1f + %.1f s. ', ...
         one(2) + one(3), two(1, 2) + two(1, 3), two(2, 2) + two(2, 3));
  printf('On two idle cores the larger of the two groups (%.1f processor seconds against %.1f s for one worker) ', ideal, sum(one));
  printf('would allow at most %.2fx. The disk is not measured here: the file is read from the page cache.\n', sum(one) / ideal);
end

function checkSame(env, reference, what)
  if ~isequal(typecast(env(:), 'uint64'), typecast(reference(:), 'uint64'))
    error('overviewBench:bits', '%s gave other bits than the serial run', what);
  end
end

function deleteIfThere(file)
  if exist(file, 'file')
    delete(file);
  end
end
