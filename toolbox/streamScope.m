function stats = streamScope(source, varargin)
% streamScope  Live multichannel scope: a stream on screen through the six plug-ins.
%
%   streamScope()
%   streamScope(SOURCE)
%   streamScope(SOURCE, 'Name', VALUE, ...)
%   STATS = streamScope(...)
%
%   Opens a figure and shows SOURCE block by block as a sweeping trace per
%   channel, until the window is closed, a key is pressed in it, the block
%   count (option Blocks) is reached or the source is exhausted (returns
%   an empty block). The window stays open after a block count or the end
%   of the source, showing the last picture. Without SOURCE it shows
%   simulatedBoards(): 16 channels from two simulated boards.
%
%   Every block goes through the whole pipeline:
%     unweave / unweaveMapped  each board's interleaved column, aligned on
%                              its markers, to one column per channel
%     recurStream              the filter over every shown channel, its
%                              histories carried from block to block
%     traceEnvelope            each screen column's min and max of every
%                              channel into segment buffers, one call per
%                              buffer (one buffer per trace colour)
%     strokeGlyphs             channel names, time scale, title and a status
%                              line (block, frames per second, fill counter)
%     bufferLocation           every buffer checked to be where it was
%   The figure holds one line object per segment buffer, with NaN breaks
%   between channels, whose data come from the buffers in one vectorised
%   step per frame: no script work per sample.
%
%   SOURCE is one of:
%     a source struct, as simulatedBoards and recordingStream return:
%       next        function handle: BLOCK = next(k) returns block k
%                   (k = 1, 2, ...) or an empty array when the stream ends
%       sampleRate  samples per second of each channel
%       boards      struct array, one element per board, with fields
%                   frameLength (B, channels per frame), weight (marker
%                   weight W: a frame starts where its marker is at least
%                   W/2) and map ([] for unweave, or the position map of
%                   unweaveMapped)
%       names       (optional) 1-by-K cell of channel names
%       realTime    (optional) true when next() waits for the data itself;
%                   false when blocks are ready at once and the scope
%                   should pace them to the sample rate (default true)
%     a function handle, BLOCK = f(k), for a single board: the options
%     SampleRate, FrameLength and Weight describe it.
%   BLOCK holds R*B rows (R frames) and two columns per board: the board's
%   interleaved samples, then its markers (high where a frame starts).
%   Channels are numbered board after board.
%
%   Options (name/value pairs, names not case sensitive):
%     Channels          channels shown, indices 1..K (default all)
%     Gain              per channel (scalar or one per shown channel): lane
%                       heights per signal unit, upward (default 0.4)
%     Offset            per channel, in lane heights, added after the gain
%                       (default 0)
%     Filter            {b, a} coefficients for recurStream, or 'none'
%                       (default: a second-order high-pass at 1 Hz)
%     Columns           screen columns across the sweep (default 640)
%     SecondsPerScreen  seconds shown across the screen (default 1)
%     Colours           N-by-3 colours, used channel after channel and
%                       repeated (default scopeColours(16)); each distinct colour
%                       is one segment buffer and one line object
%     LaneHeight        pixels per channel (default: 720/channels, 3..40)
%     Blocks            stop after this many blocks (default Inf)
%     Pace              true: process block k no earlier than its time in
%                       the stream (k*R/SampleRate seconds after the
%                       start); false: as fast as possible. Default: the
%                       source's realTime is false
%     Title             text of the title line (default made from the source)
%     Visible           'on' (default) or 'off'
%     Smoothing         'off' (default) or 'on': the figure's
%                       GraphicsSmoothing (anti-aliased lines)
%     SampleRate, FrameLength, Weight   for a function handle source
%                       (defaults 30000, 1, 2)
%
%   STATS is a struct:
%     blocks, frames    blocks processed and frames drawn
%     seconds           wall time from the end of the first block (which
%                       loads the plug-ins) to the end of the last
%     streamSeconds     stream time of those blocks
%     fps               frames per second (frames after the first / seconds)
%     keptUp            true when the scope was never more than two blocks
%                       (or 0.25 s, whichever is more) behind the stream
%     maxLag            largest lag of a finished block behind its stream time
%     share             struct plugins, script, drawing: fractions of the
%                       scope's time (source time and waiting excluded)
%     pluginSeconds     per plug-in: unweave, recurStream, traceEnvelope,
%                       strokeGlyphs, bufferLocation
%     sourceSeconds     time spent in SOURCE's next()
%     frameSeconds      mean time of one frame (pipeline + drawing)
%     inPlace           true when every buffer stayed where it was
%     stopped           'closed', 'key', 'blocks' or 'exhausted'
%     figure            the figure handle (invalid once closed)
%     channels, colours, laneCentre, laneHeight, columnX, gain, offset:
%                       the geometry, in figure pixels (y down from the top)
%     segments          cell of segment buffers, one per line object
%     groupChannels     cell of the channels in each buffer; channel j of a
%                       buffer holds columns (n-j)*(Columns+1)+(1:Columns)
%
%   Example:
%     streamScope();                                    % simulated boards
%     src = simulatedBoards('Channels', 64);
%     stats = streamScope(src, 'Blocks', 300, 'Filter', 'none');
%     % your own stream: one board of 32 channels, frames start where the
%     % marker column is 1
%     next = @(k) myAcquisitionBlock();                 % [samples, markers]
%     streamScope(next, 'SampleRate', 30000, 'FrameLength', 32);
%
%   Errors:
%     streamScope:inputCount  options not in name/value pairs
%     streamScope:option      unknown option name, or a bad option value
%     streamScope:source      SOURCE not a source struct or function handle
%     streamScope:block       a block of the wrong shape from the source
%     streamScope:channels    Channels not distinct indices within 1..K
%     streamScope:gain        Gain or Offset not finite, or not 1 or one per
%                             shown channel
%     streamScope:filter      Filter not {b, a} with real finite vectors of
%                             equal length >= 2 and a(1) ~= 0, or 'none'
%     streamScope:colours     Colours not an N-by-3 matrix within 0..1
%     streamScope:plugin      a plug-in is not on the path
%
%   See also simulatedBoards, recordingStream, unweave, unweaveMapped,
%   recurStream, traceEnvelope, strokeGlyphs, bufferLocation, strokeText,
%   scopeColours.

  if nargin < 1 || isempty(source)
    source = simulatedBoards();
  end
  if mod(numel(varargin), 2) ~= 0
    error('streamScope:inputCount', 'options must come in name/value pairs');
  end
  opt = parseOptions(varargin);
  [src, opt] = checkSource(source, opt);
  for name = {'unweave', 'unweaveMapped', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation'}
    if exist(name{1}) ~= 3 %#ok<EXIST>
      error('streamScope:plugin', 'plug-in %s is not on the path (pkg load streamplugins, or addpath the folder of the built plug-ins)', name{1});
    end
  end

  % --- The first block fixes the shapes -------------------------------------
  nb = numel(src.boards);
  Bs = [src.boards.frameLength];
  K = sum(Bs);
  tSource = tic;
  block = src.next(1);
  sourceSeconds = toc(tSource);
  if isempty(block)
    error('streamScope:block', 'the source returned no first block');
  end
  R = checkBlock(block, Bs);
  shown = opt.channels;
  if isempty(shown), shown = 1:K; end
  if ~(isnumeric(shown) && isreal(shown) && isvector(shown) && all(shown == fix(shown)) && ...
       all(shown >= 1) && all(shown <= K) && numel(unique(shown)) == numel(shown))
    error('streamScope:channels', 'Channels must be distinct whole numbers within 1..%d', K);
  end
  shown = double(shown(:)');
  Ks = numel(shown);
  gainLanes = perChannel(opt.gain, Ks, 'Gain');
  offsetLanes = perChannel(opt.offset, Ks, 'Offset');
  names = src.names;
  if numel(names) ~= K, names = defaultNames(K); end

  % --- Geometry (figure pixels, y down) --------------------------------------
  W = opt.columns;
  Wc = W + 1;                                   % one NaN column ends each channel
  laneH = opt.laneHeight;
  if isempty(laneH), laneH = min(40, max(3, floor(720 / Ks))); end
  left = 120; right = 14; top = 40; bottom = 48;
  title = opt.title;
  if isempty(title)
    title = upper(sprintf('STREAMSCOPE - %d CHANNELS - %g KHZ - %d BOARDS', Ks, src.sampleRate / 1000, nb));
  end
  statusAdv = 6;
  statusChars = 44;
  viewW = max(left + W + right, 8 + 8 * numel(title) + 16 + statusAdv * statusChars + 8);
  viewH = top + Ks * laneH + bottom;
  laneCentre = top + ((1:Ks) - 0.5) * laneH;
  axisY = top + Ks * laneH + 6;
  columnX = left + (1:W) - 0.5;
  gainPix = -laneH * gainLanes;
  offsetPix = laneCentre - laneH * offsetLanes;

  palette = opt.colours;
  if isempty(palette), palette = scopeColours(16); end
  colourOf = palette(mod(0:Ks-1, size(palette, 1)) + 1, :);
  [groupColours, ~, groupOf] = unique(colourOf, 'rows');
  G = size(groupColours, 1);

  % --- The buffers the plug-ins write into -----------------------------------
  % Segment buffer g: 4 rows, one record per (column, channel), channel
  % after channel from the right (channel j of n at columns (n-j)*Wc + 1 ..
  % (n-j)*Wc + W, then a NaN record). All channels of a buffer go to
  % traceEnvelope in one call: each channel's columns lie left of the
  % previous channel's, so the plug-in never interpolates across channels,
  % and the y fields read in storage order are the channels' polylines.
  segs = cell(1, G); members = cell(1, G); colOffset = cell(1, G);
  gainPts = cell(1, G); offsetPts = cell(1, G);
  for g = 1:G
    m = find(groupOf(:)' == g);
    n = numel(m);
    members{g} = m;
    seg = nan(4, n * Wc);
    xs = [columnX, NaN];
    seg(1, :) = repmat(xs, 1, n);
    seg(3, :) = seg(1, :);
    colOffset{g} = (n - (1:n)) * Wc;
    gp = ones(2, Wc, n); op = zeros(2, Wc, n);
    for j = 1:n
      gp(:, 1:W, n + 1 - j) = gainPix(m(j));
      op(:, 1:W, n + 1 - j) = offsetPix(m(j));
    end
    gainPts{g} = reshape(gp, 2, n * Wc);
    offsetPts{g} = reshape(op, 2, n * Wc);
    segs{g} = seg;
  end

  hasFilter = ~isempty(opt.filter);
  if hasFilter
    fb = opt.filter{1}; fa = opt.filter{2};
    order = numel(fa) - 1;
  else
    fb = 1; fa = 1; order = 1;
  end
  yHist = zeros(order, Ks);
  xHist = zeros(order, Ks);

  % Labels: names, title and time scale once, then one status line per frame.
  font = strokeFont();
  labelStep = max(1, ceil(9 / laneH));
  nameH = min(9, max(5, laneH * labelStep - 2));
  texts = {};
  for j = 1:labelStep:Ks
    texts{end + 1} = {upper(names{shown(j)}), 8, laneCentre(j) + nameH / 2, 0.78 * nameH, nameH, colourOf(j, :)}; %#ok<AGROW>
  end
  white = [0.92 0.94 0.96]; grey = [0.62 0.66 0.72];
  texts{end + 1} = {title, 8, 22, 8, 11, white};
  secs = opt.secondsPerScreen;
  [marks, scaleTexts] = scopeTimeScale(secs, left, W, axisY, viewW, grey);
  texts = [texts, scaleTexts];
  capacity = 0;
  for k = 1:numel(texts), capacity = capacity + strokeText(font, texts{k}{1}); end
  for k = 1:numel(marks), capacity = capacity + strokeText(font, marks{k}{1}); end
  statusMax = statusChars * max(font.count);
  labels = zeros(4, capacity + statusMax);
  colours = zeros(6, capacity + statusMax);
  fill = zeros(1, 2);     % element 1 is the counter; a 1-by-1 would be moved by a reset
  for k = 1:numel(texts)
    t = texts{k};
    strokeText(font, t{1}, labels, colours, fill, t{2}, t{3}, t{4}, t{5}, t{6});
  end
  for k = 1:numel(marks)
    mk = marks{k};
    c = double(mk{1}) + 1;
    strokeGlyphs(labels, colours, fill, font.table, font.first(c) + (0:font.count(c) - 1), ...
                 [mk{3}, mk{4}], [mk{5}, mk{6}], mk{2}, mk{7});
  end
  mark = fill(1);

  % --- The figure ----------------------------------------------------------------
  fig = figure('Name', 'streamScope', 'NumberTitle', 'off', 'MenuBar', 'none', 'ToolBar', 'none', ...
               'Color', [0.05 0.07 0.09], 'Units', 'pixels', 'Position', [40 40 viewW viewH], ...
               'Visible', opt.visible, 'GraphicsSmoothing', opt.smoothing, 'KeyPressFcn', @(f, e) setappdata(f, 'streamScopeStop', 'key'), ...
               'CloseRequestFcn', @(f, e) setappdata(f, 'streamScopeStop', 'closed'));
  setappdata(fig, 'streamScopeStop', '');
  ax = axes('Parent', fig, 'Units', 'normalized', 'Position', [0 0 1 1], 'XLim', [0 viewW], ...
            'YLim', [0 viewH], 'YDir', 'reverse', 'Visible', 'off', 'XLimMode', 'manual', ...
            'YLimMode', 'manual', 'NextPlot', 'add');
  laneY = top + (0:Ks) * laneH;
  line('Parent', ax, 'XData', reshape([repmat([left; left + W], 1, Ks + 1); nan(1, Ks + 1)], [], 1), ...
       'YData', reshape([laneY; laneY; nan(1, Ks + 1)], [], 1), 'Color', [0.12 0.15 0.19]);
  drawLabels(ax, labels, colours, 1, mark);
  traceLines = zeros(1, G);
  for g = 1:G
    traceLines(g) = line('Parent', ax, 'XData', reshape(segs{g}([1 3], :), [], 1), ...
                         'YData', nan(2 * size(segs{g}, 2), 1), 'Color', groupColours(g, :), 'LineWidth', 1);
  end
  statusLine = line('Parent', ax, 'XData', NaN, 'YData', NaN, 'Color', grey, 'LineWidth', 1);
  fillNow = mark;

  % --- Where the buffers lie ------------------------------------------------------
  before = locations(segs, labels, colours, fill, yHist, xHist);
  inPlace = true;

  % --- Blocks -------------------------------------------------------------------------
  N = max(1, round(secs * src.sampleRate));   % samples per screen
  blockSeconds = R / src.sampleRate;
  tailCols = zeros(0, 1);
  tail = zeros(0, Ks);
  pluginSeconds = struct('unweave', 0, 'recurStream', 0, 'traceEnvelope', 0, 'strokeGlyphs', 0, 'bufferLocation', 0);
  drawSeconds = 0; scopeSeconds = 0;
  frames = 0; blocks = 0; samplesDone = 0; maxLag = 0;
  stopped = 'blocks';
  lastDraw = -Inf; lastStatus = -Inf;
  fpsShown = 0;
  tStart = tic; t0 = 0; stream0 = 0;
  k = 1;
  while true
    if k > 1
      if blocks >= opt.blocks, stopped = 'blocks'; break; end
      stop = stopRequest(fig);
      if ~isempty(stop), stopped = stop; break; end
      if src.pace
        due = t0 + (samplesDone + R - stream0) / src.sampleRate;
        wait = due - toc(tStart);
        if wait > 0, pause(wait); end
      end
      ts = tic;
      block = src.next(k);
      sourceSeconds = sourceSeconds + toc(ts);
      if isempty(block), stopped = 'exhausted'; break; end
      R = checkBlock(block, Bs);
    end
    tFrame = tic;
    % Boards -> one column per channel.
    parts = cell(1, nb);
    for b = 1:nb
      data = block(:, 2 * b - 1);
      markers = block(:, 2 * b);
      tp = tic;
      if isempty(src.boards(b).map)
        parts{b} = unweave(data, markers, Bs(b), src.boards(b).weight, 1);
      else
        parts{b} = unweaveMapped(data, markers, Bs(b), src.boards(b).weight, 1, src.boards(b).map);
      end
      pluginSeconds.unweave = pluginSeconds.unweave + toc(tp);
    end
    x = [parts{:}];
    if Ks < K || any(shown ~= 1:K)
      x = x(:, shown);
    end
    if hasFilter
      tp = tic;
      y = recurStream(fb, fa, x, yHist, xHist);
      pluginSeconds.recurStream = pluginSeconds.recurStream + toc(tp);
    else
      y = x;
    end
    % Screen columns of this block's samples, with the samples of the last
    % (unfinished) column of the block before in front.
    cols = [tailCols; 1 + floor(mod(samplesDone + (0:R-1)', N) * W / N)];
    yx = [tail; y];
    n = numel(cols);
    keep = find(cols ~= cols(end), 1, 'last') + 1;
    if isempty(keep), keep = 1; end
    for g = 1:G
      if G == 1 && Ks == numel(members{1})
        s = yx;
      else
        s = yx(:, members{g});
      end
      c = reshape(cols + colOffset{g}, 1, []);
      tp = tic;
      traceEnvelope(segs{g}, c, s, 1, 1, 0);
      pluginSeconds.traceEnvelope = pluginSeconds.traceEnvelope + toc(tp);
    end
    tailCols = cols(keep:n);
    tail = yx(keep:n, :);
    samplesDone = samplesDone + R;
    blocks = blocks + 1;

    % Draw when caught up with the stream, or at least every 0.25 s.
    tNow = toc(tStart);
    lagNow = tNow - (t0 + (samplesDone - stream0) / src.sampleRate);
    drawIt = k == 1 || ~src.pace || lagNow < blockSeconds || tNow - lastDraw > 0.25;
    if drawIt && (k == 1 || tNow - lastStatus >= 0.2)
      tp = tic;
      fill(1) = mark;
      fillNow = layStatus(font, labels, colours, fill, mark, blocks, fpsShown, statusChars, viewW, statusAdv, grey);
      pluginSeconds.strokeGlyphs = pluginSeconds.strokeGlyphs + toc(tp);
      lastStatus = tNow;
    end
    tp = tic;
    inPlace = inPlace && isequal(locations(segs, labels, colours, fill, yHist, xHist), before);
    pluginSeconds.bufferLocation = pluginSeconds.bufferLocation + toc(tp);
    if drawIt
      td = tic;
      for g = 1:G
        Y = segs{g}([2 4], :) .* gainPts{g} + offsetPts{g};
        set(traceLines(g), 'YData', Y(:));
      end
      drawStatus(statusLine, labels, mark, fillNow);
      drawnow;
      frames = frames + 1;
      drawSeconds = drawSeconds + toc(td);
      lastDraw = toc(tStart);
    end
    frameTime = toc(tFrame);
    scopeSeconds = scopeSeconds + frameTime;
    if k == 1
      % The first block loads the plug-ins and builds the window: the clock
      % starts after it.
      pluginSeconds = struct('unweave', 0, 'recurStream', 0, 'traceEnvelope', 0, 'strokeGlyphs', 0, 'bufferLocation', 0);
      drawSeconds = 0; scopeSeconds = 0; sourceSeconds = 0; frames = 0;
      t0 = toc(tStart); stream0 = samplesDone;
    else
      lag = toc(tStart) - (t0 + (samplesDone - stream0) / src.sampleRate);
      maxLag = max(maxLag, lag);
      elapsed = toc(tStart) - t0;
      if elapsed > 0, fpsShown = frames / elapsed; end
    end
    k = k + 1;
  end

  elapsed = toc(tStart) - t0;
  pluginTotal = pluginSeconds.unweave + pluginSeconds.recurStream + pluginSeconds.traceEnvelope + ...
                pluginSeconds.strokeGlyphs + pluginSeconds.bufferLocation;
  work = max(scopeSeconds, eps);
  share = struct('plugins', pluginTotal / work, 'script', max(0, work - pluginTotal - drawSeconds) / work, ...
                 'drawing', drawSeconds / work);
  if strcmp(stopped, 'closed') && ishandle(fig)
    delete(fig);
  elseif ishandle(fig)
    % The last picture stays, with the status of the last block.
    fill(1) = mark;
    fillNow = layStatus(font, labels, colours, fill, mark, blocks, fpsShown, statusChars, viewW, statusAdv, grey);
    drawStatus(statusLine, labels, mark, fillNow);
    set(fig, 'CloseRequestFcn', 'closereq', 'KeyPressFcn', '');
    drawnow;
  end
  stats = struct('blocks', blocks, 'frames', frames, 'seconds', elapsed, ...
                 'streamSeconds', (samplesDone - stream0) / src.sampleRate, ...
                 'fps', frames / max(elapsed, eps), 'keptUp', maxLag <= max(2 * blockSeconds, 0.25), 'maxLag', maxLag, ...
                 'share', share, 'pluginSeconds', pluginSeconds, 'sourceSeconds', sourceSeconds, ...
                 'frameSeconds', scopeSeconds / max(blocks - 1, 1), 'inPlace', inPlace, 'stopped', stopped, ...
                 'figure', fig, 'channels', shown, 'colours', colourOf, 'laneCentre', laneCentre, ...
                 'laneHeight', laneH, 'columnX', columnX, 'gain', gainPix, 'offset', offsetPix, ...
                 'segments', {segs}, 'groupChannels', {members}, 'size', [viewW viewH]);
end

function opt = parseOptions(args)
  names = {'Channels', 'Gain', 'Offset', 'Filter', 'Columns', 'SecondsPerScreen', 'Colours', 'LaneHeight', ...
           'Blocks', 'Pace', 'Title', 'Visible', 'Smoothing', 'SampleRate', 'FrameLength', 'Weight'};
  fields = {'channels', 'gain', 'offset', 'filter', 'columns', 'secondsPerScreen', 'colours', 'laneHeight', ...
            'blocks', 'pace', 'title', 'visible', 'smoothing', 'sampleRate', 'frameLength', 'weight'};
  opt = struct('channels', [], 'gain', 0.4, 'offset', 0, 'filter', 'default', 'columns', 640, ...
               'secondsPerScreen', 1, 'colours', [], 'laneHeight', [], 'blocks', Inf, 'pace', [], ...
               'title', '', 'visible', 'on', 'smoothing', 'off', 'sampleRate', 30000, 'frameLength', 1, 'weight', 2);
  for k = 1:2:numel(args)
    hit = [];
    if ischar(args{k})
      hit = find(strcmpi(args{k}, names), 1);
    end
    if isempty(hit)
      error('streamScope:option', 'unknown option (use %s)', strjoin(names, ', '));
    end
    opt.(fields{hit}) = args{k + 1};
  end
  isWhole = @(v) isnumeric(v) && isreal(v) && isscalar(v) && v >= 1 && v == fix(v);
  if ~(isWhole(opt.columns) && isfinite(opt.columns))
    error('streamScope:option', 'Columns must be a whole number of at least 1');
  end
  if ~(isWhole(opt.blocks) || (isnumeric(opt.blocks) && isscalar(opt.blocks) && opt.blocks == Inf))
    error('streamScope:option', 'Blocks must be a whole number of at least 1, or Inf');
  end
  if ~isempty(opt.laneHeight) && ~(isWhole(opt.laneHeight) && isfinite(opt.laneHeight))
    error('streamScope:option', 'LaneHeight must be a whole number of pixels, at least 1');
  end
  positive = {'secondsPerScreen', 'sampleRate', 'weight'};
  for k = 1:numel(positive)
    v = opt.(positive{k});
    if ~(isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v > 0)
      error('streamScope:option', '%s must be a finite number above 0', names{strcmp(fields, positive{k})});
    end
  end
  if ~(isWhole(opt.frameLength) && isfinite(opt.frameLength))
    error('streamScope:option', 'FrameLength must be a whole number of at least 1');
  end
  if ~isempty(opt.pace) && ~((islogical(opt.pace) || isnumeric(opt.pace)) && isscalar(opt.pace))
    error('streamScope:option', 'Pace must be true or false');
  end
  if ~(ischar(opt.title) && size(opt.title, 1) <= 1)
    error('streamScope:option', 'Title must be a character row');
  end
  opt.title = upper(opt.title);
  for name = {'visible', 'smoothing'}
    v = opt.(name{1});
    if ~(ischar(v) && any(strcmpi(v, {'on', 'off'})))
      error('streamScope:option', '%s must be ''on'' or ''off''', names{strcmp(fields, name{1})});
    end
  end
  c = opt.colours;
  if ~isempty(c) && ~(isnumeric(c) && isreal(c) && ndims(c) == 2 && size(c, 2) == 3 && all(c(:) >= 0 & c(:) <= 1))
    error('streamScope:colours', 'Colours must be an N-by-3 matrix of values within 0..1');
  end
  opt.colours = double(c);
  f = opt.filter;
  if ischar(f) && strcmpi(f, 'default')
    opt.filter = 'default';
  elseif ischar(f) && strcmpi(f, 'none')
    opt.filter = {};
  elseif iscell(f) && numel(f) == 2 && all(cellfun(@(v) isnumeric(v) && isreal(v) && isvector(v) && ...
                                                   all(isfinite(v(:))), f)) && ...
         numel(f{1}) == numel(f{2}) && numel(f{2}) >= 2 && f{2}(1) ~= 0
    opt.filter = {double(f{1}(:)'), double(f{2}(:)')};
  else
    error('streamScope:filter', 'Filter must be {b, a} (real finite vectors of the same length, at least 2, a(1) ~= 0) or ''none''');
  end
  for name = {'gain', 'offset'}
    v = opt.(name{1});
    if ~(isnumeric(v) && isreal(v) && ~isempty(v) && isvector(v) && all(isfinite(v)))
      error('streamScope:gain', '%s must hold finite real numbers', name{1});
    end
  end
end

function [src, opt] = checkSource(source, opt)
  if isa(source, 'function_handle')
    src = struct('next', source, 'sampleRate', double(opt.sampleRate), ...
                 'boards', struct('frameLength', double(opt.frameLength), 'weight', double(opt.weight), 'map', []), ...
                 'names', {{}}, 'realTime', true);
  elseif isstruct(source) && isscalar(source) && all(isfield(source, {'next', 'sampleRate', 'boards'}))
    src = source;
    ok = isa(src.next, 'function_handle') && isnumeric(src.sampleRate) && isscalar(src.sampleRate) && ...
         isfinite(src.sampleRate) && src.sampleRate > 0 && isstruct(src.boards) && ~isempty(src.boards) && ...
         all(isfield(src.boards, {'frameLength', 'weight', 'map'}));
    if ok
      for b = 1:numel(src.boards)
        B = src.boards(b).frameLength; w = src.boards(b).weight; m = src.boards(b).map;
        ok = ok && isnumeric(B) && isscalar(B) && B >= 1 && B == fix(B) && isnumeric(w) && isscalar(w) && ...
             isfinite(w) && w > 0 && (isempty(m) || (isnumeric(m) && numel(m) == B && all(m(:) == fix(m(:))) && ...
             all(m(:) >= 1 & m(:) <= B)));
      end
    end
    if ~ok
      error('streamScope:source', 'SOURCE struct needs next (a function handle), sampleRate > 0 and boards (frameLength, weight, map)');
    end
    if ~isfield(src, 'names') || ~iscellstr(src.names), src.names = {}; end
    if ~isfield(src, 'realTime'), src.realTime = true; end
  else
    error('streamScope:source', 'SOURCE must be a source struct (see simulatedBoards) or a function handle');
  end
  if isempty(opt.pace)
    opt.pace = ~src.realTime;
  end
  src.pace = logical(opt.pace);
  if ischar(opt.filter)
    % High-pass biquad at 1 Hz, Q 0.7071 (a0 = 1).
    w0 = 2 * pi * 1 / src.sampleRate;
    alpha = sin(w0) / (2 * 0.7071);
    a0 = 1 + alpha;
    opt.filter = {[1 + cos(w0), -2 * (1 + cos(w0)), 1 + cos(w0)] / (2 * a0), ...
                  [1, -2 * cos(w0) / a0, (1 - alpha) / a0]};
  end
end

function R = checkBlock(block, Bs)
  nb = numel(Bs);
  B = Bs(1);
  if ~(isnumeric(block) && isreal(block) && ~issparse(block) && ndims(block) == 2 && ...
       size(block, 2) == 2 * nb && all(Bs == B) && mod(size(block, 1), B) == 0 && size(block, 1) >= B)
    if nb > 1 && any(Bs ~= B)
      error('streamScope:block', 'boards in one block need the same frame length (got %s)', mat2str(Bs));
    end
    error('streamScope:block', 'a block must be a real matrix of R*%d rows (R >= 1) and %d columns (samples and markers of %d board(s)), got %d-by-%d', ...
          B, 2 * nb, nb, size(block, 1), size(block, 2));
  end
  if ~isa(block, 'double')
    error('streamScope:block', 'a block must be of class double, got %s', class(block));
  end
  R = size(block, 1) / B;
end

function n = layStatus(font, labels, colours, fill, mark, blocks, fps, statusChars, viewW, statusAdv, grey)
  % The status line goes after the fixed labels (the caller has set the
  % counter back to the mark); FILL is written in place, not assigned here.
  status = sprintf('BLOCK %d  %.1f FPS  FILL %d', blocks, fps, mark);
  status = status(1:min(end, statusChars));
  strokeText(font, status, labels, colours, fill, viewW - 8 - statusAdv * numel(status), 22, statusAdv, 8, grey);
  n = fill(1);
end

function loc = locations(segs, labels, colours, fill, yHist, xHist)
  G = numel(segs);
  loc = zeros(1, G + 5);
  for g = 1:G
    loc(g) = bufferLocation(segs{g});
  end
  loc(G + 1:G + 5) = [bufferLocation(labels), bufferLocation(colours), bufferLocation(fill), ...
                      bufferLocation(yHist), bufferLocation(xHist)];
end

function drawStatus(statusLine, labels, mark, last)
  r = mark + 1:last;
  set(statusLine, 'XData', reshape([labels([1 3], r); nan(1, numel(r))], [], 1), ...
                  'YData', reshape([labels([2 4], r); nan(1, numel(r))], [], 1));
end

function v = perChannel(v, K, name)
  if isscalar(v)
    v = repmat(double(v), 1, K);
  elseif numel(v) == K
    v = double(v(:)');
  else
    error('streamScope:gain', '%s needs 1 or %d values (one per shown channel), got %d', name, K, numel(v));
  end
end

function stop = stopRequest(fig)
  if ~ishandle(fig)
    stop = 'closed';
  else
    stop = getappdata(fig, 'streamScopeStop');
  end
end

function drawLabels(ax, labels, colours, first, last)
  % The fixed labels: one line object per colour, strokes broken by NaN.
  r = first:last;
  if isempty(r), return; end
  c = colours(1:3, r)';
  [u, ~, which] = unique(c, 'rows');
  for q = 1:size(u, 1)
    s = r(which == q);
    line('Parent', ax, 'XData', reshape([labels([1 3], s); nan(1, numel(s))], [], 1), ...
         'YData', reshape([labels([2 4], s); nan(1, numel(s))], [], 1), 'Color', u(q, :), 'LineWidth', 1);
  end
end

function names = defaultNames(K)
  names = cell(1, K);
  for c = 1:K
    names{c} = sprintf('CH %d', c);
  end
end

%!error id=streamScope:option streamScope(simulatedBoards(), 'Colums', 640)
%!error id=streamScope:option streamScope(simulatedBoards(), 'Columns', 0)
%!error id=streamScope:option streamScope(simulatedBoards(), 'SecondsPerScreen', -1)
%!error id=streamScope:option streamScope(simulatedBoards(), 'Blocks', 2.5)
%!error id=streamScope:option streamScope(simulatedBoards(), 'Visible', 'maybe')
%!error id=streamScope:inputCount streamScope(simulatedBoards(), 'Columns')
%!error id=streamScope:filter streamScope(simulatedBoards(), 'Filter', {[1 2], 1})
%!error id=streamScope:filter streamScope(simulatedBoards(), 'Filter', {[1 2], [0 1]})
%!error id=streamScope:filter streamScope(simulatedBoards(), 'Filter', 'lowpass')
%!error id=streamScope:colours streamScope(simulatedBoards(), 'Colours', [1 0 2])
%!error id=streamScope:gain streamScope(simulatedBoards(), 'Gain', NaN)
%!error id=streamScope:source streamScope(struct('next', 1))
%!error id=streamScope:source streamScope(42)
%!test
%! % Shapes checked once the first block is in, before any window opens.
%! if exist('unweave') ~= 3, return; end
%! fail('streamScope(simulatedBoards(), ''Channels'', 17)', 'Channels must be distinct');
%! fail('streamScope(simulatedBoards(), ''Channels'', [1 1])', 'Channels must be distinct');
%! fail('streamScope(simulatedBoards(), ''Gain'', [1 2 3])', 'Gain needs 1 or 16 values');
%! fail('streamScope(@(k) zeros(10, 3), ''FrameLength'', 5)', 'a block must be a real matrix');
%! fail('streamScope(@(k) single(zeros(10, 2)), ''FrameLength'', 5)', 'class double');
%! fail('streamScope(@(k) [], ''FrameLength'', 5)', 'no first block');
