function [env, report] = recordingOverview(recording, varargin)
% recordingOverview  Min/max overview of a whole recording, channel groups spread over processes and machines.
%
%   ENV = recordingOverview(FILE, ...)
%   ENV = recordingOverview(FILE, 'Channels', CHANNELS, ...)
%   ENV = recordingOverview(INFO, ...)
%   [ENV, REPORT] = recordingOverview(..., 'Mode', MODE, 'Workers', P, 'Groups', G)
%   [ENV, REPORT] = recordingOverview(..., 'Mode', 'cluster', 'Connections', CONNS)
%   recordingOverview(..., 'Svg', SVGFILE, 'Plot', true, 'LaneScale', SCALE)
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
%     Mode         'serial' (default), 'local' or 'cluster'; 'local' and
%                  'cluster' need GNU Octave with its parallel package
%                  (Debian: octave-parallel): MATLAB runs 'serial' only
%                  and stops the others with recordingOverview:parallel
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
%     Plot         true: draw the picture in a figure
%     LaneScale    how far each lane reaches, for Svg and Plot: 'lane'
%                  (default): each lane on its own, its range (from the 1st
%                  percentile of its columns' minima to the 99th of their
%                  maxima, so a few extreme columns do not set it) filling
%                  0.8 of the lane; 'common': every lane with the largest
%                  lane's units per lane height; or units per lane height,
%                  one number or one per channel shown. Each lane stays
%                  centred on its own range, and a trace is cut at its
%                  lane's edges.
%
%   The picture (Svg and Plot): a title line (file, channels, duration,
%   rate, start time); one lane per channel shown, in the order of
%   Channels, with its name and unit on the left and a scale bar with its
%   value and unit on the right; the time axis in the recording's time
%   (seconds, h:mm:ss from a minute on) with the time of day under it when
%   the recording has a start time; the events as dashed lines through
%   every lane at their onsets, their durations shaded, their texts above
%   the lanes. Columns no sample reached are left out of the traces.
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
%     recordingOverview:laneScale    LaneScale not 'lane', 'common', or positive
%                                    finite numbers (one, or one per channel shown)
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
  opt = toolboxOptions('recordingOverview', overviewOptions(), varargin);
  info = describe(recording, opt);
  s = envelopeSettings(info, opt);
  if info.frames == 0
    error('recordingOverview:empty', 'recording "%s" holds no frames', info.file);
  end
  [workers, conns, servers, serverThreads] = processes(opt);
  if isempty(opt.channels)
    selected = 1:info.channels;
  else
    selected = channelIndices('recordingOverview', opt.channels, info);
  end
  laneScale = checkLaneScale(opt.laneScale, numel(selected));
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
      traceSvg(opt.svg, overviewPicture(env, info, selected, laneScale));
    catch err
      error('recordingOverview:svg', '%s', err.message);
    end
  end
  if opt.plot
    plotOverview(env, info, selected, laneScale);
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

function t = overviewOptions()
  % The options, their defaults and their checks (see toolboxOptions). The
  % recording's description options are checked with the recording
  % (recordingDescription), Channels, Groups, LaneScale and Connections
  % against it; the envelope's are those recordingEnvelope shares.
  t = [{'channelCount', [], [], '', ''; 'format', [], [], '', ''; 'scale', [], [], '', ''; ...
        'offset', [], [], '', ''; 'sampleRate', [], [], '', ''; 'frames', [], [], '', ''; ...
        'headerBytes', [], [], '', ''; 'byteOrder', [], [], '', ''; 'names', [], [], '', ''; ...
        'units', [], [], '', ''; 'channels', [], [], '', ''}
       envelopeOptions(true)
       {'mode', 'serial', @(v) ischar(v) && any(strcmp(v, {'serial', 'local', 'cluster'})), 'mode', ...
          'Mode must be ''serial'', ''local'' or ''cluster'''
        'workers', [], @(v) isempty(v) || wholeIn(v, 1, Inf), 'workers', 'Workers must be a whole number of at least 1'
        'groups', [], [], '', ''
        'connections', [], [], '', ''
        'serverPath', [], [], '', ''
        'svg', '', @ischar, 'svg', 'Svg must be a file name'
        'plot', false, @(v) (islogical(v) || isnumeric(v)) && isscalar(v) && any(v == [0 1]), 'plot', ...
          'Plot must be true or false'
        'laneScale', 'lane', [], '', ''}];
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
  workers = min(double(workers), processorCount());   % parcellfun's own limit
