function scopeBench(pluginDir, scopeBlocks, K)
% scopeBench  Frames per second and the plug-ins' share of a frame of streamScope, before and after heapReuse.
%
% Runs streamScope as a user does, streamScope(simulatedBoards('Channels', K))
% with the live source and default options (30 kHz, blocks of 1000 frames =
% 30 blocks per second, 640 screen columns, one second per screen, the
% default high-pass filter, lanes of at least 14 pixels and pages of
% channels), at 16, 64, 256 and 384 channels, in a real window:
%   as fast as it goes (Pace false): every block drawn, so frames per second
%     is the rate the scope sustains; at 30 or more it keeps up with the
%     stream;
%   paced at the stream's rate: blocks handed over no earlier than their
%     time; frames are skipped when it falls behind.
% Each twice, "before" and "after", one after the other: before, the
% plug-ins without heapReuse (the scope then leaves the C library's
% allocator as it is: freed block-sized arrays go back to the system and
% the next block faults fresh pages in); after, with heapReuse (freed
% memory kept for reuse while the scope runs). Each pair of runs (as fast
% as it goes, then paced) is a fresh Octave on the same display, as a user
% starts one, so no run inherits what an earlier one did to the allocator.
% Then the response to each key at 384 channels, after: keys sent to the
% window by xdotool while it runs paced, each timed from the scope taking
% it to the frame that shows it drawn.
% Prints a Markdown table, with the load average before and after the runs.
% Needs a display (xvfb-run -a octave --no-gui).
%
%   xvfb-run -a -s "-screen 0 1600x1200x24" octave --no-gui --eval "addpath('bench'); scopeBench('build/octave')"
%
%   scopeBench(PLUGINDIR, BLOCKS) runs BLOCKS blocks per run (default 90).
%   scopeBench(PLUGINDIR, BLOCKS, K), as each fresh Octave runs it: the two
%   runs at K channels with the plug-ins of PLUGINDIR, printed as a row.

if nargin < 1
  pluginDir = fullfile(pwd, 'build', 'octave');
end
if nargin < 2
  scopeBlocks = 90;
end
pluginDir = canonicalize_file_name(pluginDir);
benchDir = fileparts(mfilename('fullpath'));
addpath(fullfile(benchDir, '..', 'toolbox'));
addpath(pluginDir);
kits = available_graphics_toolkits();
if any(strcmp(kits, 'qt')), graphics_toolkit('qt'); end
if nargin >= 3
  runsAt(K, scopeBlocks);
  return;
end
if exist('heapReuse') ~= 3 %#ok<EXIST>
  error('scopeBench:plugin', 'heapReuse.%s is not in %s: build the plug-ins (tools/build-octave.sh)', mexext(), pluginDir);
end
cpu = '';
[st, txt] = system('grep -m1 "model name" /proc/cpuinfo');
if st == 0, cpu = strtrim(regexprep(txt, '.*:', '')); end
loadBefore = loadAverage();

% Before: the plug-ins without heapReuse, copied to a folder of their own.
without = tempname();
mkdir(without);
removeWithout = onCleanup(@() removeFolder(without));
for f = dir(pluginDir)'
  if ~f.isdir && isempty(regexp(f.name, '^heapReuse\.', 'once'))
    copyfile(fullfile(pluginDir, f.name), fullfile(without, f.name));
  end
end
runs = {'before', 'after (heapReuse)'};
folders = {without, pluginDir};
rows = '';
plugins = {};
for K = [16 64 256 384]
  for r = 1:2
    code = sprintf('addpath(''%s''); scopeBench(''%s'', %d, %d)', benchDir, folders{r}, scopeBlocks, K);
    [status, out] = system(sprintf('"%s" --no-gui --norc --quiet --eval "%s" 2>&1', ...
                                   fullfile(OCTAVE_HOME(), 'bin', 'octave'), code));
    row = regexp(out, '(?<=^|\n)ROW (\| [^\n]*)', 'tokens', 'once');
    if status ~= 0 || isempty(row)
      error('scopeBench:run', 'the %s runs at %d channels failed: %s', runs{r}, K, out);
    end
    rows = [rows regexprep(row{1}, '^\| (\d+) \|', sprintf('| $1 | %s |', runs{r})) "\n"]; %#ok<AGROW>
    if K == 384
      plugins{r} = regexp(out, '(?<=^|\n)PLUGINS ([^\n]*)', 'tokens', 'once'){1}; %#ok<AGROW>
    end
  end
