function overviewNamespaceClient(folder, status, servers)
% overviewNamespaceClient  The client's side of tests/octave/overviewNamespaces.sh,
% run in the client's network namespace; exits Octave with 0 when every
% check passed, 1 otherwise.
%
%   overviewNamespaceClient(FOLDER, STATUS, {SERVER1, SERVER2})
%
% Writes its recordings into FOLDER (readable by the servers' user). Checks:
% recordingOverview in cluster mode over both servers gives the serial
% run's bits for several group counts; a run whose channel groups write
% their status files into STATUS, during which the shell kills SERVER2,
% fails with recordingOverview:server naming the lost groups and SERVER2
% and leaves no picture; a run on SERVER1 alone then completes with the
% same bits and writes the picture.
  try
    run(folder, status, servers);
    printf('        netns: every check passed\n');
    exit(0);
  catch err
    printf('        netns: FAILED: %s\n', err.message);
    exit(1);
  end
end

function run(folder, status, servers)
  pkg('load', 'parallel');
  C = 8; period = 2000;
  rand('seed', 9);
  t = 0:period - 1;
  X = int16(round(9000 * sin(2 * pi * (1:C)' * t / period) + 3000 * (rand(C, period) - 0.5)));
  % A small recording for the bits, and a longer one the fault run reads in
  % blocks of 4 frames, so that it runs for seconds.
  small = writeRecording(fullfile(folder, 'small.raw'), X, 60);
  large = writeRecording(fullfile(folder, 'large.raw'), X, 3000);
  flt = {[0.2 0 -0.2], [1 -1.5 0.6]};
  args = {'Filter', flt, 'Columns', 500, 'Progress', false};

  info = recordingInfo(small, 'ChannelCount', C);
  serial = recordingOverview(info, args{:});
  conns = pconnect(servers, struct('use_tls', false));
  net = network_get_info(conns);
  check(sum(~[net.local_machine]) == 2, 'pconnect gave %d server connections', sum(~[net.local_machine]));
  for G = [0 3 8]
    extra = {};
    if G > 0, extra = {'Groups', G}; end
    [env, rep] = recordingOverview(info, args{:}, 'Mode', 'cluster', 'Connections', conns, extra{:});
    expectBits(env, serial, sprintf('two servers, %d groups', rows(rep.groups)));
  end
  sclose(conns);
  printf('        netns: two servers give the serial bits (default, 3 and 8 groups)\n');

  info = recordingInfo(large, 'ChannelCount', C);
  expected = recordingOverview(info, args{:});
  svg = fullfile(folder, 'overview.svg');
  conns = pconnect(servers, struct('use_tls', false));
  % Two processes a server, whatever its processor count, so that the 4
  % groups go 2 and 2 (by default a server runs one a processor, and on a
  % machine of 4 or more the first server takes all 4).
  network_set(conns, 'nlocaljobs', 2);
  oldTmp = getenv('TMPDIR'); setenv('TMPDIR', status);
  oldMask = umask(0);
  err = [];
  try
    recordingOverview(info, args{:}, 'Mode', 'cluster', 'Connections', conns, 'Groups', 4, 'Svg', svg, ...
                      'BlockFrames', 4);
  catch err
  end
  setenv('TMPDIR', oldTmp); umask(oldMask);
  check(~isempty(err), 'the run went on although %s was killed', servers{2});
  check(strcmp(err.identifier, 'recordingOverview:server'), 'raised %s: %s', err.identifier, err.message);
  check(~isempty(regexp(err.message, ['channel group [1-4] \(channels \d-\d\), worker ' servers{2} ' \d+'], 'once')), ...
        'the message does not name a group of %s: %s', servers{2}, err.message);
  check(isempty(regexp(err.message, ['worker ' servers{1}], 'once')), ...
        'the message names a group of the server that is still up: %s', err.message);
  check(~exist(svg, 'file') && ~exist([svg '.part'], 'file'), 'a picture was written');
  printf('        netns: %s killed: %s\n', servers{2}, err.message);

  conns = pconnect(servers(1), struct('use_tls', false));
  env = recordingOverview(info, args{:}, 'Mode', 'cluster', 'Connections', conns, 'Groups', 4, 'Svg', svg);
  sclose(conns);
  expectBits(env, expected, sprintf('the run on %s alone', servers{1}));
  check(exist(svg, 'file') == 2, 'the run on %s alone wrote no picture', servers{1});
  printf('        netns: the run on %s alone gives the same bits\n', servers{1});
end

function file = writeRecording(file, X, repeats)
  fid = fopen(file, 'w');
  for k = 1:repeats
    fwrite(fid, X, 'int16');
  end
  fclose(fid);
  system(sprintf('chmod 644 %s', file));
end

function check(ok, varargin)
  if ~ok
    error('octaveTests:failed', varargin{:});
  end
end
