function scopeMemoryCheck(pluginDir)
% scopeMemoryCheck  What streamScope does to the process's memory, in real
% windows: freed memory kept for reuse while it runs, given back when it
% stops.
%
%   scopeMemoryCheck(PLUGINDIR)
%
%   Runs in octave-cli, where the interpreter is the process's main thread
%   and its arrays come from the C library's main heap, with the FLTK
%   toolkit on the display (scopeWindowCheck starts it under its Xvfb).
%   memoryGivenBack(B) is what the process gives back to the system when
%   it frees a B-byte array: none of it while the scope keeps freed memory
%   (heapReuse's thresholds at 1 GiB), all of it once they are put back (a
%   map threshold of 32 MiB, a trim threshold of 64 MiB). Each scope runs
%   8 simulated channels unpaced, and its source frees a 100 MB array
%   while block 3 is read (97656 kB; kept: under a quarter given back);
%   after the scope, a freed 120 MB array (117188 kB, more than the scope
%   kept in one piece) must be given back (over three quarters).
%   Checked: the scope stopping after its blocks, on an error inside it,
%   on q (a real key through xdotool) and on Ctrl-C (SIGINT, in another
%   octave-cli), and two scopes one after the other leaving the process as
%   it was (the same thresholds to put back, its memory within 20 MB of
%   what it was).
%   Prints "scope memory: N passed, M failed" and exits with status 0 only
%   when nothing failed.
%
%   xvfb-run -a octave-cli --eval "addpath('tests/octave'); scopeMemoryCheck('build/octave')"

  here = fileparts(mfilename('fullpath'));
  addpath(fullfile(fileparts(fileparts(here)), 'toolbox'));
  addpath(pluginDir);
  graphics_toolkit('fltk');
  checks = {@afterItsBlocks, @afterAnError, @afterQ, @() afterCtrlC(pluginDir), @twoScopes};
  names = {'kept while it runs, given back after its blocks', 'given back after an error inside it', ...
           'given back after q', 'given back after Ctrl-C', 'two scopes leave the process as it was'};
  passed = 0; failed = 0;
  for k = 1:numel(checks)
    try
      checks{k}();
      passed = passed + 1;
      fprintf('  pass  scope memory/%s\n', names{k});
    catch err
      failed = failed + 1;
      fprintf('  FAIL  scope memory/%s: %s\n', names{k}, err.message);
    end
    close all force;
  end
  fprintf('scope memory: %d passed, %d failed\n', passed, failed);
  exit(double(failed > 0 || passed == 0));
end

function stats = scopeWith(options, actions)
  % streamScope on 8 simulated channels, unpaced, with OPTIONS; ACTIONS is
  % a cell of {block, function} pairs: each function runs while that block
  % is handed over.
  src = simulatedBoards('Channels', 8, 'BoardSize', 8);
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

function noteGiven()
  setappdata(0, 'scopeGiven', [getappdata(0, 'scopeGiven'), memoryGivenBack(1e8)]);
end

function expectKeptThenGivenBack(what)
  inside = getappdata(0, 'scopeGiven');
  after = memoryGivenBack(1.2e8);
  expectTrue(numel(inside) == 1 && inside < 97656 / 4, '%s: while the scope ran, %s kB of 97656 were given back', ...
             what, mat2str(inside));
  expectTrue(after > 117188 * 3 / 4, '%s: after the scope, %d kB of 117188 were given back', what, after);
end

function afterItsBlocks()
  setappdata(0, 'scopeGiven', []);
  stats = scopeWith({'Blocks', 5}, {3, @noteGiven});
  expectTrue(strcmp(stats.stopped, 'blocks') && stats.blocks == 5, 'stopped %s after %d blocks', stats.stopped, stats.blocks);
  expectKeptThenGivenBack('after its blocks');
end

