function [passed, failed, skipped] = runTests(pluginDir, pattern)
% runTests  Run the Octave test suite of the plug-ins.
%
%   runTests(PLUGINDIR)           runs every tests/octave/test*.m against the
%                                 plug-ins in PLUGINDIR, prints
%                                 "N passed, M failed" and exits Octave with
%                                 status 0 when nothing failed or was
%                                 skipped, 1 otherwise.
%   [P, F, S] = runTests(...)     returns the counts and stays in the session.
%   runTests(PLUGINDIR, PATTERN)  runs only the test files matching PATTERN
%                                 (default 'test*.m').
%
%   A test file testX.m returns a cell array of handles to its test
%   functions. A test fails when it raises an error; it is skipped when it
%   raises 'octaveTests:skip' (a plug-in that is not built). Every plug-in
%   of the project is expected in PLUGINDIR, so a skipped test fails the run.
%   Then, for every plug-in built in PLUGINDIR, Octave's own `test <name>`
%   runs the %!test, %!assert and %!error blocks of its help file; one
%   failing block fails that plug-in, and a help file without blocks fails.
%
%   Run from the shell:
%     octave-cli --no-gui -q --eval "addpath('tests/octave'); runTests('build/octave')"

  if nargin < 1 || isempty(pluginDir)
    pluginDir = fullfile(fileparts(fileparts(fileparts(mfilename('fullpath')))), 'build', 'octave');
  end
  if nargin < 2
    pattern = 'test*.m';
  end
  testDir = fileparts(mfilename('fullpath'));
  pluginDir = canonicalize_file_name(pluginDir);
  if isempty(pluginDir)
    error('runTests:pluginDir', 'plug-in folder not found');
  end
  addpath(testDir);
  addpath(pluginDir);          % in front of the test folder
  setenv('PLUGIN_OCTAVE_DIR', pluginDir);

  files = dir(fullfile(testDir, pattern));
  passed = 0; failed = 0; skipped = 0;
  failures = {};
  for f = 1:numel(files)
    [~, fileName] = fileparts(files(f).name);
    tests = feval(fileName);
    for t = 1:numel(tests)
      name = sprintf('%s/%s', fileName, func2str(tests{t}));
      try
        tests{t}();
        passed = passed + 1;
        printf('  pass  %s\n', name);
      catch err
        if strcmp(err.identifier, 'octaveTests:skip')
          skipped = skipped + 1;
          printf('  skip  %s: %s\n', name, err.message);
        else
          failed = failed + 1;
          failures{end + 1} = sprintf('%s: %s', name, err.message);
          printf('  FAIL  %s: %s\n', name, err.message);
        end
      end
    end
  end

  % The blocks in each plug-in's own help file, as an installed package runs them.
  mexFiles = dir(fullfile(pluginDir, ['*.' mexext()]));
  for f = 1:numel(mexFiles)
    [~, plugin] = fileparts(mexFiles(f).name);
    name = sprintf('test %s', plugin);
    if exist(fullfile(pluginDir, [plugin '.m']), 'file') ~= 2
      failed = failed + 1;
      failures{end + 1} = sprintf('%s: no help file beside the plug-in', name);
      printf('  FAIL  %s: no help file beside the plug-in\n', name);
      continue;
    end
    [ok, total] = test(plugin, 'quiet', stdout);
    if total > 0 && ok == total
      passed = passed + 1;
      printf('  pass  %s (%d blocks)\n', name, total);
    else
      failed = failed + 1;
      failures{end + 1} = sprintf('%s: %d of %d blocks passed', name, ok, total);
      printf('  FAIL  %s: %d of %d blocks passed\n', name, ok, total);
    end
  end

  printf('\n');
  for k = 1:numel(failures)
    printf('FAILED %s\n', failures{k});
  end
  printf('%d passed, %d failed\n', passed, failed);
  if skipped > 0
    printf('%d skipped (plug-ins not built): the run fails\n', skipped);
  end
  if nargout == 0
    exit(double(failed > 0 || skipped > 0 || passed == 0));
  end
end