end
loadAfter = loadAverage();

fprintf('Toolkit: %s; Octave %s; processor: %s; load average before the runs: %s; after: %s.\n', ...
        graphics_toolkit(), OCTAVE_VERSION, cpu, loadBefore, loadAfter);
fprintf(['%d blocks of 1000 frames per run (%.0f s of stream), each pair of runs in a fresh Octave; the first block ' ...
         '(plug-in loading, window) is not counted. Goals: 384 channels paced, every block drawn and kept up; ' ...
         '64 channels as fast as it goes, 60 fps or more; no row after heapReuse slower than before it.\n\n'], ...
        scopeBlocks, scopeBlocks / 30);
fprintf(['| channels | run | lanes on screen | fps, as fast as it goes | x real time | plug-ins | script | drawing | ' ...
         'plug-ins per block | source per block | paced: fps | paced: blocks drawn | paced: kept up (max lag) |\n']);
fprintf('|---|---|---|---|---|---|---|---|---|---|---|---|---|\n');
fprintf('%s', rows);
fprintf('\nPlug-in time per block, 384 channels, as fast as it goes: before: %s; after: %s.\n', plugins{:});
keyResponse(scopeBlocks);
end

function runsAt(K, scopeBlocks)
  % The two runs at K channels, printed as "ROW | K | ..." (the table's row
  % but its run column) and "PLUGINS ..." (each plug-in's time per block).
  src = simulatedBoards('Channels', K);
  fast = streamScope(src, 'Pace', false, 'Blocks', scopeBlocks);
  close all force;
  paced = streamScope(src, 'Blocks', scopeBlocks);
  close all force;
  fprintf('ROW %s', row(K, fast, paced));
  p = fast.pluginSeconds;
  fprintf('PLUGINS unweave/unweaveMapped %.2f ms, recurStream %.2f ms, traceEnvelope %.2f ms, strokeGlyphs %.2f ms, bufferLocation %.2f ms\n', ...
          1000 * [p.unweave p.recurStream p.traceEnvelope p.strokeGlyphs p.bufferLocation] / max(fast.blocks - 1, 1));
end

function text = row(K, fast, paced)
  p = fast.pluginSeconds;
  perBlock = (p.unweave + p.recurStream + p.traceEnvelope + p.strokeGlyphs + p.bufferLocation) / max(fast.blocks - 1, 1);
  kept = 'no';
  if paced.keptUp, kept = 'yes'; end
  text = sprintf('| %d | %d of %d | **%.1f** | %.2f | %.1f%% | %.1f%% | %.1f%% | %.2f ms | %.2f ms | %.1f | %d of %d | %s (%.0f ms) |\n', ...
                 K, numel(fast.page), K, fast.fps, fast.streamSeconds / fast.seconds, 100 * fast.share.plugins, ...
                 100 * fast.share.script, 100 * fast.share.drawing, 1000 * perBlock, ...
                 1000 * fast.sourceSeconds / max(fast.blocks - 1, 1), paced.fps, paced.frames, paced.blocks - 1, ...
                 kept, 1000 * paced.maxLag);
end

function removeFolder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

function text = loadAverage()
  [~, text] = system('cut -d" " -f1-3 /proc/loadavg');
  text = strtrim(text);
end

function keyResponse(scopeBlocks)
  % Each key sent by xdotool at 384 channels, paced: milliseconds from the
  % scope taking it to the frame that shows it.
  keys = {'Next', 'Up', 'Down', 'Right', 'Left', 'space', 'space', 'f', 'f', 'End', 'Home'};
  src = simulatedBoards('Channels', 384);
  next = src.next;
  src.next = @(k) sendAndRead(k, keys, next);
  stats = streamScope(src, 'Blocks', max(scopeBlocks, 6 + 3 * numel(keys)));
  close all force;
  fprintf('\nKey response at 384 channels, paced (from taking the key to its frame drawn): ');
  for i = 1:numel(stats.keys)
    fprintf('%s %.0f ms; ', stats.keys(i).key, 1000 * stats.keys(i).seconds);
  end
  fprintf('\n');
end

function block = sendAndRead(k, keys, next)
  % Key i goes to the window while block 3*i + 3 is handed over.
  i = (k - 3) / 3;
  if i == fix(i) && i >= 1 && i <= numel(keys)
    system(sprintf('xdotool search --name "^streamScope$" windowfocus --sync key %s', keys{i}));
  end
  block = next(k);
end
