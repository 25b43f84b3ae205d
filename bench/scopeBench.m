function scopeBench(pluginDir, scopeBlocks)
% scopeBench  Frames per second and the plug-ins' share of a frame of streamScope.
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
% Then the response to each key at 384 channels: keys sent to the window by
% xdotool while it runs paced, each timed from the scope taking it to the
% frame that shows it drawn.
% Prints a Markdown table. Needs a display (xvfb-run -a octave --no-gui).
%
%   xvfb-run -a -s "-screen 0 1600x1200x24" octave --no-gui --eval "addpath('bench'); scopeBench('build/octave')"
%
%   scopeBench(PLUGINDIR, BLOCKS) runs BLOCKS blocks per run (default 90).

if nargin < 1
  pluginDir = fullfile(pwd, 'build', 'octave');
end
if nargin < 2
  scopeBlocks = 90;
end
pluginDir = canonicalize_file_name(pluginDir);
addpath(fullfile(fileparts(mfilename('fullpath')), '..', 'toolbox'));
addpath(pluginDir);
kits = available_graphics_toolkits();
if any(strcmp(kits, 'qt')), graphics_toolkit('qt'); end
cpu = '';
[st, txt] = system('grep -m1 "model name" /proc/cpuinfo');
if st == 0, cpu = strtrim(regexprep(txt, '.*:', '')); end
[~, load] = system('cut -d" " -f1-3 /proc/loadavg');
fprintf('Toolkit: %s; Octave %s; processor: %s; load average before the runs: %s.\n', ...
        graphics_toolkit(), OCTAVE_VERSION, cpu, strtrim(load));
fprintf('%d blocks of 1000 frames per run (%.0f s of stream); the first block (plug-in loading, window) is not counted.\n\n', ...
        scopeBlocks, scopeBlocks / 30);
fprintf('| channels | lanes on screen | fps, as fast as it goes | x real time | plug-ins | script | drawing | plug-ins per block | source per block | paced: fps | paced: kept up (max lag) |\n');
fprintf('|---|---|---|---|---|---|---|---|---|---|---|\n');
for K = [16 64 256 384]
  src = simulatedBoards('Channels', K);
  fast = streamScope(src, 'Pace', false, 'Blocks', scopeBlocks);
  close all force;
  paced = streamScope(src, 'Blocks', scopeBlocks);
  close all force;
  p = fast.pluginSeconds;
  perBlock = (p.unweave + p.recurStream + p.traceEnvelope + p.strokeGlyphs + p.bufferLocation) / max(fast.blocks - 1, 1);
  if K == 384, p384 = p; n384 = fast.blocks; end
  kept = 'no';
  if paced.keptUp, kept = 'yes'; end
  fprintf('| %d | %d of %d | **%.1f** | %.2f | %.1f%% | %.1f%% | %.1f%% | %.2f ms | %.2f ms | %.1f | %s (%.0f ms) |\n', ...
          K, numel(fast.page), K, fast.fps, fast.streamSeconds / fast.seconds, 100 * fast.share.plugins, ...
          100 * fast.share.script, 100 * fast.share.drawing, 1000 * perBlock, ...
          1000 * fast.sourceSeconds / max(fast.blocks - 1, 1), paced.fps, kept, 1000 * paced.maxLag);
end
fprintf('\nPlug-in time per block, 384 channels: ');
fprintf('unweave/unweaveMapped %.2f ms, recurStream %.2f ms, traceEnvelope %.2f ms, strokeGlyphs %.2f ms, bufferLocation %.2f ms.\n', ...
        1000 * [p384.unweave p384.recurStream p384.traceEnvelope p384.strokeGlyphs p384.bufferLocation] / max(n384 - 1, 1));
keyResponse(scopeBlocks);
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
