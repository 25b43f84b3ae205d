function server = overviewServer(action, server)
% overviewServer  Start or stop one parallel-package server (octave-pserver)
% on this machine for the overview tests.
%
%   SERVER = overviewServer('start')   starts octave-pserver without
%       authentication (--no-auth: this machine's loopback test network
%       only) as the user 'overview-pserver', which it creates when missing
%       (the server refuses to run as root). Returns a struct with the
%       user, the server's process id and its pid file. Skips the test
%       unless Octave runs as root (it must create the user and stop the
%       user's processes), or when the server program is missing.
%   overviewServer('stop', SERVER)     stops the server and every process of
%       its user (the per-client processes and their workers), each by its
%       process id, and removes the files the server left in /tmp.
%   overviewServer('kill', SERVER)     the same without waiting: the server
%       "goes away" under a running client.
%   PIDS = overviewServer('pids', SERVER)   the user's process ids.
%   USER = overviewServer('user')      the server's user, created when
%       missing (root only; skips the test otherwise), for servers started
%       elsewhere (tests/octave/overviewNamespaces.sh).

  user = 'overview-pserver';
  switch action
    case 'user'
      server = ensureUser(user);
    case 'start'
      ensureUser(user);
      binary = '/usr/libexec/octave-pserver';
      if ~exist(binary, 'file')
        error('octaveTests:skip', '%s not found (Debian package octave-parallel)', binary);
      end
      if ~isempty(listening())
        error('octaveTests:failed', 'port 12501 or 12502 is in use: another octave-pserver runs on this machine');
      end
      % A server that was killed with clients connected leaves its ports in
      % TIME-WAIT for up to a minute, and a new server cannot bind them.
      for k = 1:90
        if isempty(portsInUse()), break; end
        if k == 1, printf('        waiting for ports 12501/12502 to leave TIME-WAIT\n'); end
        pause(1);
      end
      if isempty(userPids(user))
        removeFiles(user);   % left by a server that was killed
      end
      octave = fullfile(OCTAVE_HOME, 'bin', 'octave-cli');
      pidFile = sprintf('/tmp/.octave-%s.pid', gethostname());
      % The server puts itself in the background and writes its pid file.
      run(sprintf('cd /tmp && runuser -u %s -- %s --octave-binary %s --no-auth >/dev/null', user, binary, octave));
      pid = [];
      for k = 1:100
        if exist(pidFile, 'file') && strcmp(listening(), 'both')
          pid = str2double(strtrim(fileread(pidFile)));
          break;
        end
        pause(0.1);
      end
      if isempty(pid) || isnan(pid)
        log = '';
        logs = dir('/tmp/octave_error-*.log');
        for f = 1:numel(logs), log = [log fileread(fullfile('/tmp', logs(f).name))]; end
        error('octaveTests:failed', 'octave-pserver did not start listening on ports 12501 and 12502: %s', log);
      end
      server = struct('user', user, 'pid', pid, 'pidFile', pidFile);
    case 'pids'
      server = userPids(server.user);
    case {'stop', 'kill'}
      if strcmp(action, 'stop') && any(userPids(server.user) == server.pid)
        kill(server.pid, 15);   % the server by its process id
        pause(0.2);
      end
      for p = userPids(server.user)
        kill(p, 9);             % what it started for its clients
      end
      if strcmp(action, 'stop')
        for k = 1:50
          if isempty(userPids(server.user)), break; end
          pause(0.1);
        end
        if ~isempty(userPids(server.user))
          error('octaveTests:failed', 'processes of %s are still running', server.user);
        end
        removeFiles(server.user);
      end
    otherwise
      error('overviewServer: unknown action %s', action);
  end
end

function user = ensureUser(user)
  if getuid() ~= 0
    error('octaveTests:skip', 'the server test creates a user for the server and needs root');
  end
  [status, ~] = system(sprintf('id -u %s >/dev/null 2>&1', user));
  if status ~= 0
    run(sprintf('useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin %s', user));
  end
end

function pids = userPids(user)
  [status, out] = system(sprintf('ps -o pid= -u %s', user));
  pids = [];
  if status == 0
    pids = sscanf(out, '%d')';
  end
end

function removeFiles(user)
  % The pid file and error logs the server writes into /tmp.
  [~, owned] = system(sprintf('find /tmp -maxdepth 1 -user %s \\( -name ".octave-*.pid" -o -name "octave_error-*" \\)', user));
  for f = strsplit(strtrim(owned), "\n")
    if ~isempty(f{1}), delete(f{1}); end
  end
end

function out = portsInUse()
  [~, out] = system('ss -tanH "( sport = :12501 or sport = :12502 )"');
  out = strtrim(out);
end

function out = listening()
  % Empty unless something listens on the command port; 'both' when the
  % data port listens too.
  [~, out] = system('ss -ltnH "( sport = :12501 or sport = :12502 )"');
  lines = strsplit(strtrim(out), "\n");
  if isempty(strtrim(out))
    out = '';
  elseif numel(lines) >= 2
    out = 'both';
  end
end

function run(command)
  [status, out] = system(command);
  if status ~= 0
    error('octaveTests:failed', '%s failed: %s', command, out);
  end
end
