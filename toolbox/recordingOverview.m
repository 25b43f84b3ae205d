function [env, report] = recordingOverview(recording, varargin)
% recordingOverview  Min/max overview of a whole recording, channel groups spread over processes and machines.
%
%   ENV = recordingOverview(FILE, ...)
%   ENV = recordingOverview(FILE, 'Channels', CHANNELS, ...)
%   ENV = recordingOverview(INFO, ...)
%   [ENV, REPORT] = recordingOverview(..., 'Mode', MODE, 'Workers', P, 'Groups', G)
%   [ENV, REPORT] = recordingOverview(..., 'Mode', 'cluster', 'Connections', CONNS)
%   recordingOverview(..., 'Svg', SVGFILE, 'Plot', true)
%   recordingOverview(..., 'Threads', P, 'Progress', false)
%
%   Reads a recording (any format recordingInfo opens) block by block, filters every channel with recurStream,
%   its histories carried from block to block (filterStage), and reduces every filtered
%   channel to the minimum and maximum of each of W screen columns over the
%   whole recording with traceEnvelope (see recordingEnvelope, which does
%   the work of one channel group). The channels are split into G
%   contiguous groups that run one after the other in this process
%   ('serial'), in P local worker processes of Octave's parallel package
%   ('local': parcellfun), or on the servers of a parallel cluster
%   ('cluster': netcellfun over pconnect's connections). Each worker reads
%   its own channels from the file and sends back only its envelope buffer.
%   ENV is bit for bit the same in every mode, for every G, P and
%   BlockFrames: each channel's envelope is that of one recurStream call and
%   one traceEnvelope call over the whole recording.
%
%   Memory: each process holds about one block (BlockFrames frames of all C
%   channels, a few copies as doubles) and the envelope buffers, whatever
%   the length of the recording.
%
%   Inputs:
%     FILE         path of the recording; recordingInfo's options
%                  (ChannelCount, Format, Scale, Offset, SampleRate, Frames,
%                  HeaderBytes, ByteOrder, Names, Units) describe it
%     INFO         a struct from recordingInfo instead of FILE
%   Options:
%     Channels     the channels to show: numbers in any order, or names
%                  (default all); ENV's lanes follow this order
%     Columns      screen columns W (default 1000)
%     Filter       {B, A}: recurStream coefficients (real finite vectors,
%                  A(1) ~= 0; the shorter is padded with zeros at its end,
%                  both to a length of at least 2), or 'none' (default):
%                  values unchanged. The contract of filterStage.
%     BlockFrames  frames read per block (default: about 250000 samples)
%     Mode         'serial' (default), 'local' or 'cluster'
%     Workers      local worker processes (default: the processor count); parcellfun
%                  uses at most one per processor core
%     Groups       channel groups, 1..C (default: 1 when serial, Workers
%                  when local, the servers' processes together in cluster)
%     Connections  the connections pconnect returned ('cluster' mode); the
%                  recording must be at the same path on every server
%     ServerPath   cell array of folders each server adds to its path
%                  (default: the client's folders of recordingOverview,
%                  recurStream and traceEnvelope)
%     Threads      threads of the compiled pass in each process (see
%                  recordingEnvelope; default: the processor count when
%                  serial, the processor count over Workers when local, and on the servers
%                  their processor count over the processes each runs, the
%                  least of these over the servers); any count gives the
%                  same bits
%     Progress     show a progress line in the command window when the run
%                  takes more than about 2 s (default true; serial mode)
%     Engine       'compiled' or 'script' (see recordingEnvelope); default:
%                  the compiled pass where it can read the recording
%     Svg          write the picture to this SVG file (through traceSvg)
%     Plot         true: draw the envelopes in a figure
%
%   Outputs:
%     ENV     4K-by-W segment buffer as traceEnvelope writes it: for
%             the h-th channel shown, row 4h-2 holds each column's minimum and row 4h its
%             maximum (NaN in columns no frame falls in, which happens only
%             when N < W, at the end); rows 4h-3 and 4h-1 hold the time of
%             the column's middle in seconds (its column number when the
%             sample rate is 0). Sample s (from 0) of a channel holding N
%             samples lies in column 1 + floor(s*W/N): channels of other
%             rates keep their own time.
%     REPORT  struct: info, mode, workers, channels (those shown), groups
%             (G-by-2 ranges of positions in channels),
%             blockFrames, columns, seconds, samplesPerSecond (samples of
%             all channels shown per second of wall time), stages (G-by-4 seconds
%             spent reading, converting, filtering and reducing, per
%             group; see recordingEnvelope's STATS), threads (G-by-1:
%             the compiled pass's threads in each group's process), svg
%
%   Faults: a worker process that dies, or a server that goes away, ends
%   the call with an error naming the channel groups that did not complete
%   (for a lost server connected by its host name: the server and the
%   groups that ran on it);
%   nothing is written to SVGFILE (it is written under a temporary name and
%   renamed when complete), and calling again completes. After a lost
%   server, connect again with pconnect: the package closes the network.
%
%   Example:
%     env = recordingOverview('sleep.edf', 'Channels', {'Fp1', 'Fp2', 'O1'}, 'Svg', 'sleep.svg');
%     info = recordingInfo('session.raw', 'ChannelCount', 64, 'SampleRate', 30000, 'Scale', 0.195);
%     [b, a] = deal([0.9 -0.9], [1 -0.8]);            % a first-order high-pass
%     env = recordingOverview(info, 'Filter', {b, a}, 'Columns', 1200, ...
%                             'Mode', 'local', 'Workers', 4, 'Svg', 'session.svg');
%     lo = env(2:4:end, :);  hi = env(4:4:end, :);    % 64-by-1200 each
%     % Across machines (a server started on each; see the README):
%     %   conns = pconnect({'node1', 'node2'});
%     %   env = recordingOverview(info, 'Mode', 'cluster', 'Connections', conns);
%
%   Errors:
%     recordingOverview:inputCount   no recording given, or options not in pairs
%     recordingOverview:option       unknown option, or a file option with INFO
%     recordingOverview:info         INFO is not a struct made by recordingInfo
%     recordingOverview:<name>       the recording cannot be described: each of
%                                    recordingInfo's errors (recordingInfo:file
%                                    comes out as recordingOverview:file; a
%                                    truncated file's message says how many bytes
%                                    were expected)
%     recordingOverview:channels     Channels not channel numbers or names of the recording
%     recordingOverview:empty        the recording holds no frames
%     recordingOverview:columns      Columns not a whole number from 1 to 2^31-1
%     recordingOverview:filter       Filter neither 'none' nor {B, A} of finite real
%                                    vectors with A(1) ~= 0
%     recordingOverview:blockFrames  BlockFrames not a whole number >= 1
%     recordingOverview:mode         Mode not 'serial', 'local' or 'cluster'
%     recordingOverview:workers      Workers not a whole number >= 1
%     recordingOverview:groups       Groups not a whole number from 1 to K (channels shown)
%     recordingOverview:connections  Connections missing, not from pconnect, or
%                                    without an open server connection
%     recordingOverview:svg          Svg not a file name, or the file cannot be written
%     recordingOverview:plot         Plot not true or false
%     recordingOverview:parallel     'local' or 'cluster' without Octave's
%                                    parallel package (MATLAB: use 'serial')
%     recordingOverview:worker       a local worker process died; names the groups
%     recordingOverview:server       a server went away or failed; names the groups
%     recordingOverview:threads      Threads not a whole number from 1 to 1024
%     recordingOverview:progress     Progress not true or false
%     recordingOverview:engine       Engine not 'compiled' or 'script'
%     recordingOverview:truncated    the file was cut short during the run
%     recordingOverview:group        a channel group failed otherwise (the message
%                                    names it and gives the cause)
%
%   See also recordingEnvelope, recordingInfo, recordingRead, traceSvg,
%   recurStream, traceEnvelope, parcellfun, netcellfun, pconnect.

  if nargin < 1
    error('recordingOverview:inputCount', 'needs a recording: a file name or a struct from recordingInfo');
  end
  defaults = struct('channelCount', [], 'format', [], 'scale', [], 'offset', [], 'sampleRate', [], 'frames', [], ...
                    'headerBytes', [], 'byteOrder', [], 'names', [], 'units', [], 'channels', [], ...
                    'columns', 1000, 'filter', 'none', 'blockFrames', [], 'mode', 'serial', ...
                    'workers', [], 'groups', [], 'connections', [], 'serverPath', [], ...
                    'svg', '', 'plot', false, 'threads', [], 'progress', true, 'engine', []);
  opt = toolboxOptions('recordingOverview', defaults, varargin);
  info = describe(recording, opt);
  s = envelopeSettings('recordingOverview', info, opt);
  if info.frames == 0
    error('recordingOverview:empty', 'recording "%s" holds no frames', info.file);
  end
  checkOutputs(opt);
  [workers, conns, servers, serverThreads] = processes(opt);
  if isempty(opt.channels)
    selected = 1:info.channels;
  else
    selected = channelIndices('recordingOverview', opt.channels, info);
  end
  ranges = channelGroups(opt.groups, workers, numel(selected));

  args = {'Columns', s.columns, 'Filter', s.filter, 'BlockFrames', s.blockFrames, 'Engine', opt.engine};
  threads = passThreads(opt, workers, serverThreads);
  if ~isempty(threads)
    args = [args, {'Threads', threads}];
  end
  started = tic;
  switch opt.mode
    case 'serial'
      [parts, stats] = runSerial(info, selected, ranges, [args, {'Progress', opt.progress}]);
    case 'local'
      [parts, stats] = runLocal(info, selected, ranges, args, workers);
    case 'cluster'
      [parts, stats] = runCluster(info, selected, ranges, args, conns, servers, opt.serverPath);
  end
  seconds = toc(started);
  [env, stages, groupThreads] = assemble(info, selected, ranges, s.columns, parts, stats);

  report = struct('info', info, 'mode', opt.mode, 'workers', workers, 'groups', ranges, ...
                  'blockFrames', s.blockFrames, 'columns', s.columns, 'seconds', seconds, ...
                  'channels', selected, 'samplesPerSecond', sum(info.samples(selected)) / seconds, 'stages', stages, 'threads', groupThreads, 'svg', opt.svg);
  if ~isempty(opt.svg)
    try
      traceSvg(opt.svg, overviewPicture(env, info.samples(selected), s.columns));
    catch err
      error('recordingOverview:svg', '%s', err.message);
    end
  end
  if opt.plot
    plotOverview(env, info, selected);
  end
