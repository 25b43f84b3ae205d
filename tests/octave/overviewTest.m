function tests = overviewTest()
% recordingOverview in Octave with the parallel package: the envelope
% against plain loops, every way of running bit for bit alike (the compiled
% pass on 1, 2 and 3 threads and the script stages, serial, parcellfun, a
% real octave-pserver on localhost, two servers and the client in network
% namespaces of their own), faults (a worker killed, a server killed, a
% file cut short) and memory bounded by the block on a
% multi-gigabyte recording. Run by tools/suites/overview.sh:
%   runTests(PLUGINDIR, 'overviewTest.m')
  % The server test comes last: a server killed with clients connected
  % leaves its ports in TIME-WAIT for a minute, which the memory test's
  % run lets pass before a new server is started on them.
  tests = {@matchesPlainLoops, @threadsGiveTheSameBits, @localWorkersGiveTheSameBits, @killedWorkerNamesItsGroup, ...
           @lostServerNamesTheGroups, @truncatedFileRefused, @memoryBoundedByTheBlock, ...
           @serverGivesTheSameBits, @namespaceServersGiveTheSameBits, @progressLineAndInterrupt};
end

function setup()
  requirePlugin('recordingPass', 'recurStream', 'traceEnvelope');
  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(fileparts(fileparts(here)), 'toolbox'));
  pkg('load', 'parallel');
end

function [file, folder] = writeRecording(X, varargin)
  % X is C-by-T: frame after frame, as a recorder writes them. The folder
  % is readable by the server's user.
  folder = tempname();
  mkdir(folder);
  system(sprintf('chmod 755 %s', folder));
  file = fullfile(folder, 'rec.raw');
  fid = fopen(file, 'w');
  fwrite(fid, X, class(X));
  fclose(fid);
  system(sprintf('chmod 644 %s', file));
end

