function scopeBench(pluginDir, scopeBlocks)
% scopeBench  Frames per second and the plug-ins' share of a frame of streamScope.
%
% Runs streamScope on simulatedBoards at 16, 64 and 256 channels of 30 kHz
% data in blocks of 1000 frames (30 blocks per second), 640 screen columns,
% one second per screen, the default high-pass filter, in a real window:
%   as fast as it goes (Pace false): every block drawn, so frames per second
%     is the rate the scope sustains; at 30 or more it keeps up with the
%     stream;
%   paced at the stream's rate: blocks handed over no earlier than their
%     time; frames are skipped when it falls behind.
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
fprintf('| channels | trace objects | fps, as fast as it goes | x real time | plug-ins | script | drawing | plug-ins per frame | source per block | paced: fps | paced: kept up (max lag) |\n');
fprintf('|---|---|---|---|---|---|---|---|---|---|---|\n');
% Cases: channels, smoothing, colours (16 hues; 1 = one trace object).
cases = {16, 'off', 16; 64, 'off', 16; 256, 'off', 16; 256, 'off', 1; 64, 'on', 16};
for c = 1:size(cases, 1)
  K = cases{c, 1};
  src = simulatedBoards('Channels', K, 'SampleRate', 30000, 'BlockRate', 30);
  % One second of blocks made beforehand and handed out in turn (the
  % waveforms repeat every second), so the table measures the scope, not
  % the simulator.
  blocks = cell(1, 30);
  for b = 1:30, blocks{b} = src.next(b); end
  src.next = @(k) blocks{mod(k - 1, 30) + 1};
  palette = {};
  if cases{c, 3} == 1, palette = {'Colours', [0.4 1 0.6]}; end
  args = [{'Blocks', scopeBlocks, 'Columns', 640, 'Smoothing', cases{c, 2}}, palette];
  fast = streamScope(src, 'Pace', false, args{:});
  close all force;
  paced = streamScope(src, 'Pace', true, args{:});
  close all force;
  p = fast.pluginSeconds;
  if K == 256 && c == 3, p256 = p; n256 = fast.blocks; end
  perFrame = (p.unweave + p.recurStream + p.traceEnvelope + p.strokeGlyphs + p.bufferLocation) / max(fast.blocks - 1, 1);
  label = sprintf('%d', K);
  if strcmp(cases{c, 2}, 'on'), label = [label ', smoothed lines']; end
  if cases{c, 3} == 1, label = [label ', one colour']; end
  kept = 'no';
  if paced.keptUp, kept = 'yes'; end
  fprintf('| %s | %d | **%.1f** | %.2f | %.1f%% | %.1f%% | %.1f%% | %.2f ms | %.2f ms | %.1f | %s (%.0f ms) |\n', ...
          label, numel(fast.traceLines), fast.fps, fast.streamSeconds / fast.seconds, 100 * fast.share.plugins, ...
          100 * fast.share.script, 100 * fast.share.drawing, 1000 * perFrame, ...
          1000 * fast.sourceSeconds / max(fast.blocks - 1, 1), paced.fps, kept, 1000 * paced.maxLag);
end
fprintf('\nPlug-in time per frame, 256 channels: ');
fprintf('unweave/unweaveMapped %.2f ms, recurStream %.2f ms, traceEnvelope %.2f ms, strokeGlyphs %.2f ms, bufferLocation %.2f ms.\n', ...
        1000 * [p256.unweave p256.recurStream p256.traceEnvelope p256.strokeGlyphs p256.bufferLocation] / max(n256 - 1, 1));
end