end

function info = describe(recording, opt)
  % The recording's description; errors of recordingInfo come out as
  % recordingOverview:<the same mnemonic>.
  try
    info = recordingDescription('recordingOverview', recording, opt);
  catch err
    error(regexprep(err.identifier, '^recordingInfo:', 'recordingOverview:'), '%s', err.message);
  end
  % Workers and servers start in other folders: the path must stand alone.
  if isempty(regexp(info.file, '^(/|\\\\|[A-Za-z]:[\\/])', 'once'))
    info.file = fullfile(pwd, info.file);
  end
  for k = 1:numel(info.layout)
    if isempty(regexp(info.layout(k).file, '^(/|\\\\|[A-Za-z]:[\\/])', 'once'))
      info.layout(k).file = fullfile(pwd, info.layout(k).file);
    end
  end
end

function checkOutputs(opt)
  if ~ischar(opt.mode) || ~any(strcmp(opt.mode, {'serial', 'local', 'cluster'}))
    error('recordingOverview:mode', 'Mode must be ''serial'', ''local'' or ''cluster''');
  end
  if ~ischar(opt.svg)
    error('recordingOverview:svg', 'Svg must be a file name');
  end
  if ~((islogical(opt.plot) || isnumeric(opt.plot)) && isscalar(opt.plot) && any(opt.plot == [0 1]))
    error('recordingOverview:plot', 'Plot must be true or false');
  end