end

function threads = passThreads(opt, workers, serverThreads)
  % The Threads option as each process's recordingEnvelope gets it: empty
  % for its own processor count (serial), or the processors shared out
  % among the processes (local workers; a server's processes).
  threads = opt.threads;
  if ~isempty(threads)
    threads = double(threads);
  elseif strcmp(opt.mode, 'local')
    threads = max(1, floor(processorCount() / workers));
  elseif strcmp(opt.mode, 'cluster')
    threads = serverThreads;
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
  % Octave's parallel package, loaded before any of its calls (parcellfun,
  % pconnect's connections, netcellfun, reval), which only Octave reaches:
  % MATLAB stops here.
  if ~exist('OCTAVE_VERSION', 'builtin')
    error('recordingOverview:parallel', ...
          'Mode ''%s'' runs on GNU Octave''s parallel package; in MATLAB use Mode ''serial''', mode);
  else
    try
      pkg('load', 'parallel');
    catch err
      error('recordingOverview:parallel', ...
            'Mode ''%s'' needs Octave''s parallel package (Debian: octave-parallel): %s', mode, err.message);
    end
  end
end

function [conns, servers, workers, threads] = openServers(conns)
  if isempty(conns) || ~isa(conns, 'pconnections')
    error('recordingOverview:connections', 'Mode ''cluster'' needs Connections: the value pconnect returned');
  end
  try
    net = network_get_info(conns);   % octave-only: after loadParallel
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
    [parts, stats] = parcellfun(workers, job, num2cell(1:G), 'UniformOutput', false);   % octave-only: after loadParallel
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
    reval(command, conns);   % octave-only: after loadParallel
    [parts, stats] = netcellfun(conns, job, num2cell(1:G), 'UniformOutput', false);   % octave-only: after loadParallel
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

function laneScale = checkLaneScale(value, K)
  % The LaneScale option: 'lane', 'common', or units per lane height (one,
  % or one per channel shown, as a K-by-1 column).
  if ischar(value) && any(strcmpi(value, {'lane', 'common'}))
    laneScale = lower(value);
    return;
  end
  if isnumeric(value) && isreal(value) && ~isempty(value) && isvector(value) && ...
     all(isfinite(value(:))) && all(value(:) > 0) && any(numel(value) == [1 K])
    laneScale = double(value(:)) .* ones(K, 1);
    return;
  end
  error('recordingOverview:laneScale', ['LaneScale must be ''lane'', ''common'', or units per lane height: ' ...
        'positive finite numbers, one or one per channel shown (%d)'], K);
end

function v = overviewScales(env, info, selected, laneScale)
  % What the SVG picture and the figure share, for the K lanes shown:
  %   centre  K-by-1: the middle of the lane's range, in the channel's units
  %   perLane K-by-1: units one lane height spans
  %   bar     K-by-1: the scale bar's value, 1, 2 or 5 times a power of ten,
  %           at most 0.8 lane heights
  %   T       seconds the picture spans (the longest channel shown), or W
  %           when no channel shown has a rate (the axis counts columns)
  %   rates   1-by-K: each lane's sample rate (0: unknown)
  %   timed   1-by-K: channel h has a rate, so its x rows hold seconds
  % A lane's range runs from the 1st percentile of its columns' minima to
  % the 99th of their maxima, so a few extreme columns (an electrode pop, a
  % saturated second) do not set it, unless the lane is flat between them
  % (a trigger line), when its whole range does. 'lane' fits that range to
  % 0.8 of the lane, 'common' gives every lane the largest lane's units per
  % height, a number gives those units. The centre is each lane's own in
  % every case, so an offset never pushes a trace out of its lane.
  K = numel(selected);
  W = size(env, 2);
  rates = info.sampleRate .* ones(1, info.channels);
  rates = rates(selected);
  samples = info.samples(selected);
  v.rates = rates;
  v.timed = rates > 0;
  if any(v.timed)
    v.T = max(samples(v.timed) ./ rates(v.timed));
  else
    v.T = W;
  end
  v.centre = zeros(K, 1);
  span = zeros(K, 1);
  for h = 1:K
    lo = env(4 * h - 2, :);
    hi = env(4 * h, :);
    drawn = isfinite(lo) & isfinite(hi);
    if ~any(drawn)
      continue;
    end
    lo = sort(lo(drawn));
    hi = sort(hi(drawn));
    drop = floor(numel(lo) / 100);
    a = lo(1 + drop);
    b = hi(end - drop);
    if b == a
      a = lo(1);                    % flat but for a few columns (a trigger
      b = hi(end);                  % line): those set the range
    end
    v.centre(h) = a / 2 + b / 2;
    span(h) = b - a;
  end
  span(~(span > 0) | ~isfinite(span)) = 0;
  if ischar(laneScale)
    v.perLane = span / 0.8;
    if strcmp(laneScale, 'common')
      v.perLane(:) = max(v.perLane);
    end
    v.perLane(v.perLane == 0) = 1;  % flat lanes: any scale draws them as a line
  else
    v.perLane = laneScale;
  end
  top = 0.8 * v.perLane;
  v.bar = 10 .^ floor(log10(top));
  v.bar(5 * v.bar <= top) = 5 * v.bar(5 * v.bar <= top);
  v.bar(2 * v.bar <= top) = 2 * v.bar(2 * v.bar <= top);
end

function [x, lo, hi] = lanePoints(env, v, h, W)
  % Channel h's drawn columns: x from 0 to T (seconds, or columns when it has
  % no rate) and the minimum and maximum in lane heights from the lane's
  % centre, downwards positive, cut at 0.48 so a trace never leaves its lane.
  lo = env(4 * h - 2, :);
  hi = env(4 * h, :);
  drawn = find(isfinite(lo) & isfinite(hi));
  x = env(4 * h - 3, drawn);
  if ~v.timed(h)
    x = (x - 0.5) * v.T / W;
  end
  cut = @(y) min(0.48, max(-0.48, y));
  lo = cut(-(lo(drawn) - v.centre(h)) / v.perLane(h));
  hi = cut(-(hi(drawn) - v.centre(h)) / v.perLane(h));