function afterAnError()
  % The source fails while block 4 is read, after the scope ran 3 blocks.
  setappdata(0, 'scopeGiven', []);
  failing = @() error('scopeMemoryCheck:sourceFailed', 'the source failed on purpose');
  err = [];
  try
    scopeWith({'Blocks', 10}, {3, @noteGiven, 4, failing});
  catch err
  end
  expectTrue(~isempty(err) && strcmp(err.identifier, 'scopeMemoryCheck:sourceFailed'), ...
             'the source''s error did not stop the scope');
  expectKeptThenGivenBack('after an error');
end

function afterQ()
  setappdata(0, 'scopeGiven', []);
  stats = scopeWith({'Blocks', 50}, {3, @noteGiven, 4, @() sendKey('q')});
  expectTrue(strcmp(stats.stopped, 'quit') && stats.blocks < 50, 'stopped %s after %d blocks', stats.stopped, stats.blocks);
  expectKeptThenGivenBack('after q');
end

function sendKey(key)
  % A real key event, through the X server, to the scope's window. FLTK
  % runs the window's key callback once the interpreter is back in the
  % scope's loop, so the scope takes it within a block or two.
  [status, out] = system(sprintf('xdotool search --name "^streamScope$" windowfocus --sync key %s 2>&1', key));
  expectTrue(status == 0, 'xdotool key %s: %s', key, out);
end

function afterCtrlC(pluginDir)
  % An interrupt (SIGINT, as Ctrl-C sends) while block 4 is read ends the
  % scope and the statement that called it; the next statement runs. The
  % commands come from a script on the standard input of another
  % octave-cli, which reads on after an interrupt.
  here = fileparts(mfilename('fullpath'));
  script = [tempname() '.m'];
  remove = onCleanup(@() delete(script));
  fid = fopen(script, 'w');
  fprintf(fid, 'addpath(''%s''); addpath(''%s''); addpath(''%s''); graphics_toolkit(''fltk'');\n', here, ...
          fullfile(fileparts(fileparts(here)), 'toolbox'), pluginDir);
  fprintf(fid, 'src = interruptedSource(simulatedBoards(''Channels'', 8, ''BoardSize'', 8), 4);\n');
  fprintf(fid, 'stats = streamScope(src, ''Blocks'', 50, ''Pace'', false); fprintf(''scope returned\\n'');\n');
  fprintf(fid, 'fprintf(''after: %%d\\n'', memoryGivenBack(1.2e8));\n');
  fclose(fid);
  [status, out] = system(sprintf('"%s" --no-gui --norc -q < "%s" 2>&1', octaveCli(), script));
  inside = sscanf(regexp(out, 'inside: -?\d+', 'match', 'once')(9:end), '%d');
  after = sscanf(regexp(out, 'after: -?\d+', 'match', 'once')(8:end), '%d');
  expectTrue(numel(inside) == 1 && numel(after) == 1 && isempty(strfind(out, 'scope returned')) && ...
             isempty(strfind(out, 'not interrupted')), 'the interrupted scope (status %d): %s', status, out);
  expectTrue(inside < 97656 / 4, 'while the scope ran, %d kB of 97656 were given back', inside);
  expectTrue(after > 117188 * 3 / 4, 'after Ctrl-C, %d kB of 117188 were given back', after);
end

function twoScopes()
  % Each scope frees a 40 MB array while it runs, which it keeps (below
  % the trim threshold put back: only its giving back returns it).
  back = heapReuse();
  before = residentKB();
  churn = @() memoryGivenBack(4e7);
  for k = 1:2
    stats = scopeWith({'Blocks', 4}, {2, churn});
    expectTrue(strcmp(stats.stopped, 'blocks'), 'scope %d stopped %s', k, stats.stopped);
    close all force;
  end
  expectBits(heapReuse(), back, 'the thresholds to put back');
  grown = residentKB() - before;
  expectTrue(grown < 20480, 'after two scopes the process holds %d kB more than before', grown);
  given = memoryGivenBack(1.2e8);
  expectTrue(given > 117188 * 3 / 4, 'after two scopes, %d kB of 117188 were given back', given);
end