end

function [workers, conns, servers, serverThreads] = processes(opt)
  % How many processes run the groups at once, the cluster's servers, and
  % the threads each server's process may take without more threads than
  % the server has processors.
  workers = 1; conns = []; servers = {}; serverThreads = [];
  if strcmp(opt.mode, 'serial')
    return;
  end
  loadParallel(opt.mode);
  if strcmp(opt.mode, 'cluster')
    [conns, servers, workers, serverThreads] = openServers(opt.connections);
    return;
  end
  workers = opt.workers;
  if isempty(workers)
    workers = processorCount();
  end
  if ~wholeIn(workers, 1, Inf)
    error('recordingOverview:workers', 'Workers must be a whole number of at least 1');
  end
  workers = min(double(workers), processorCount());   % parcellfun's own limit
end

function threads = passThreads(opt, workers, serverThreads)
  % The Threads option as each process's recordingEnvelope gets it: empty
  % for its own processor count (serial), or the processors shared out
  % among the processes (local workers; a server's processes).
  threads = opt.threads;
  if ~isempty(threads)
    if ~(isnumeric(threads) && isreal(threads) && isscalar(threads) && threads == fix(threads) && ...
         threads >= 1 && threads <= 1024)
      error('recordingOverview:threads', 'Threads must be a whole number from 1 to 1024');
    end
    threads = double(threads);
  elseif strcmp(opt.mode, 'local')
    threads = max(1, floor(processorCount() / workers));
  elseif strcmp(opt.mode, 'cluster')
    threads = serverThreads;
  end
  if ~((islogical(opt.progress) || isnumeric(opt.progress)) && isscalar(opt.progress) && any(opt.progress == [0 1]))
    error('recordingOverview:progress', 'Progress must be true or false');
  end
  if ~(isempty(opt.engine) || (ischar(opt.engine) && any(strcmp(opt.engine, {'compiled', 'script'}))))
    error('recordingOverview:engine', 'Engine must be ''compiled'' or ''script''');
  end
end

function ranges = channelGroups(G, workers, C)
  % G contiguous channel ranges of near-equal size, one row [first last] each.
  if isempty(G)
    G = min(workers, C);
  end
  if ~wholeIn(G, 1, C)
    error('recordingOverview:groups', 'Groups must be a whole number from 1 to %d (the channel count)', C);
  end
  edges = round(linspace(0, C, double(G) + 1));
  ranges = [edges(1:end-1)' + 1, edges(2:end)'];
end

function [env, stages, threads] = assemble(info, selected, ranges, W, parts, stats)
  % The groups' buffers in one, with each column's middle time in the x
  % rows: each channel's own, as channels of different rates span their
  % own samples.
  K = numel(selected);
  G = size(ranges, 1);
  env = zeros(4 * K, W);
  stages = zeros(G, 4);
  threads = zeros(G, 1);
  for g = 1:G
    st = stats{g};
    if ~isempty(st.error)
      groupFailed(g, selected(ranges(g, 1):ranges(g, 2)), st.error);
    end
    env(4 * ranges(g, 1) - 3:4 * ranges(g, 2), :) = parts{g};
    stages(g, :) = [st.readSeconds, st.convertSeconds, st.filterSeconds, st.envelopeSeconds];
    threads(g) = st.threads;
  end
  rates = info.sampleRate .* ones(1, info.channels);
  for h = 1:K
    c = selected(h);
    if rates(c) > 0
      xs = ((1:W) - 0.5) * (info.samples(c) / W) / rates(c);
    else
      xs = 1:W;
    end
    env(4 * h - 3, :) = xs;
    env(4 * h - 1, :) = xs;
  end
end

function ok = wholeIn(v, lo, hi)
  ok = isnumeric(v) && isreal(v) && isscalar(v) && v == fix(v) && v >= lo && v <= hi;
end

function loadParallel(mode)
  if ~exist('OCTAVE_VERSION', 'builtin')
    error('recordingOverview:parallel', ...
          'Mode ''%s'' runs on GNU Octave''s parallel package; in MATLAB use Mode ''serial''', mode);
  end
  try
    pkg('load', 'parallel');
  catch err
    error('recordingOverview:parallel', ...
          'Mode ''%s'' needs Octave''s parallel package (Debian: octave-parallel): %s', mode, err.message);
  end
end

function [conns, servers, workers, threads] = openServers(conns)
  if isempty(conns) || ~isa(conns, 'pconnections')
    error('recordingOverview:connections', 'Mode ''cluster'' needs Connections: the value pconnect returned');
  end
  try
    net = network_get_info(conns);
  catch err
    error('recordingOverview:connections', 'the connections cannot be used (%s): connect again with pconnect', err.message);
  end
  net = net(~[net.local_machine]);
  if isempty(net) || ~all([net.open])
    error('recordingOverview:connections', 'Connections hold no open server connection: connect again with pconnect');
  end
  servers = {net.peername};
  jobs = [net.nlocaljobs];
  jobs(jobs == 0) = [net(jobs == 0).nproc];
  workers = sum(jobs);
  threads = min(max(1, floor([net.nproc] ./ jobs)));
end

function [parts, stats] = runSerial(info, selected, ranges, args)
  G = size(ranges, 1);
  parts = cell(G, 1); stats = cell(G, 1);
  for g = 1:G
    try
      [parts{g}, stats{g}] = recordingEnvelope(info, selected(ranges(g, 1):ranges(g, 2)), args{:});
    catch err
      groupFailed(g, selected(ranges(g, 1):ranges(g, 2)), err);
    end
  end
end

function [job, prefixes, cleanup] = workerJob(info, selected, ranges, args)
  % The job of channel group g in a worker process, with its status files
  % (PREFIX.started, PREFIX.done) in a folder removed with CLEANUP.
  status = tempname();
  mkdir(status);
  cleanup = onCleanup(@() removeFolder(status));
  prefixes = arrayfun(@(g) fullfile(status, sprintf('group%d', g)), 1:size(ranges, 1), 'UniformOutput', false);
  job = @(g) recordingEnvelope(info, selected(ranges(g, 1):ranges(g, 2)), args{:}, 'Worker', prefixes{g});
end

function [parts, stats] = runLocal(info, selected, ranges, args, workers)
  G = size(ranges, 1);
  [job, prefixes, cleanup] = workerJob(info, selected, ranges, args);
  try
    [parts, stats] = parcellfun(workers, job, num2cell(1:G), 'UniformOutput', false);
  catch err
    [lost, where] = lostGroups(prefixes);
    error('recordingOverview:worker', '%s lost: %s (%s); calling again starts new workers', ...
          describeGroups(lost, selected, ranges, where), 'its worker process ended before returning', err.message);
  end
end

function [parts, stats] = runCluster(info, selected, ranges, args, conns, servers, serverPath)
  G = size(ranges, 1);
  if isempty(serverPath)
    serverPath = unique(cellfun(@(f) fileparts(which(f)), ...
                                {'recordingOverview', 'recordingPass', 'recurStream', 'traceEnvelope'}, 'UniformOutput', false));
  end
  if ischar(serverPath)
    serverPath = {serverPath};
  end
  if ~iscellstr(serverPath)
    error('recordingOverview:option', 'ServerPath must be a cell array of folder names');
  end
  command = sprintf('addpath(''%s''); ', strrep(strjoin(serverPath, pathsep), '''', ''''''));
  [job, prefixes, cleanup] = workerJob(info, selected, ranges, args);
  try
    reval(command, conns);
    [parts, stats] = netcellfun(conns, job, num2cell(1:G), 'UniformOutput', false);
  catch err
    % The package names the server it lost by its place in the list.
    gone = regexp(err.message, 'server with index (\d+)', 'tokens', 'once');
    host = '';
    on = strjoin(servers, ', ');
    if ~isempty(gone) && str2double(gone{1}) >= 1 && str2double(gone{1}) <= numel(servers)
      host = servers{str2double(gone{1})};
      on = sprintf('%s (server %s of %s)', host, gone{1}, strjoin(servers, ', '));
    end
    [lost, where] = lostGroups(prefixes, host);
    error('recordingOverview:server', '%s did not complete on %s: %s; connect again with pconnect and call again', ...
          describeGroups(lost, selected, ranges, where), on, err.message);
  end
end

function [lost, where] = lostGroups(prefixes, host)
  % Groups whose worker started and never finished; of those, the ones
  % whose worker ran on HOST when HOST is given and names the host of some
  % (a server connected by its host name; the others' groups stopped only
  % because the package closed the network). When no status file could be
  % read (a server without this machine's files), every group not known to
  % be done.
  if nargin < 2
    host = '';
  end
  G = numel(prefixes);
  startedAt = cellfun(@(p) exist([p '.started'], 'file') == 2, prefixes);
  done = cellfun(@(p) exist([p '.done'], 'file') == 2, prefixes);
  where = cell(1, G);
  for g = find(startedAt)
    where{g} = strtrim(fileread([prefixes{g} '.started']));
  end
  lost = find(startedAt & ~done);
  if ~isempty(host)
    short = @(name) lower(strtok(name, '.'));
    onHost = cellfun(@(w) ~isempty(w) && strcmp(short(strtok(w)), short(host)), where);
    if any(onHost(lost))
      lost = lost(onHost(lost));
    end
  end
  if isempty(lost)
    lost = find(~done);
  end
end

function text = describeGroups(lost, selected, ranges, where)
  parts = cell(1, numel(lost));
  for k = 1:numel(lost)
    g = lost(k);
    parts{k} = sprintf('channel group %d (channels %s)', g, channelList(selected(ranges(g, 1):ranges(g, 2))));
    if ~isempty(where{g})
      parts{k} = sprintf('%s, worker %s', parts{k}, where{g});
    end
  end
  text = strjoin(parts, '; ');
end

function text = channelList(channels)
  % 3-7 for a run, else the numbers.
  if numel(channels) > 1 && all(diff(channels) == 1)
    text = sprintf('%d-%d', channels(1), channels(end));
  else
    text = strjoin(arrayfun(@num2str, channels, 'UniformOutput', false), ' ');
  end
end

function groupFailed(g, channels, failure)
  what = sprintf('channel group %d (channels %s)', g, channelList(channels));
  if any(strcmp(failure.identifier, {'recordingRead:truncated', 'recordingEnvelope:truncated'}))
    error('recordingOverview:truncated', '%s: %s', what, failure.message);
  end
  error('recordingOverview:group', '%s failed: %s (%s)', what, failure.message, failure.identifier);
end

function removeFolder(folder)
  files = dir(folder);
  for k = 1:numel(files)
    if ~files(k).isdir
      delete(fullfile(folder, files(k).name));
    end
  end
  rmdir(folder);
end

function picture = overviewPicture(env, samples, W)
  % Lanes of one height for all channels, every envelope to one scale.
  C = size(env, 1) / 4;
  laneH = max(4, min(40, floor(1200 / C)));
  left = 8; top = 8;
  centres = top + ((1:C)' - 0.5) * laneH;
  lastColumn = min(W, max(1 + floor((samples - 1) * W ./ samples)));
  ys = env([2:4:end, 4:4:end], 1:lastColumn);
  amp = max(abs(ys(isfinite(ys))));
  if isempty(amp) || amp == 0
    amp = 1;
  end
  gain = -0.45 * laneH / amp;
  buf = env;
  xs = left + (1:W) - 0.5;
  for h = 1:C
    buf(4*h - 3, :) = xs;  buf(4*h - 1, :) = xs;
    for r = [4*h - 2, 4*h]
      v = centres(h) + gain * env(r, :);
      v(~isfinite(v)) = centres(h);
      buf(r, :) = v;
    end
  end
  hue = mod((0:C-1)' * 0.618034, 1);
  colour = 0.55 + 0.45 * [cos(2*pi*hue), cos(2*pi*(hue - 1/3)), cos(2*pi*(hue - 2/3))];
  picture = struct('width', left + W + 8, 'height', top + C * laneH + 8, 'background', '#0d1117', ...
                   'lanes', struct('x', [left, left + W], 'y', top + (0:C) * laneH, 'stroke', '#1f2630'));
  picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', buf, 'channels', 1:C, ...
                          'columns', lastColumn, 'centres', centres, 'stroke', colour, ...
                          'style', ' stroke-width="1"');
end

function plotOverview(env, info, selected)
  % One line object for all channels, NaN between them: graphics objects,
  % not points, are what a figure pays for.
  C = size(env, 1) / 4;
  W = size(env, 2);
  lo = env(2:4:end, :); hi = env(4:4:end, :);
  amp = max(abs([lo(isfinite(lo)); hi(isfinite(hi))]));
  if isempty(amp) || amp == 0
    amp = 1;
  end
  offsets = (C:-1:1)' * 2.2 * amp;
  xs = env(1, :);
  X = repmat([xs; xs; nan(1, W)], 1, C);
  Y = zeros(3, W * C);
  for h = 1:C
    Y(:, (h - 1) * W + (1:W)) = [lo(h, :) + offsets(h); hi(h, :) + offsets(h); nan(1, W)];
  end
  figure();
  plot(X(:), Y(:), 'b-');
  if info.sampleRate > 0
    xlabel('time (s)');
  else
    xlabel('column');
  end
  set(gca, 'YTick', flipud(offsets), 'YTickLabel', info.names(selected(end:-1:1)));
  ylabel('channel');
  title(sprintf('%s: %d channels, %d frames', info.file, C, info.frames), 'Interpreter', 'none');
end

%!shared file, info, cleanup
%! file = [tempname() '.raw'];
%! cleanup = onCleanup(@() delete(file));
%! rand('seed', 5);
%! fid = fopen(file, 'w'); fwrite(fid, int16(round(3000 * (rand(6, 900) - 0.5))), 'int16'); fclose(fid);
%! info = recordingInfo(file, 'ChannelCount', 6, 'SampleRate', 100);
%!test
%! % Any split into channel groups gives the same bits as one group.
%! [one, rep] = recordingOverview(info, 'Columns', 50, 'Filter', {[0.5 -0.5], [1 -0.5]});
%! assert(rep.groups, [1 6]);
%! assert(one(1, 1), 0.09, 1e-12);              % middle of column 1: 9 frames at 100 Hz
%! for G = 2:6
%!   env = recordingOverview(file, 'ChannelCount', 6, 'SampleRate', 100, 'Columns', 50, ...
%!                           'Filter', {[0.5 -0.5], [1 -0.5]}, 'Groups', G, 'BlockFrames', 128);
%!   assert(isequal(typecast(env(:), 'uint64'), typecast(one(:), 'uint64')));
%! end
%!test
%! % Channels by number or name, in any order: those rows of the whole overview.
%! all6 = recordingOverview(info, 'Columns', 40, 'Filter', {[0.5 -0.5], [1 -0.5]}, 'Progress', false);
%! for sel = {[5 2 3], {'5', '2', '3'}}
%!   [env, rep] = recordingOverview(info, 'Channels', sel{1}, 'Columns', 40, 'Filter', {[0.5 -0.5], [1 -0.5]}, ...
%!                                  'Groups', 2, 'Progress', false);
%!   want = all6([17:20 5:12], :);
%!   assert(isequal(typecast(env(:), 'uint64'), typecast(want(:), 'uint64')));
%!   assert(rep.channels, [5 2 3]);
%! end
%!error id=recordingOverview:channels recordingOverview(info, 'Channels', 7)
%!test
%! % The picture: every point of channel h's line lies inside lane h, between
%! % lane lines h and h+1, and spans a good part of it.
%! svg = [tempname() '.svg'];
%! removeSvg = onCleanup(@() delete(svg));
%! recordingOverview(info, 'Columns', 30, 'Svg', svg);
%! text = fileread(svg);
%! lanes = cellfun(@str2double, regexp(text, '<line class="lane" [^>]*y1="([^"]*)"', 'tokens'));
%! traces = regexp(text, '<polyline class="trace" data-channel="(\d+)"[^>]* points="([^"]*)"', 'tokens');
%! assert([numel(lanes) numel(traces)], [7 6]);
%! for k = 1:6
%!   h = str2double(traces{k}{1});
%!   xy = sscanf(strrep(traces{k}{2}, ',', ' '), '%f');
%!   y = xy(2:2:end);
%!   assert(h, k);
%!   assert(min(y) > lanes(h) && max(y) < lanes(h + 1), 'channel %d drawn from y %g to %g, its lane is %g to %g', ...
%!          h, min(y), max(y), lanes(h), lanes(h + 1));
%!   assert(max(y) - min(y) > 0.5 * (lanes(h + 1) - lanes(h)), 'channel %d spans %g', h, max(y) - min(y));
%! end
%!error id=recordingOverview:truncated recordingOverview(file, 'ChannelCount', 7)
%!error <expected 12000 bytes> recordingOverview(file, 'ChannelCount', 6, 'Frames', 1000)
%!error id=recordingOverview:file recordingOverview([file '.missing'], 'ChannelCount', 6)
%!error id=recordingOverview:scale recordingOverview(file, 'ChannelCount', 6, 'Scale', [1 2])
%!error id=recordingOverview:option recordingOverview(info, 'ChannelCount', 6)
%!error id=recordingOverview:option recordingOverview(info, 'Colums', 6)
%!error id=recordingOverview:inputCount recordingOverview(info, 'Columns')
%!error id=recordingOverview:mode recordingOverview(info, 'Mode', 'threads')
%!error id=recordingOverview:groups recordingOverview(info, 'Groups', 7)
%!error id=recordingOverview:workers recordingOverview(info, 'Mode', 'local', 'Workers', 0)
%!error id=recordingOverview:connections recordingOverview(info, 'Mode', 'cluster')
%!error id=recordingOverview:filter recordingOverview(info, 'Filter', [1 1])
%!error id=recordingOverview:columns recordingOverview(info, 'Columns', -1)
%!error id=recordingOverview:blockFrames recordingOverview(info, 'BlockFrames', 0)
%!error id=recordingOverview:svg recordingOverview(info, 'Svg', 3)
%!error id=recordingOverview:plot recordingOverview(info, 'Plot', 'yes')
%!error id=recordingOverview:inputCount recordingOverview()
%!error id=recordingOverview:info recordingOverview(struct('file', file))