end

function [ticks, labels, caption, clock] = timeTicks(v, W, info, pixels)
  % Time-axis ticks at least PIXELS apart across W columns: seconds
  % (h:mm:ss from 60 s on), or columns when no channel shown has a rate;
  % CLOCK holds the time of day at each tick when the recording has a start
  % time, else it is empty.
  clock = {};
  if ~any(v.timed)
    steps = kron(10 .^ (0:9), [1 2 5]);
    step = steps(find(steps * W / v.T >= pixels, 1));
    ticks = step * (0:floor(v.T / step));
    labels = arrayfun(@(t) sprintf('%d', round(t)), ticks, 'UniformOutput', false);
    caption = 'column';
    return;
  end
  steps = [kron(10 .^ (-3:0), [1 2 5]), 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, ...
           7200, 10800, 21600, 43200, 86400 * [1 2 7 14 28 56 112 224]];
  step = steps(find(steps * W / v.T >= pixels, 1));
  if isempty(step)
    step = steps(end) * ceil(pixels * v.T / W / steps(end));
  end
  ticks = step * (0:floor(v.T / step + 1e-9));
  long = v.T >= 60;
  labels = arrayfun(@(t) timeText(t, step, long), ticks, 'UniformOutput', false);
  if long
    caption = 'time (h:mm:ss)';
  else
    caption = 'time (s)';
  end
  if isfield(info, 'startTime') && numel(info.startTime) == 6
    s0 = info.startTime(4:6) * [3600; 60; 1];
    clock = arrayfun(@(t) timeText(mod(s0 + t, 86400), step, true, true), ticks, 'UniformOutput', false);
  end