function removeRecording(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function X = testSignal(C, T, seed)
  rand('seed', seed);
  t = 0:T-1;
  X = zeros(C, T);
  for c = 1:C
    X(c, :) = 9000 * sin(2 * pi * t / (400 + 37 * c)) + 3000 * (rand(1, T) - 0.5);
  end
  X = int16(round(X));
end

function env = plainEnvelope(x, b, a, W)
  % The whole recording at once with plain loops: the filter step by step
  % (literalRecur), min and max of every column, and the columns no frame
  % falls in on the line between their neighbours.
  [T, C] = size(x);
  N = numel(a) - 1;
  col = 1 + floor((0:T-1) * W / T);
  env = nan(4 * C, W);
  env([1:4:end, 3:4:end], :) = 0;
  for h = 1:C
    y = literalRecur(b, a, x(:, h), zeros(N, 1), zeros(N, 1));
    lo = nan(1, W); hi = nan(1, W);
    for f = 1:T
      c = col(f);
      if isnan(lo(c))
        lo(c) = y(f); hi(c) = y(f);
      else
        if lo(c) > y(f), lo(c) = y(f); end
        if y(f) > hi(c), hi(c) = y(f); end
      end
    end
    filled = find(~isnan(lo));
    for k = 2:numel(filled)
      p = filled(k - 1); q = filled(k);
      for j = p + 1:q - 1
        t = (j - p) / (q - p);
        w = 1 - t;
        lo(j) = w * lo(p) + t * lo(q);
        hi(j) = w * hi(p) + t * hi(q);
      end
    end
    env(4*h - 2, :) = lo;
    env(4*h, :) = hi;
  end
end

function matchesPlainLoops()
  setup();
  b = [0.25 0.5 -0.25]; a = [1.25 -0.5 0.125];            % a0 ~= 1: the division is taken
  cases = {5, 700, 40;        % frames per column 17.5: every column has frames
           3, 23, 60};        % more columns than frames: interpolated between
  for k = 1:rows(cases)
    [C, T, W] = cases{k, :};
    X = testSignal(C, T, k);
    [file, folder] = writeRecording(X);
    cleanup = onCleanup(@() removeRecording(folder));   % the last case's goes on return
    info = recordingInfo(file, 'ChannelCount', C, 'Scale', 0.5);
    expected = plainEnvelope(double(X') * 0.5, b, a, W);
    for R = [1 9 T]
      env = recordingOverview(info, 'Columns', W, 'Filter', {b, a}, 'BlockFrames', R);
      env([1:4:end, 3:4:end], :) = 0;
      expectBits(env, expected, sprintf('case %d, blocks of %d frames', k, R));
    end
  end
end

function threadsGiveTheSameBits()
  % The compiled pass on 1, 2 and 3 threads, in one group and in several,
  % gives the bits of the script stages ('Engine', 'script'), unfiltered and
  % with a filter whose a0 ~= 1, for a block size that ends blocks inside
  % columns and channel counts that do not split evenly.
  setup();
  C = 11; T = 20011;
  [file, folder] = writeRecording(testSignal(C, T, 8));
  cleanup = onCleanup(@() removeRecording(folder));
  info = recordingInfo(file, 'ChannelCount', C, 'Scale', [0.5 0.25 -1 2 3 0.1 1 1 7 -0.5 0.125]);
  for flt = {'none', {[0.25 0.5 -0.25], [1.25 -0.5 0.125]}}
    common = {'Filter', flt{1}, 'Columns', 333, 'BlockFrames', 1237, 'Progress', false};
    script = recordingOverview(info, common{:}, 'Engine', 'script');
    for P = 1:3
      for G = [1 4]
        [env, rep] = recordingOverview(info, common{:}, 'Threads', P, 'Groups', G);
        what = sprintf('%d threads, %d groups, filter %d', P, G, iscell(flt{1}));
        expectBits(env, script, what);
        expectTrue(rows(rep.groups) == G, '%s: groups %s', what, mat2str(rep.groups));
      end
    end
  end
end

function localWorkersGiveTheSameBits()
  setup();
  C = 16; T = 120000;
  [file, folder] = writeRecording(testSignal(C, T, 3));
  cleanup = onCleanup(@() removeRecording(folder));
  info = recordingInfo(file, 'ChannelCount', C, 'SampleRate', 30000);
  flt = {[0.9 -0.9], [1 -0.8]};
  [serial, rep] = recordingOverview(info, 'Filter', flt, 'Columns', 700);
  expectTrue(isequal(rep.groups, [1 16]), 'serial mode runs one group');
  runs = {1, 1, 2000; 2, 2, 2000; 2, 3, 777; 2, 8, []; 2, 16, 50000};
  for k = 1:rows(runs)
    [P, G, R] = runs{k, :};
    [env, rep] = recordingOverview(file, 'ChannelCount', C, 'SampleRate', 30000, 'Filter', flt, 'Columns', 700, ...
                                   'Mode', 'local', 'Workers', P, 'Groups', G, 'BlockFrames', R);
    expectBits(env, serial, sprintf('parcellfun(%d) over %d groups', P, G));
    expectTrue(rows(rep.groups) == G && rep.groups(end) == C, 'groups %s', mat2str(rep.groups));
    % Each worker takes the processors over the workers (parcellfun runs at
    % most one per processor), at most one thread per channel of its group.
    want = min(max(1, floor(nproc() / min(P, nproc()))), diff(rep.groups, 1, 2) + 1);
    expectTrue(isequal(rep.threads, want), 'threads per group %s with %d workers, expected %s', ...
               mat2str(rep.threads'), P, mat2str(want'));
  end
  % Serial: the processor count, at most one thread per channel.
  [~, rep] = recordingOverview(info, 'Columns', 100, 'Progress', false);
  expectTrue(rep.threads == min(nproc(), C), 'serial threads %d', rep.threads);
end

function serverGivesTheSameBits()
  setup();
  server = overviewServer('start');
  stopper = onCleanup(@() overviewServer('stop', server));
  C = 12; T = 90000;
  [file, folder] = writeRecording(testSignal(C, T, 4));
  cleanup = onCleanup(@() removeRecording(folder));
  info = recordingInfo(file, 'ChannelCount', C);
  flt = {[0.2 0 -0.2], [1 -1.5 0.6]};
  serial = recordingOverview(info, 'Filter', flt, 'Columns', 500);
  conns = pconnect({'localhost'}, struct('use_tls', false));
  closer = onCleanup(@() sclose(conns));
  for G = [0 5 12]
    if G == 0
      [env, rep] = recordingOverview(info, 'Filter', flt, 'Columns', 500, 'Mode', 'cluster', 'Connections', conns);
    else
      [env, rep] = recordingOverview(info, 'Filter', flt, 'Columns', 500, 'Mode', 'cluster', ...
                                     'Connections', conns, 'Groups', G);
    end
    expectBits(env, serial, sprintf('netcellfun over %d groups', rows(rep.groups)));
    % Each of the server's processes takes the server's processors over
    % the processes it runs (at most one thread per channel of its group).
    net = network_get_info(conns);
    net = net(~[net.local_machine]);
    jobs = max(net.nlocaljobs, (net.nlocaljobs == 0) * net.nproc);
    want = min(max(1, floor(net.nproc / jobs)), diff(rep.groups, 1, 2) + 1);
    expectTrue(isequal(rep.threads, want), 'threads per group %s, expected %s', mat2str(rep.threads'), mat2str(want'));
  end
  % The work ran in the server's processes, not in this one.
  expectTrue(numel(overviewServer('pids', server)) >= 2, 'the server runs no per-client process');
  clear closer;
end

function namespaceServersGiveTheSameBits()
  % Two servers and the client, each in network and UTS namespaces of its
  % own made for this run (tests/octave/overviewNamespaces.sh, which also
  % tears them down, and overviewNamespaceClient.m): the cluster gives the
  % serial bits; the second server killed mid-run gives
  % recordingOverview:server naming its groups and no picture; a run on
  % the first alone completes with the same bits.
  setup();
  for tool = {'ip', 'unshare', 'runuser', 'timeout'}
    if system(sprintf('command -v %s >/dev/null 2>&1', tool{1})) ~= 0
      error('octaveTests:skip', '%s not found (Debian packages iproute2, util-linux, coreutils)', tool{1});
    end
  end
  user = overviewServer('user');
  here = fileparts(mfilename('fullpath'));
  status = system(sprintf('bash %s %s %s', fullfile(here, 'overviewNamespaces.sh'), getenv('PLUGIN_OCTAVE_DIR'), user));
  expectTrue(status == 0, 'overviewNamespaces.sh failed (exit %d): see its lines above', status);
end

function killer = killWhenStarted(status, pidsCommand)
  % A background shell that waits for the first channel group to start
  % (its status file), lets it run a moment, then kills the process ids
  % that PIDSCOMMAND prints (by default the worker named in the file).
  if nargin < 2
    pidsCommand = 'cut -d" " -f2 "$f"';
  end
  script = sprintf(['for i in $(seq 600); do f=$(ls %s/*/group*.started 2>/dev/null | head -1); ' ...
                    '[ -n "$f" ] && break; sleep 0.05; done; [ -n "$f" ] || exit 1; sleep 0.3; ' ...
                    'for p in $(%s); do kill -9 $p; done'], status, pidsCommand);
  killer = system(sprintf('bash -c ''%s''', strrep(script, '''', '''\''''')), false, 'async');
end

function restoreTmp(oldTmp, oldMask)
  setenv('TMPDIR', oldTmp);
  umask(oldMask);
end

function killedWorkerNamesItsGroup()
  setup();
  C = 16; T = 6000000;
  [file, folder] = writeRecording(testSignal(C, 2000, 5)(:, mod(0:T-1, 2000) + 1));
  cleanup = onCleanup(@() removeRecording(folder));
  info = recordingInfo(file, 'ChannelCount', C);
  svg = fullfile(folder, 'overview.svg');
  expected = recordingOverview(info, 'Columns', 300, 'Mode', 'local', 'Workers', 2, 'Groups', 1);
  % Status files go under a folder of this test's own (tempname follows TMPDIR).
  status = tempname(); mkdir(status);
  oldTmp = getenv('TMPDIR'); setenv('TMPDIR', status);
  restore = onCleanup(@() setenv('TMPDIR', oldTmp));
  killWhenStarted(status);
  err = [];
  try
    % Blocks of 4 frames: the compiled pass takes seconds over this file
    % (1.5 M blocks per group), so the kill lands while the groups run.
    recordingOverview(info, 'Columns', 300, 'Mode', 'local', 'Workers', 2, 'Groups', 2, 'Svg', svg, ...
                      'BlockFrames', 4);
  catch err
  end
  setenv('TMPDIR', oldTmp);
  expectTrue(~isempty(err), 'the run went on although a worker was killed');
  expectTrue(strcmp(err.identifier, 'recordingOverview:worker'), 'raised %s: %s', err.identifier, err.message);
  expectTrue(~isempty(regexp(err.message, 'channel group [12] \(channels (1-8|9-16)\), worker \S+ \d+', 'once')), ...
             'message does not name the group and its worker: %s', err.message);
  expectTrue(~exist(svg, 'file') && ~exist([svg '.part'], 'file'), 'an output file was left');
  expectTrue(isempty(dir(fullfile(status, '*'))(~ismember({dir(fullfile(status, '*')).name}, {'.', '..'}))), ...
             'status files were left');
  rmdir(status);
  % Called again, it completes, with the same bits.
  env = recordingOverview(info, 'Columns', 300, 'Mode', 'local', 'Workers', 2, 'Groups', 2, 'Svg', svg);
  expectBits(env, expected, 'the run after the fault');
  expectTrue(exist(svg, 'file') == 2, 'the picture was not written');
end

function lostServerNamesTheGroups()
  setup();
  server = overviewServer('start');
  stopper = onCleanup(@() overviewServer('stop', server));
  C = 8; T = 8000000;
  [file, folder] = writeRecording(testSignal(C, 2000, 6)(:, mod(0:T-1, 2000) + 1));
  cleanup = onCleanup(@() removeRecording(folder));
  info = recordingInfo(file, 'ChannelCount', C);
  svg = fullfile(folder, 'overview.svg');
  expected = recordingOverview(info, 'Columns', 300);
  % The server's user writes its status files into a folder all may write.
  status = tempname(); mkdir(status); system(sprintf('chmod 1777 %s', status));
  oldTmp = getenv('TMPDIR'); setenv('TMPDIR', status);
  oldMask = umask(0);
  restore = onCleanup(@() restoreTmp(oldTmp, oldMask));
  killWhenStarted(status, sprintf('ps -o pid= -u %s', server.user));
  conns = pconnect({'localhost'}, struct('use_tls', false));
  err = [];
  try
    % Blocks of 4 frames: seconds of work, so the kill lands mid-run.
    recordingOverview(info, 'Columns', 300, 'Mode', 'cluster', 'Connections', conns, 'Groups', 2, 'Svg', svg, ...
                      'BlockFrames', 4);
  catch err
  end
  setenv('TMPDIR', oldTmp); umask(oldMask);
  expectTrue(~isempty(err), 'the run went on although the server went away');
  expectTrue(strcmp(err.identifier, 'recordingOverview:server'), 'raised %s: %s', err.identifier, err.message);
  expectTrue(~isempty(regexp(err.message, 'channel group [12] \(channels (1-4|5-8)\), worker \S+ \d+', 'once')) && ...
             ~isempty(strfind(err.message, 'localhost')), ...
             'message does not name the group, its worker and the server: %s', err.message);
  expectTrue(~exist(svg, 'file') && ~exist([svg '.part'], 'file'), 'an output file was left');
  confirm_recursive_rmdir(false, 'local');
  rmdir(status, 's');
  % Called again, it completes: here on this machine's workers, and
  % serverGivesTheSameBits runs on a new server after this one's loss.
  env = recordingOverview(info, 'Columns', 300, 'Mode', 'local', 'Groups', 2, 'Svg', svg);
  expectBits(env, expected, 'the run after the server went away');
  expectTrue(exist(svg, 'file') == 2, 'the picture was not written');
end

function truncatedFileRefused()
  setup();
  C = 4;
  [file, folder] = writeRecording(testSignal(C, 5000, 7));
  cleanup = onCleanup(@() removeRecording(folder));
  svg = fullfile(folder, 'overview.svg');
  % Described as more frames than the file holds, or not whole frames.
  cases = {{'ChannelCount', 4, 'Frames', 6000}, 'expected 48000 bytes';
           {'ChannelCount', 3}, 'expected 39996 or 40002 bytes'};
  for k = 1:rows(cases)
    err = [];
    try
      recordingOverview(file, cases{k, 1}{:}, 'Svg', svg);
    catch err
    end
    expectTrue(~isempty(err) && strcmp(err.identifier, 'recordingOverview:truncated') && ...
               ~isempty(strfind(err.message, cases{k, 2})), 'case %d: %s', k, disp(err));
  end
  % Cut short after it was described: every mode refuses it, naming the
  % group and the bytes expected, and writes no picture.
  info = recordingInfo(file, 'ChannelCount', C);
  fid = fopen(file, 'r+'); fseek(fid, 0, 'bof'); data = fread(fid, [C, 3000], 'int16=>int16'); fclose(fid);
  fid = fopen(file, 'w'); fwrite(fid, data, 'int16'); fclose(fid);
  for mode = {'serial', 'local'}
    err = [];
    try
      recordingOverview(info, 'Mode', mode{1}, 'Groups', 2, 'Svg', svg, 'BlockFrames', 1000);
    catch err
    end
    expectTrue(~isempty(err) && strcmp(err.identifier, 'recordingOverview:truncated'), '%s: %s', mode{1}, disp(err));
    expectTrue(~isempty(regexp(err.message, '^channel group 1 \(channels 1-2\): .*expected 40000 bytes', 'once')), ...
               '%s: %s', mode{1}, err.message);
    expectTrue(~exist(svg, 'file') && ~exist([svg '.part'], 'file'), '%s: an output file was left', mode{1});
  end
end

function memoryBoundedByTheBlock()
  % A 2 GB recording through a process whose address space is capped at
  % 1 GB (ulimit -v): the recording cannot be held, only the block. Its
  % resident peak (VmHWM) must stay under 300 MB.
  setup();
  C = 64; period = 2001;
  folder = tempname(); mkdir(folder);
  cleanup = onCleanup(@() removeRecording(folder));
  file = fullfile(folder, 'big.raw');
  % Frame f, channel c holds mod(f + 7c, 2001) - 1000: every stretch of
  % 2001 frames has each channel's minimum -1000 and maximum 1000.
  f = 0:period * 32 - 1;
  block = int16(mod(f + 7 * (1:C)', period) - 1000);
  reps = 250;
  fid = fopen(file, 'w');
  for k = 1:reps
    fwrite(fid, block, 'int16');
  end
  fclose(fid);
  T = reps * numel(f);
  bytes = dir(file).bytes;
  expectTrue(bytes == T * C * 2 && bytes > 2e9, 'the recording holds %d bytes', bytes);
  here = fileparts(mfilename('fullpath'));
  toolbox = fullfile(fileparts(fileparts(here)), 'toolbox');
  script = fullfile(folder, 'run.m');
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n', toolbox, getenv('PLUGIN_OCTAVE_DIR'));
  fprintf(fid, '[env, rep] = recordingOverview(''%s'', ''ChannelCount'', %d, ''Columns'', 1000);\n', file, C);
  fprintf(fid, 'ok = all(all(env(2:4:end, :) == -1000)) && all(all(env(4:4:end, :) == 1000));\n');
  fprintf(fid, 'hwm = regexp(fileread(''/proc/self/status''), ''VmHWM:\\s*(\\d+)'', ''tokens''){1}{1};\n');
  fprintf(fid, 'printf(''RESULT %%d %%s %%.1f\\n'', ok, hwm, rep.seconds);\n');
  fclose(fid);
  [status, out] = system(sprintf('bash -c "ulimit -v 1000000; octave-cli --no-gui --norc --quiet %s" 2>&1', script));
  delete(file);
  result = regexp(out, 'RESULT (\d) (\d+) ([\d.]+)', 'tokens', 'once');
  expectTrue(status == 0 && ~isempty(result), 'the capped run failed: %s', out);
  hwm = str2double(result{2});
  printf('        %.2f GB recording, address space capped at 1 GB: resident peak %.0f MB, %.1f s\n', ...
         bytes / 1e9, hwm / 1024, str2double(result{3}));
  expectTrue(strcmp(result{1}, '1'), 'the envelope of the pattern is wrong');
  expectTrue(hwm < 300 * 1024, 'resident peak %d kB, the limit is 300 MB', hwm);
end

function progressLineAndInterrupt()
  % recordingOverview in an octave-cli of its own over a recording it
  % reads for several seconds (blocks of 3 frames, one thread): the
  % progress line appears (fraction, rate, time left; rewritten with
  % carriage returns); 'Progress', false shows none; SIGINT (Ctrl-C) in the
  % middle of the run leaves no SVG, finished or partial. First the meter
  % itself (toolbox/private/overviewProgress.m, from a copy), updated as
  % fast as it can be for 3 s: quiet for 2 s, then at most 4 lines a second.
  setup();
  here = fileparts(mfilename('fullpath'));
  toolbox = fullfile(fileparts(fileparts(here)), 'toolbox');
  copyFolder = tempname(); mkdir(copyFolder);
  removeCopy = onCleanup(@() removeRecording(copyFolder));
  copyfile(fullfile(toolbox, 'private', 'overviewProgress.m'), copyFolder);
  addpath(copyFolder);
  for on = [true false]
    text = evalc('meterRun(on)');
    shown = numel(strfind(text, sprintf('\r  overview')));
    if on
      expectTrue(shown >= 2 && shown <= 5, 'the meter showed %d lines in its first 3 s (2 s quiet, then <= 4/s)', shown);
    else
      expectTrue(isempty(text), 'the meter switched off showed: %s', text);
    end
  end
  rmpath(copyFolder);
  C = 8; T = 6000000;
  [file, folder] = writeRecording(testSignal(C, 2000, 10)(:, mod(0:T-1, 2000) + 1));
  cleanup = onCleanup(@() removeRecording(folder));
  svg = fullfile(folder, 'overview.svg');
  script = fullfile(folder, 'run.m');
  out = fullfile(folder, 'out.txt');
  withLine = launchRun(script, out, toolbox, file, C, svg, true);

  [status, text, seconds] = withLine();
  expectTrue(status == 0 && ~isempty(strfind(text, 'DONE')), 'the run failed: %s', text);
  lines = regexp(text, '\r  overview +([\d.]+)%  +([\d.]+) M samples x channels/s +(\d+) s left', 'tokens');
  expectTrue(seconds > 2.5 && ~isempty(lines), 'no progress line in a run of %.1f s: %s', seconds, text);
  expectTrue(numel(lines) <= 4 * (seconds - 2) + 1, '%d progress updates in %.1f s', numel(lines), seconds);
  fractions = cellfun(@(t) str2double(t{1}), lines);
  expectTrue(all(diff(fractions) >= 0) && fractions(end) <= 100 && all(cellfun(@(t) str2double(t{2}), lines) > 0), ...
             'progress not increasing: %s', mat2str(fractions));
  starts = strfind(text, sprintf('\r  overview'));
  expectTrue(~any(text(starts(1):starts(end)) == sprintf('\n')), ...
             'the progress is not one line rewritten in place: %s', text);
  expectTrue(exist(svg, 'file') == 2, 'the full run wrote no picture');
  delete(svg);
  printf('        a run of %.1f s showed %d progress updates\n', seconds, numel(lines));

  withoutLine = launchRun(script, out, toolbox, file, C, svg, false);
  [status, text, seconds] = withoutLine();
  expectTrue(status == 0 && ~isempty(strfind(text, 'DONE')), 'the run failed: %s', text);
  expectTrue(seconds > 2.5 && isempty(strfind(text, 'overview')), ...
             '''Progress'', false: %.1f s, and the output was: %s', seconds, text);
  delete(svg);

  % Ctrl-C once the progress line shows (the run is under way).
  withLine = launchRun(script, out, toolbox, file, C, svg, true);
  [status, text] = withLine('interrupt');
  expectTrue(isempty(strfind(text, 'DONE')), 'the run finished before the interrupt: %s', text);
  expectTrue(~isempty(strfind(text, 'overview')), 'interrupted before the progress line: %s', text);
  expectTrue(~exist(svg, 'file') && ~exist([svg '.part'], 'file'), 'an interrupted run left a picture');
end

function meterRun(on)
  % Updates a meter of 3e6 steps as fast as it goes for 3 s, then stops it.
  meter = overviewProgress('start', 3e6, on);
  started = tic;
  while toc(started) < 3
    meter = overviewProgress('update', meter, min(3e6, round(1e6 * toc(started))));
  end
  overviewProgress('stop', meter);
end

function run = launchRun(script, out, toolbox, file, C, svg, progress)
  % A function that runs recordingOverview in an octave-cli of its own and
  % returns its exit status, output and seconds; given 'interrupt', it
  % sends SIGINT once the progress line has appeared (within 60 s).
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s''); addpath(''%s'');\n', toolbox, getenv('PLUGIN_OCTAVE_DIR'));
  fprintf(fid, 'info = recordingInfo(''%s'', ''ChannelCount'', %d);\n', file, C);
  fprintf(fid, 'recordingOverview(info, ''Columns'', 300, ''BlockFrames'', 3, ''Threads'', 1, ''Svg'', ''%s'', ''Progress'', %d);\n', ...
          svg, progress);
  fprintf(fid, 'printf(''DONE\\n'');\n');
  fclose(fid);
  run = @(varargin) runScript(script, out, varargin{:});
end

function [status, text, seconds] = runScript(script, out, varargin)
  started = tic;
  command = sprintf('%s --no-gui --norc --quiet %s > %s 2>&1', octaveCli(), script, out);
  if isempty(varargin)
    status = system(sprintf('timeout -k 5 120 %s', command));
  else
    shell = sprintf(['%s & pid=$!; for i in $(seq 600); do grep -q overview %s && break; sleep 0.1; done; ' ...
                     'kill -INT $pid; for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; ' ...
                     'kill -9 $pid 2>/dev/null; wait $pid'], command, out);
    status = system(sprintf('bash -c ''%s''', strrep(shell, '''', '''\''''')));
  end
  seconds = toc(started);
  text = fileread(out);
end