end

function s = timeText(t, step, long, padHours)
  % T seconds as the tick labels show them: the decimals a STEP needs;
  % h:mm:ss when LONG (hh:mm:ss for a time of day).
  d = max(0, ceil(-log10(step) - 1e-9));
  u = round(t * 10 ^ d);                 % whole units of the last decimal shown
  if ~long
    s = sprintf(sprintf('%%.%df', d), u / 10 ^ d);
    return;
  end
  whole = floor(u / 10 ^ d);
  h = floor(whole / 3600);
  m = floor(mod(whole, 3600) / 60);
  sec = mod(whole, 60);
  if nargin > 3
    s = sprintf('%02d:%02d:%02d', h, m, sec);
  else
    s = sprintf('%d:%02d:%02d', h, m, sec);
  end
  if d > 0
    s = sprintf(sprintf('%%s.%%0%dd', d), s, mod(u, 10 ^ d));
  end
end

function s = scaleText(value, unit)
  % A scale bar's label: the value (5e5 rather than 500000 or 5e+05) and
  % the unit.
  if value >= 1e5 || value < 1e-3
    s = regexprep(sprintf('%.0e', value), 'e\+?(-?)0*(\d)', 'e$1$2');
  else
    s = sprintf('%g', value);
  end
  if ~isempty(unit)
    s = [s ' ' unit];
  end
end

function n = textLength(texts)
  % Characters of each text, counting a UTF-8 sequence as one.
  n = cellfun(@(s) sum(double(s) < 128 | double(s) >= 192), texts);
  n = [n(:)', 0];
end

function [ev, row, rows] = eventLayout(info, v, W, charWidth, maxRows)
  % The events inside the time axis, by onset, each given the first text row
  % (of at most MAXROWS) where its text does not run into the one before;
  % when none is free, the row whose last text ends first.
  ev = struct('onset', {}, 'duration', {}, 'text', {});
  if any(v.timed) && isfield(info, 'events') && ~isempty(info.events)
    ev = info.events(:)';
    ev = ev([ev.onset] >= 0 & [ev.onset] <= v.T);
    [~, order] = sort([ev.onset]);
    ev = ev(order);
  end
  row = zeros(1, numel(ev));
  ends = -Inf(1, maxRows);
  for k = 1:numel(ev)
    x = ev(k).onset * W / v.T;
    free = find(ends + 6 <= x, 1);
    if isempty(free)
      [~, free] = min(ends);
    end
    row(k) = free;
    n = textLength({ev(k).text});
    ends(free) = x + 3 + charWidth * n(1);
  end
  rows = max([row, 0]);
end

function picture = overviewPicture(env, info, selected, laneScale)
  % The picture a reviewer reads, for traceSvg: a title line (file, channels,
  % duration, rate, start time); the events' texts in rows above the lanes,
  % each with a dashed line through every lane at its onset and a shaded
  % span for its duration; one lane per channel shown, its name and unit
  % left of it, its trace (one pixel per column, cut at the lane's edges)
  % and its scale bar right of it; the time axis below, with the time of
  % day under it when the recording has a start time.
  v = overviewScales(env, info, selected, laneScale);
  W = size(env, 2);
  K = numel(selected);
  laneH = max(12, min(40, floor(1200 / K)));
  names = info.names(selected);
  units = info.units(selected);
  for h = 1:K
    if isempty(names{h})
      names{h} = sprintf('%d', selected(h));
    end
  end
  bars = arrayfun(@(h) scaleText(v.bar(h), units{h}), 1:K, 'UniformOutput', false);
  [ticks, tickText, caption, clock] = timeTicks(v, W, info, 90);
  captions = [{caption}, repmat({'time of day'}, 1, double(~isempty(clock)))];
  % The left margin holds the names and units, and the axis captions
  % clear of the first tick label (half its width left of the lanes).
  left = round(max(8 + 6.8 * max(textLength(names)) + 12 + 6.2 * max(textLength(units)) + 10, ...
                   8 + 6.2 * max(textLength(captions)) + 3.1 * max(textLength([tickText, clock])) + 12));
  right = round(20 + 6.2 * max(textLength(bars)) + 10);
  [ev, row, rows] = eventLayout(info, v, W, 6.2, 3);
  top = 30 + 13 * rows;
  bottom = top + K * laneH;
  edges = top + (0:K) * laneH;
  centres = edges(1:K)' + laneH / 2;
  heading = titleText(info, K, v);
  xOf = @(t) left + t * W / v.T;

  % Traces: each lane's values to its centre and scale (the drawing
  % stage's arithmetic), cut at its edges, x from each column's own time.
  buf = traceCoordinates(env, zeros(1, W), -laneH ./ v.perLane, centres + laneH * v.centre ./ v.perLane);
  for h = 1:K
    if v.timed(h)
      x = xOf(env(4 * h - 3, :));
    else
      x = xOf((env(4 * h - 3, :) - 0.5) * v.T / W);
    end
    buf(4 * h - 3, :) = x;
    buf(4 * h - 1, :) = x;
    for r = [4 * h - 2, 4 * h]
      y = buf(r, :);
      cut = min(edges(h + 1) - 0.5, max(edges(h) + 0.5, y));
      cut(isnan(y)) = NaN;
      buf(r, :) = cut;
    end
  end
  lastColumn = min(W, max(1 + floor((info.samples(selected) - 1) * W ./ info.samples(selected))));
  hue = mod((0:K-1)' * 0.618034, 1);
  colour = 0.62 + 0.38 * [cos(2*pi*hue), cos(2*pi*(hue - 1/3)), cos(2*pi*(hue - 2/3))];

  picture = struct('width', max(left + W + right, round(16 + 7.2 * max(textLength({heading})))), ...
                   'height', bottom + 28 + 13 * ~isempty(clock), 'background', '#0d1117', ...
                   'lanes', struct('x', [left, left + W], 'y', edges, 'stroke', '#30363d'));
  picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', buf, 'channels', 1:K, ...
                          'columns', lastColumn, 'centres', centres, 'stroke', colour, ...
                          'style', ' stroke-width="1" stroke-linejoin="round"');
  shaded = 2:2:K;
  onsets = [ev.onset];
  spans = [ev.duration];
  long = spans > 0;
  picture.rects = struct('id', {'shade', 'eventSpans'}, 'class', {'shade', 'eventSpan'}, ...
                         'rects', {[left * ones(1, numel(shaded)); edges(shaded); ...
                                    W * ones(1, numel(shaded)); laneH * ones(1, numel(shaded))], ...
                                   [xOf(onsets(long)); top * ones(1, sum(long)); ...
                                    max(1, (min(onsets(long) + spans(long), v.T) - onsets(long)) * W / v.T); ...
                                    (bottom - top) * ones(1, sum(long))]}, ...
                         'fill', {'#131920', '#d29922'}, 'style', {'', ' fill-opacity="0.14"'});
  rowY = 18 + 13 * row;
  barX = left + W + 12;
  barHalf = 0.5 * laneH * v.bar' ./ v.perLane';
  n = numel(ticks);
  picture.marks = struct('id', {'grid', 'ticks', 'scaleBars', 'events'}, ...
                         'class', {'grid', 'tick', 'scaleBar', 'event'}, ...
                         'lines', {[xOf(ticks); top * ones(1, n); xOf(ticks); bottom * ones(1, n)], ...
                                   [xOf(ticks); bottom * ones(1, n); xOf(ticks); (bottom + 5) * ones(1, n)], ...
                                   [barX * ones(1, K), barX - 3 * ones(1, 2 * K); ...
                                    centres' - barHalf, centres' - barHalf, centres' + barHalf; ...
                                    barX * ones(1, K), barX + 3 * ones(1, 2 * K); ...
                                    centres' + barHalf, centres' - barHalf, centres' + barHalf], ...
                                   [xOf(onsets); rowY + 3; xOf(onsets); bottom * ones(1, numel(ev))]}, ...
                         'stroke', {'#21262d', '#8b949e', '#c9d1d9', '#e3b341'}, ...
                         'style', {'', '', ' stroke-width="1.2"', ' stroke-dasharray="4,3"'});
  picture.texts = struct( ...
    'id', {'title', 'names', 'units', 'scaleLabels', 'tickLabels', 'clockLabels', 'caption', 'eventTexts'}, ...
    'class', {'title', 'name', 'unit', 'scale', 'tick', 'clock', 'caption', 'event'}, ...
    'x', {8, 8 * ones(1, K), (left - 10) * ones(1, K), (barX + 7) * ones(1, K), xOf(ticks), ...
          xOf(ticks(1:numel(clock))), 8 * ones(1, numel(captions)), xOf(onsets) + 3}, ...
    'y', {18, centres' + 4, centres' + 3.5, centres' + 3.5, (bottom + 17) * ones(1, n), ...
          (bottom + 30) * ones(1, numel(clock)), bottom + 17 + 13 * (0:double(~isempty(clock))), rowY}, ...
    'text', {{heading}, names, units, bars, tickText, clock, captions, {ev.text}}, ...
    'anchor', {'start', 'start', 'end', 'start', 'middle', 'middle', 'start', 'start'}, ...
    'size', {12, min(11, laneH - 1), min(10, laneH - 2), 10, 10, 10, 10, 10}, ...
    'fill', {'#e6edf3', '#e6edf3', '#8b949e', '#c9d1d9', '#c9d1d9', '#8b949e', '#8b949e', '#e3b341'}, ...
    'style', {' font-weight="bold"', '', '', '', '', '', '', ''});
end

function s = titleText(info, K, v)
  % The title line: the file, the channels shown, the duration, the rate
  % and the start.
  [~, name, ext] = fileparts(info.file);
  if K == info.channels
    s = sprintf('%s%s, %d channels', name, ext, K);
  else
    s = sprintf('%s%s, %d of %d channels', name, ext, K, info.channels);
  end
  s = regexprep(s, ' 1 channels$', ' 1 channel');
  if any(v.timed)
    if v.T >= 60
      s = sprintf('%s, %s', s, timeText(v.T, 1, true));
    else
      s = sprintf('%s, %g s', s, v.T);
    end
    rates = unique(v.rates(v.timed));
    s = sprintf('%s at %s', s, rateText(min(rates)));
    if ~isscalar(rates)
      s = sprintf('%s to %s', s, rateText(max(rates)));
    end
  end
  if isfield(info, 'startTime') && numel(info.startTime) == 6
    s = sprintf('%s, started %04d-%02d-%02d %02d:%02d:%02d', s, floor(info.startTime));
  end
end

function s = rateText(rate)
  % A rate as it reads best: 250 Hz, 30 kHz.
  if rate >= 1000
    s = sprintf('%g kHz', rate / 1000);
  else
    s = sprintf('%g Hz', rate);
  end
end

function plotOverview(env, info, selected, laneScale)
  % The same picture in a figure (MATLAB and Octave): lane h around y = h,
  % top to bottom, its name and unit as the y tick label, its scale bar and
  % value right of the axes; the time axis in recording time (the time of
  % day in the x label when the recording has a start time); the events as
  % dashed lines with their texts above the axes. The traces are a few line
  % objects with NaN between lanes: a figure pays for objects, not points.
  v = overviewScales(env, info, selected, laneScale);
  K = numel(selected);
  W = size(env, 2);
  units = info.units(selected);
  [~, fileName, fileExt] = fileparts(info.file);
  [ev, row, rows] = eventLayout(info, v, 700, 5.5, 3);
  figH = min(1000, max(420, 110 + 14 * rows + 16 * K));
  axPix = [150, 50, 700, figH - 90 - 14 * rows];
  fig = figure('Color', 'w', 'Position', [40 40 1000 figH], 'Name', [fileName fileExt], 'NumberTitle', 'off');
  ax = axes('Parent', fig, 'Units', 'pixels', 'Position', axPix, 'YDir', 'reverse', ...
            'YLim', [0.5, K + 0.5], 'XLim', [0, v.T], 'Box', 'on', 'TickDir', 'out', 'FontSize', 8);
  set(ax, 'Units', 'normalized');
  palette = [0 0.30 0.65; 0.70 0.20 0.10; 0 0.45 0.20; 0.45 0.20 0.60];
  groups = min(K, size(palette, 1));
  for g = 1:groups
    X = []; Y = [];
    for h = g:groups:K
      [x, lo, hi] = lanePoints(env, v, h, W);
      X = [X, reshape([x; x], 1, []), NaN];
      Y = [Y, h + reshape([lo; hi], 1, []), NaN];
    end
    line(X, Y, 'Parent', ax, 'Color', palette(g, :), 'LineWidth', 0.5);
  end
  labels = info.names(selected);
  for h = 1:K
    if isempty(labels{h})
      labels{h} = sprintf('%d', selected(h));
    end
    if ~isempty(units{h})
      labels{h} = sprintf('%s  (%s)', labels{h}, units{h});
    end
  end
  set(ax, 'YTick', 1:K, 'YTickLabel', labels);
  try
    set(ax, 'TickLabelInterpreter', 'none');
  catch
    % Older hosts draw tick labels as they are.
  end
  [ticks, tickText, caption, clock] = timeTicks(v, axPix(3), info, 80);
  set(ax, 'XTick', ticks, 'XTickLabel', tickText);
  if ~isempty(clock)
    caption = sprintf('%s; time of day %s at %s', caption, clock{1}, tickText{1});
  end
  xlabel(ax, caption);
  % Scale bars just right of the axes, each with its value and unit.
  barX = v.T * 1.012;
  half = 0.5 * v.bar ./ v.perLane;
  line(reshape([barX; barX; NaN] * ones(1, K), 1, []), ...
       reshape([(1:K)' - half, (1:K)' + half, nan(K, 1)]', 1, []), 'Parent', ax, 'Color', [0.2 0.2 0.2], 'LineWidth', 1.5, 'Clipping', 'off');
  for h = 1:K
    text(v.T * 1.02, h, scaleText(v.bar(h), units{h}), 'Parent', ax, 'FontSize', 7, ...
         'VerticalAlignment', 'middle', 'Interpreter', 'none', 'Clipping', 'off');
  end
  % Events: a dashed line through every lane and the text in its row above.
  if ~isempty(ev)
    onsets = [ev.onset];
    line(reshape([onsets; onsets; nan(size(onsets))], 1, []), ...
         reshape([0.5; K + 0.5; NaN] * ones(1, numel(ev)), 1, []), ...
         'Parent', ax, 'Color', [0.85 0.5 0], 'LineStyle', '--');
    rowHeight = K / axPix(4) * 14;          % 14 pixels in lane units
    for k = 1:numel(ev)
      text(onsets(k), 0.5 - rowHeight * (row(k) - 0.3), ev(k).text, 'Parent', ax, 'FontSize', 8, ...
           'Color', [0.6 0.35 0], 'VerticalAlignment', 'baseline', 'Interpreter', 'none', 'Clipping', 'off');
    end
  end
  text(0, 1 + (14 * rows + 22) / axPix(4), titleText(info, K, v), 'Parent', ax, 'Units', 'normalized', ...
       'FontSize', 10, 'FontWeight', 'bold', 'VerticalAlignment', 'bottom', 'Interpreter', 'none');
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
