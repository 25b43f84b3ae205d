function stats = streamScope(source, varargin)
% streamScope  Live multichannel scope: a stream on screen through the six plug-ins.
%
%   streamScope()
%   streamScope(SOURCE)
%   streamScope(SOURCE, 'Name', VALUE, ...)
%   STATS = streamScope(...)
%
%   Opens a figure and shows SOURCE block by block as a sweeping trace per
%   channel, until the window is closed, q or Escape is pressed in it, the
%   block count (option Blocks) is reached or the source is exhausted
%   (returns an empty block). The window stays open after a block count or
%   the end of the source, showing the last picture. Without SOURCE it
%   shows simulatedBoards(): 16 channels from two simulated boards.
%
%   Lanes are at least 14 pixels high (12 with LaneHeight), so every
%   channel's name and trace can be read, and the window fits the screen.
%   When the channels do not fit, the window shows a page of them; the
%   others are a key press away. Every channel is processed every block,
%   so a new page shows its newest data at once; only the page is drawn.
%
%   Each lane holds its channel's name and unit (as written: µV, mV) and
%   its trace, a point beyond the lane drawn at its edge, so that lanes
%   never overlap; the trace is scaled to its lane: unless Gain is
%   given, each channel's gain is chosen from the data on screen while the
%   first screen fills, from its spread (the 1st percentile of the
%   columns' minima to the 99th of their maxima, a channel with only a few
%   columns off its line by its whole range) fitted to 0.8 of the lane;
%   key a chooses it again from what is on screen then. The time axis
%   under the lanes gives the time in the stream (a recording's time,
%   from its Start) of the sweep now being drawn, in seconds or h:mm:ss;
%   the source's events are marked as they pass (a line through the
%   lanes at the event's column and its text above them), until the sweep
%   draws over them.
%
%   Keys while it runs (also in the window's bottom line):
%     Up / Down             gain x2 / x0.5
%     a                     gain chosen again from what is on screen now
%                           (each channel's spread fitted to 0.8 of its
%                           lane); Up / Down then scale from it
%     Right / Left          time base: the next longer / shorter seconds
%                           per screen (1, 2, 5 x 10^k); the sweep restarts
%     PageDown / PageUp     next / previous page of channels
%     Home / End            first / last page
%     Space (or p)          pause the display / resume: the source is still
%                           read and the buffers filled; drawing resumes at
%                           the newest block
%     f                     filter on / off (its histories go on running)
%     q, Escape             quit
%   A key shows in the next frame; the buffers stay in place and no block
%   is lost.
%   While the display is paused the time axis, events and automatic gain
%   stay as they are drawn.
%
%   Every block goes through the whole pipeline (the toolbox's stages):
%     demultiplexStage  unweave / unweaveMapped: each board's interleaved
%                       column, aligned on its markers, to one column per
%                       channel
%     filterStage       recurStream over every shown channel, its
%                       histories carried from block to block
%     envelopeStage     traceEnvelope: each screen column's min and max of
%                       every shown channel into one segment buffer, the
%                       column two blocks share carried as its min and max
%     labelStage        strokeGlyphs: channel names, time scale, title and
%                       a status line (block, frames per second, fill
%                       counter)
%     bufferLocation    every buffer checked to be where it was
%   The figure holds one line object per trace colour, with NaN breaks
%   between channels, whose data come from the segment buffer in one
%   vectorised step per frame: no script work per sample.
%
%   What it does to the process: every block makes and frees arrays of a
%   few MB, and the C library's allocator would give their pages back to
%   the system and fault fresh ones in for the next block (at 384 channels
%   that costs more than the plug-ins' work). While the scope runs,
%   heapReuse raises the allocator's trim and map thresholds to 1 GiB, so
%   freed memory stays in the process for the next block; when the scope
%   stops (also on an error or Ctrl-C) it sets them back and gives the
%   memory it kept back to the system. "Back" is the values the process's
%   environment fixed, if it fixed any; otherwise the values the library's
%   own adaptation ends at (64 MiB trim, 32 MiB map; see heapReuse), since
%   no call can turn that adaptation back on. Where the C library has no
%   such thresholds (Windows, macOS) nothing changes.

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
%       names       (optional) 1-by-K cell of channel names, drawn as
%                   written (UTF-8 text; a character the font lacks is
%                   a box, a name longer than its column ends in an
%                   ellipsis)
%       units       (optional) 1-by-K cell of the channels' units, drawn
%                   as written beside the names
%       startSeconds  (optional) the time of the first block's first
%                   sample, in seconds (default 0): the time axis counts
%                   from there
%       events      (optional) struct array with fields onset (seconds, on
%                   the time axis's clock), duration and text, marked as
%                   the sweep passes them
%       file        (optional) the recording's file: the default title
%                   names it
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
%                       heights per signal unit, upward (default: chosen
%                       from the data, see above)
%     Offset            per channel, in lane heights, added after the gain
%                       (default 0)
%     Filter            {b, a} coefficients for recurStream (real finite
%                       vectors, a(1) ~= 0, the shorter padded with zeros
%                       at its end), or 'none' (default: a second-order
%                       high-pass at 1 Hz)
%     Columns           screen columns across the sweep (default 640)
%     SecondsPerScreen  seconds shown across the screen (default 1)
%     Colours           N-by-3 colours, used channel after channel and
%                       repeated (default scopeColours(16)); each distinct colour
%                       is one segment buffer and one line object
%     LaneHeight        pixels per channel, at least 12 (default: what
%                       fits the screen, 14..40)
%     Blocks            stop after this many blocks (default Inf)
%     Pace              true: process block k no earlier than its time in
%                       the stream (k*R/SampleRate seconds after the
%                       start); false: as fast as possible. Default: the
%                       source's realTime is false
%     Title             text of the title line, as written (default made
%                       from the source: 'rec.edf - 42 channels - 256 Hz'
%                       for a recording, the rate in Hz or kHz as it reads
%                       best)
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
%     stopped           'closed', 'quit' (q or Escape), 'blocks' or
%                       'exhausted'
%     figure            the figure handle (invalid once closed)
%     channels          the chosen channels (Channels), all processed
%     page, pages       the chosen channels on screen (indices into
%                       channels), and the number of pages
%     names             their names
%     colours, laneCentre, laneHeight, columnX, gain, offset: the page's
%                       geometry, in figure pixels (y down from the top)
%     laneGain          1-by-K: each chosen channel's gain in lane heights
%                       per unit (Gain, or chosen from the data), before
%                       the gain keys' factor (gainFactor)
%     units             the page's units
%     screenStart       the time axis's time at the first column, seconds
%     eventsShown, eventColumns  the events marked (indices into the
%                       source's events) and the column of each
%     secondsPerScreen, gainFactor, paused, filterOn: the view the keys
%                       left
%     keys              struct array: key, block (blocks before it) and
%                       seconds (from taking the key to its frame drawn)
%     labels, fill      the label strokes laid (the label buffer up to the
%                       fill counter) and the counter
%     mark, texts, marks  the counter after the fixed labels, and the
%                       fixed labels' items (see scopeLayout)
%     segments          the 4K-by-Columns segment buffer of the chosen
%                       channels (see envelopeStage): rows 4j-2 and 4j hold
%                       shown channel j's minimum and maximum per column
%     groupChannels     cell of the channels (indices into channels) each trace
%                       line draws on this page (one line per colour); its y data are those
%                       rows times the gain plus the offset, kept within
%                       the lane (laneCentre -/+ laneHeight/2), channel
%                       after channel, each followed by a NaN break
%     traceLines        the trace line objects, one per cell of groupChannels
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
%     streamScope:filter      Filter not {b, a} as above, or 'none'
%     streamScope:colours     Colours not an N-by-3 matrix within 0..1
%     streamScope:plugin      a plug-in is not on the path
%
%   See also simulatedBoards, recordingStream, unweave, unweaveMapped,
%   recurStream, traceEnvelope, strokeGlyphs, bufferLocation, strokeText,
%   scopeColours.

  if nargin < 1 || isempty(source)
    source = simulatedBoards();
  end
  opt = toolboxOptions('streamScope', scopeOptions(), varargin);
  opt.Colours = double(opt.Colours);
  [src, opt] = checkSource(source, opt);
  for name = {'unweave', 'unweaveMapped', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation'}
    if exist(name{1}) ~= 3 %#ok<EXIST>
      error('streamScope:plugin', 'plug-in %s is not on the path (pkg load streamplugins, or addpath the folder of the built plug-ins)', name{1});
    end
  end
  tSource = tic;
  block = src.next(1);
  sourceSeconds = toc(tSource);
  if isempty(block)
    error('streamScope:block', 'the source returned no first block');
  end
  R = checkBlock(block, [src.boards.frameLength]);
  [p, view, run] = streamBlocks(src, opt, block, R, sourceSeconds);
  stats = finish(p, view, run);
end

function t = scopeOptions()
  % The options, their defaults and their checks (see toolboxOptions).
  % Channels and the count of Gain and Offset values are checked once the
  % channels are known (scopePipeline, perChannel).
  whole = @(v) isnumeric(v) && isreal(v) && isscalar(v) && v >= 1 && v == fix(v) && isfinite(v);
  positive = @(v) isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v > 0;
  finite = @(v) isnumeric(v) && isreal(v) && ~isempty(v) && isvector(v) && all(isfinite(v));
  onOff = @(v) ischar(v) && any(strcmpi(v, {'on', 'off'}));
  t = {'Channels', [], [], '', ''
       'Gain', [], @(v) (isnumeric(v) && isempty(v)) || finite(v), 'gain', ...
         'Gain must hold finite real numbers (or be empty: chosen from the data)'
       'Offset', 0, finite, 'gain', 'Offset must hold finite real numbers'
       'Filter', 'default', @(v) (ischar(v) && strcmpi(v, 'default')) || filterStage.isFilter(v), 'filter', ...
         'Filter must be {B, A} (real finite vectors, A(1) ~= 0; the shorter is padded with zeros at its end) or ''none'''
       'Columns', 640, whole, 'option', 'Columns must be a whole number of at least 1'
       'SecondsPerScreen', 1, positive, 'option', 'SecondsPerScreen must be a finite number above 0'
       'Colours', [], @(c) isempty(c) || (isnumeric(c) && isreal(c) && ndims(c) == 2 && size(c, 2) == 3 && ...
                                          all(c(:) >= 0 & c(:) <= 1)), ...
         'colours', 'Colours must be an N-by-3 matrix of values within 0..1'
       'LaneHeight', [], @(v) isempty(v) || (whole(v) && v >= 12), 'option', ...
         'LaneHeight must be a whole number of at least 12 pixels: lower lanes cannot be read'
       'Blocks', Inf, @(v) isnumeric(v) && isreal(v) && isscalar(v) && v >= 1 && v == fix(v), 'option', ...
         'Blocks must be a whole number of at least 1 (or Inf)'
       'Pace', [], @(v) isempty(v) || ((islogical(v) || isnumeric(v)) && isscalar(v)), 'option', ...
         'Pace must be true or false'
       'Title', '', @(v) ischar(v) && size(v, 1) <= 1, 'option', 'Title must be a character row'
       'Visible', 'on', onOff, 'option', 'Visible must be ''on'' or ''off'''
       'Smoothing', 'off', onOff, 'option', 'Smoothing must be ''on'' or ''off'''
       'SampleRate', 30000, positive, 'option', 'SampleRate must be a finite number above 0'
       'FrameLength', 1, whole, 'option', 'FrameLength must be a whole number of at least 1'
       'Weight', 2, positive, 'option', 'Weight must be a finite number above 0'};
end

function [src, opt] = checkSource(source, opt)
  if isa(source, 'function_handle')
    src = struct('next', source, 'sampleRate', double(opt.SampleRate), ...
                 'boards', struct('frameLength', double(opt.FrameLength), 'weight', double(opt.Weight), 'map', []), ...
                 'names', {{}}, 'realTime', true);
    src = sourceExtras(src);
  elseif isstruct(source) && isscalar(source) && all(isfield(source, {'next', 'sampleRate', 'boards'})) && ...
         isa(source.next, 'function_handle') && isnumeric(source.sampleRate) && isscalar(source.sampleRate) && ...
         isfinite(source.sampleRate) && source.sampleRate > 0 && goodBoards(source.boards)
    src = source;
    if ~isfield(src, 'names') || ~iscellstr(src.names), src.names = {}; end
    if ~isfield(src, 'realTime'), src.realTime = true; end
    src = sourceExtras(src);
  elseif isstruct(source)
    error('streamScope:source', 'SOURCE struct needs next (a function handle), sampleRate > 0 and boards (frameLength, weight, map)');
  else
    error('streamScope:source', 'SOURCE must be a source struct (see simulatedBoards) or a function handle');
  end
  if isempty(opt.Pace)
    opt.Pace = ~src.realTime;
  end
  opt.Pace = logical(opt.Pace);
  % High-pass biquad at 1 Hz, Q 0.7071 (a0 = 1): the default, and what
  % the filter key turns on with 'Filter', 'none'.
  w0 = 2 * pi * 1 / src.sampleRate;
  alpha = sin(w0) / (2 * 0.7071);
  a0 = 1 + alpha;
  opt.DefaultFilter = {[1 + cos(w0), -2 * (1 + cos(w0)), 1 + cos(w0)] / (2 * a0), ...
                       [1, -2 * cos(w0) / a0, (1 - alpha) / a0]};
  if ischar(opt.Filter) && strcmpi(opt.Filter, 'default')
    opt.Filter = opt.DefaultFilter;
  end
end

function src = sourceExtras(src)
  % The optional fields of a source, checked, or their defaults: units
  % (none), startSeconds (0), events (none) and file ('').
  if ~isfield(src, 'units') || ~iscellstr(src.units), src.units = {}; end
  if ~isfield(src, 'startSeconds') || ~(isnumeric(src.startSeconds) && isreal(src.startSeconds) && ...
                                        isscalar(src.startSeconds) && isfinite(src.startSeconds))
    src.startSeconds = 0;
  end
  src.startSeconds = double(src.startSeconds);
  events = struct('onset', {}, 'duration', {}, 'text', {});
  if isfield(src, 'events') && isstruct(src.events) && all(isfield(src.events, {'onset', 'text'}))
    for e = src.events(:)'
      if isnumeric(e.onset) && isscalar(e.onset) && isfinite(e.onset) && ischar(e.text)
        d = 0;
        if isfield(e, 'duration') && isnumeric(e.duration) && isscalar(e.duration), d = double(e.duration); end
        events(end + 1) = struct('onset', double(e.onset), 'duration', d, 'text', e.text(:)'); %#ok<AGROW>
      end
    end
    [~, order] = sort([events.onset]);
    events = events(order);
  end
  src.events = events;
  if ~isfield(src, 'file') || ~ischar(src.file), src.file = ''; end
end

function ok = goodBoards(boards)
  ok = isstruct(boards) && ~isempty(boards) && all(isfield(boards, {'frameLength', 'weight', 'map'}));
  if ~ok, return; end
  for b = 1:numel(boards)
    B = boards(b).frameLength; w = boards(b).weight; m = boards(b).map;
    ok = ok && isnumeric(B) && isscalar(B) && B >= 1 && B == fix(B) && isnumeric(w) && isscalar(w) && ...
         isfinite(w) && w > 0 && (isempty(m) || (isnumeric(m) && numel(m) == B && all(m(:) == fix(m(:))) && ...
         all(m(:) >= 1 & m(:) <= B)));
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

function [p, seconds] = pipelineStep(p, block)
  % One block through the stages: demultiplex, the chosen channels, filter,
  % envelope. SECONDS: the time of each stage's plug-in calls (unweave,
  % recurStream, traceEnvelope).
  seconds = zeros(1, 3);
  tp = tic;
  x = demultiplexStage(p.boards, block);
  seconds(1) = toc(tp);
  if numel(p.shown) < p.K || any(p.shown ~= 1:p.K)
    x = x(:, p.shown);
  end
  tp = tic;
  y = p.filter.step(x);
  seconds(2) = toc(tp);
  if ~p.filterOn, y = x; end   % the histories go on, so turning it on again has no transient
  tp = tic;
  p.envelope.step(y);
  seconds(3) = toc(tp);
  p.samples = p.samples + size(x, 1);
end

function p = scopePipeline(src, opt, R)
  % The pipeline's state: the chosen channels, the page shown, the view
  % settings the keys change, and the stages (filterStage, envelopeStage,
  % labelStage: handles, each the one owner of its buffers). Every chosen
  % channel is processed every block; only the page on screen is drawn.
  K = sum([src.boards.frameLength]);
  shown = opt.Channels;
  if isempty(shown), shown = 1:K; end
  if ~(isnumeric(shown) && isreal(shown) && isvector(shown) && all(shown == fix(shown)) && ...
       all(shown >= 1) && all(shown <= K) && numel(unique(shown)) == numel(shown))
    error('streamScope:channels', 'Channels must be distinct whole numbers within 1..%d', K);
  end
  shown = double(shown(:)');
  Ks = numel(shown);
  names = src.names;
  if numel(names) ~= K, names = arrayfun(@(c) sprintf('CH %d', c), 1:K, 'UniformOutput', false); end
  units = src.units;
  if numel(units) ~= K, units = repmat({''}, 1, K); end
  palette = opt.Colours;
  if isempty(palette), palette = scopeColours(16); end
  % Lanes of at least 14 pixels: a name is 9 pixels high, so names of
  % neighbouring lanes never touch, and a trace at the default gain swings
  % over 11 pixels. The window fits the screen; the channels that do not
  % fit are further pages.
  screen = get(0, 'ScreenSize');
  room = max(200, screen(4) - 60) - 40 - 66;
  laneH = opt.LaneHeight;
  if isempty(laneH), laneH = min(40, max(14, floor(room / Ks))); end
  title = opt.Title;
  if isempty(title)
    channelText = sprintf('%d channel%s', Ks, repmat('s', 1, Ks ~= 1));
    if ~isempty(src.file)
      [~, base, ext] = fileparts(src.file);
      title = sprintf('%s%s - %s - %s', base, ext, channelText, rateText(src.sampleRate));
    else
      title = sprintf('streamScope - %s - %s - %d board%s', channelText, rateText(src.sampleRate), ...
                      numel(src.boards), repmat('s', 1, numel(src.boards) ~= 1));
    end
  end
  autoGain = isempty(opt.Gain);
  gain = opt.Gain;
  if autoGain, gain = 0.4; end   % until the first block is in
  hasFilter = ~(ischar(opt.Filter) && strcmpi(opt.Filter, 'none'));
  coefficients = opt.Filter;
  if ~hasFilter, coefficients = opt.DefaultFilter; end
  p = struct('boards', src.boards, 'K', K, 'shown', shown, 'names', {names(shown)}, 'units', {units(shown)}, ...
             'colours', palette(mod(0:Ks-1, size(palette, 1)) + 1, :), 'gainLanes', perChannel(gain, Ks, 'Gain'), ...
             'offsetLanes', perChannel(opt.Offset, Ks, 'Offset'), 'gainFactor', 1, 'secs', opt.SecondsPerScreen, ...
             'rate', src.sampleRate, 'W', opt.Columns, 'laneH', laneH, 'pageSize', max(1, min(Ks, floor(room / laneH))), ...
             'page', 1, 'title', title, 'statusChars', 44, 'paused', false, 'filterOn', hasFilter, ...
             'filter', filterStage('streamScope', coefficients, Ks), 'blockFrames', R, 'geometry', [], ...
             'autoGain', autoGain, 'gainAt', 0, 'start', src.startSeconds, 'events', src.events, 'samples', 0, 'sweep0', 0, ...
             'screenStart', src.startSeconds, 'eventsShown', [], 'maxEvents', 12, 'eventChars', 24);
  p.envelope = envelopeStage(Ks, p.W, samplesPerScreen(p));
  p.geometry = pageLayout(p);
  font = strokeFont();
  % Room for any page's names (a name cut to its column has at most its
  % own strokes and an ellipsis') and units, any time scale, the events
  % on screen and the status line.
  ellipsis = strokeText(font, char([226 128 166]));
  room = strokeText(font, [p.names{:}]) + numel(p.names) * ellipsis + strokeText(font, [p.units{:}]) + ...
         maxScaleStrokes(font, p) + maxEventStrokes(font, p) + p.statusChars * max(font.count);
  p.labels = labelStage(font, p.geometry.texts, p.geometry.marks, room);
end

function N = samplesPerScreen(p)
  N = max(1, round(p.secs * p.rate));
end

function text = rateText(rate)
  % A sample rate as the title shows it: 250 Hz, 1 kHz, 30 kHz, 1.5 kHz.
  if rate >= 1000
    text = sprintf('%g kHz', rate / 1000);
  else
    text = sprintf('%g Hz', rate);
  end
end

function g = pageLayout(p)
  % Geometry and fixed labels of the page on screen; gain and offset per
  % lane in pixels, for traceCoordinates.
  pages = ceil(numel(p.shown) / p.pageSize);
  page = (p.page - 1) * p.pageSize + 1:min(numel(p.shown), p.page * p.pageSize);
  hint = 'Keys: Up/Down gain  a auto gain  Left/Right time  PgUp/PgDn/Home/End page  Space pause  f filter  q quit';
  title = p.title;
  if pages > 1, title = sprintf('%s - page %d/%d', title, p.page, pages); end
  g = scopeLayout(p.names(page), p.colours(page, :), title, p.secs, p.W, p.laneH, p.statusChars, p.pageSize, hint, ...
                  p.units(page), p.screenStart);
  % The events on screen: a line through the lanes at the event's column,
  % its text above them from there (cut to eventChars characters).
  g.eventColumns = eventColumns(p, p.eventsShown);
  for i = 1:numel(p.eventsShown)
    x = g.columnX(g.eventColumns(i));
    g.marks{end + 1} = {'|', x + 0.5, 1, p.pageSize * p.laneH, 0, g.top, eventColour()};
    g.texts{end + 1} = {cutText(p.events(p.eventsShown(i)).text, p.eventChars), x + 2, g.top - 3, 5, 7, eventColour()};
  end
  g.page = page;
  g.pages = pages;
  g.gain = -p.laneH * (p.gainLanes(page) * p.gainFactor);
  g.offset = g.laneCentre - p.laneH * p.offsetLanes(page);
  g.colours = p.colours(page, :);
end

function n = maxScaleStrokes(font, p)
  % The most strokes any time base's scale takes at any time: at most as
  % many ticks as it has from time 0, each label at most 20 characters
  % (99999:00:00.001 and more), each of them the largest of its glyphs;
  % with the page title.
  n = 0;
  widest = max(font.count(double('0123456789:.s ') + 1));
  for s = [timeBases(), p.secs]
    marks = scopeTimeScale(s, 0, p.W, 0, 1e4, [1 1 1]);
    n = max(n, numel(marks) * (max(font.count) + 20 * widest));
  end
  n = n + strokeText(font, sprintf('%s - page 99999/99999', p.title));
end

function n = maxEventStrokes(font, p)
  % The most strokes the events on screen take: the maxEvents longest
  % texts (cut to eventChars characters) and their lines.
  n = 0;
  if isempty(p.events), return; end
  each = arrayfun(@(e) strokeText(font, cutText(e.text, p.eventChars)), p.events);
  each = sort(each, 'descend');
  n = sum(each(1:min(end, p.maxEvents))) + p.maxEvents * font.count(double('|') + 1);
end

function c = eventColour()
  c = [0.89 0.70 0.25];
end

function c = eventColumns(p, which)
  % The screen column of each event WHICH: where its sample falls in the
  % sweep.
  c = zeros(1, numel(which));
  N = samplesPerScreen(p);
  for i = 1:numel(which)
    s = round((p.events(which(i)).onset - p.start) * p.rate);
    c(i) = 1 + floor(mod(s - p.sweep0, N) * p.W / N);
  end
end

function [which, t0] = onScreen(p)
  % The events whose samples are among those on screen (the last screen of
  % samples since the sweep began), the newest maxEvents of them; T0, the
  % time at column 1 of the sweep the newest sample is in.
  N = samplesPerScreen(p);
  since = p.samples - p.sweep0;
  t0 = p.start + (p.sweep0 + floor(max(since - 1, 0) / N) * N) / p.rate;
  which = [];
  if isempty(p.events), return; end
  s = round(([p.events.onset] - p.start) * p.rate);
  which = find(s >= max(p.sweep0, p.samples - N) & s < p.samples);
  which = which(max(1, end - p.maxEvents + 1):end);
end

function gain = dataGain(p)
  % Each chosen channel's gain from what is on screen (the segment
  % buffer): its spread from the 1st percentile of its columns' minima to
  % the 99th of their maxima (its whole range when it is flat but for a
  % few columns), measured from the lane's centre, fitted to 0.4 lanes
  % either side. A channel with no column drawn, or flat at 0, keeps its
  % gain.
  gain = p.gainLanes;
  rows = 4 * numel(p.shown);
  lo = p.envelope.segments(2:4:rows, ':');
  hi = p.envelope.segments(4:4:rows, ':');
  drawn = all(isfinite(lo) & isfinite(hi), 1);
  if ~any(drawn), return; end
  lo = sort(lo(:, drawn), 2);
  hi = sort(hi(:, drawn), 2);
  n = sum(drawn);
  drop = floor(n / 100);
  a = lo(:, 1 + drop);
  b = hi(:, n - drop);
  flat = a == b;
  a(flat) = lo(flat, 1);
  b(flat) = hi(flat, n);
  extent = max(abs(a), abs(b))';
  ok = extent > 0 & isfinite(extent);
  gain(ok) = 0.4 ./ extent(ok);
end

function s = timeBases()
  s = kron(10 .^ (-2:2), [1 2 5]);
end

function [p, act] = applyKey(p, key)
  % What a key changes: settings of the view (no buffer is touched here).
  % ACT says what the owner of the pipeline does next: quit, resweep (a new
  % time base restarts the sweep), relabel (the page or time scale changed).
  act = struct('quit', false, 'resweep', false, 'relabel', false);
  pages = ceil(numel(p.shown) / p.pageSize);
  page = p.page;
  switch lower(key)
    case {'q', 'escape'}, act.quit = true;
    % Arrow keys are 'up', ... in Octave and 'uparrow', ... in MATLAB.
    case {'up', 'uparrow'}, p.gainFactor = p.gainFactor * 2;
    case {'down', 'downarrow'}, p.gainFactor = p.gainFactor / 2;
    case 'a'
      p.gainLanes = dataGain(p);
      p.gainFactor = 1;
    case {'right', 'rightarrow', 'left', 'leftarrow'}
      bases = timeBases();
      if any(strcmpi(key, {'right', 'rightarrow'}))
        next = bases(find(bases > p.secs * (1 + 1e-9), 1));
      else
        next = bases(find(bases < p.secs * (1 - 1e-9), 1, 'last'));
      end
      if ~isempty(next)
        p.secs = next;
        act.resweep = true; act.relabel = true;
      end
    case 'pagedown', page = min(pages, page + 1);
    case 'pageup', page = max(1, page - 1);
    case 'home', page = 1;
    case 'end', page = pages;
    case {'space', 'p'}
      p.paused = ~p.paused;
      act.relabel = ~p.paused;   % on resume, the time axis and events of now
    case 'f', p.filterOn = ~p.filterOn;
  end
  if page ~= p.page
    p.page = page;
    act.relabel = true;
  end
  p.geometry = pageLayout(p);
end

function view = openFigure(p, opt)
  g = p.geometry;
  screen = get(0, 'ScreenSize');
  fig = figure('Name', 'streamScope', 'NumberTitle', 'off', 'MenuBar', 'none', 'ToolBar', 'none', ...
               'Color', [0.05 0.07 0.09], 'Units', 'pixels', ...
               'Position', [40, max(1, screen(4) - g.viewHeight - 40), g.viewWidth, g.viewHeight], ...
               'Visible', opt.Visible, 'GraphicsSmoothing', opt.Smoothing, ...
               'KeyPressFcn', @(f, e) setappdata(f, 'streamScopeKeys', [getappdata(f, 'streamScopeKeys'), {e.Key}]), ...
               'CloseRequestFcn', @(f, e) setappdata(f, 'streamScopeStop', 'closed'));
  setappdata(fig, 'streamScopeStop', '');
  setappdata(fig, 'streamScopeKeys', {});
  ax = axes('Parent', fig, 'Units', 'normalized', 'Position', [0 0 1 1], 'XLim', [0 g.viewWidth], ...
            'YLim', [0 g.viewHeight], 'YDir', 'reverse', 'Visible', 'off', 'XLimMode', 'manual', ...
            'YLimMode', 'manual', 'NextPlot', 'add');
  lanes = numel(g.laneY);
  line('Parent', ax, 'XData', reshape([repmat([g.left; g.left + g.width], 1, lanes); nan(1, lanes)], [], 1), ...
       'YData', reshape([g.laneY; g.laneY; nan(1, lanes)], [], 1), 'Color', [0.12 0.15 0.19]);
  % One trace line per colour of the chosen channels; each draws the
  % channels of the page in its colour.
  colours = unique(p.colours, 'rows');
  lines = zeros(1, size(colours, 1));
  for q = 1:numel(lines)
    lines(q) = line('Parent', ax, 'XData', NaN, 'YData', NaN, 'Color', colours(q, :), 'LineWidth', 1, ...
                    'Tag', 'streamScopeTrace');
  end
  status = line('Parent', ax, 'XData', NaN, 'YData', NaN, 'Color', g.grey, 'LineWidth', 1);
  view = struct('figure', fig, 'axes', ax, 'lines', lines, 'lineColours', colours, 'members', {{}}, ...
                'status', status, 'labelLines', [], 'labelColours', []);
  view = showPage(view, p);
end

function view = showPage(view, p)
  % The page's fixed labels and which lanes each trace line draws: each of
  % its channels is a polyline through every column's minimum and maximum,
  % then a NaN break.
  g = p.geometry;
  view = showLabels(view, p);
  x = [reshape([g.columnX; g.columnX], 1, []), NaN, NaN];
  view.members = cell(1, numel(view.lines));
  for q = 1:numel(view.lines)
    view.members{q} = find(all(g.colours == view.lineColours(q, :), 2))';
    set(view.lines(q), 'XData', repmat(x, 1, numel(view.members{q}))', ...
                       'YData', nan(numel(x) * numel(view.members{q}), 1));
  end
end

function view = showLabels(view, p)
  % The fixed labels from the label buffers, one line object per colour.
  % When the colours are those already drawn (a new sweep's time axis,
  % events that came or went), the line objects take the new points: made
  % anew, they cost about 100 ms at every sweep, several blocks' time.
  m = p.labels.mark;
  segments = p.labels.segments(:, 1:m);
  colours = p.labels.colours(:, 1:m);
  [u, ~, which] = unique(colours(1:3, :)', 'rows');
  if isequal(u, view.labelColours) && ~isempty(u)
    for q = 1:size(u, 1)
      [x, y] = strokePath(segments, find(which' == q));
      set(view.labelLines(q), 'XData', x, 'YData', y);
    end
    return;
  end
  delete(view.labelLines(ishandle(view.labelLines)));
  view.labelLines = drawStrokes(view.axes, segments, colours, 1:m);
  view.labelColours = u;
end

function drawTraces(p, view)
  % The y data of each trace line from the segment buffer (traceCoordinates:
  % every column's minimum and maximum times the channel's gain plus its
  % offset), a point beyond its lane drawn at the lane's edge, channel
  % after channel, each followed by a NaN break. The page's channels are
  % taken from the envelope stage in one call; row block j of P is the
  % page's channel j.
  g = p.geometry;
  W = g.width;
  P = p.envelope.coordinates(reshape(4 * g.page - (3:-1:0)', [], 1), g.columnX, g.gain, g.offset);
  for q = 1:numel(view.lines)
    m = view.members{q};
    if isempty(m), continue; end
    Y = nan(2, W + 1, numel(m));
    Y(1, 1:W, :) = reshape(inLanes(P(4 * m - 2, :), g.laneY(m)', g.laneY(m + 1)').', 1, W, numel(m));
    Y(2, 1:W, :) = reshape(inLanes(P(4 * m, :), g.laneY(m)', g.laneY(m + 1)').', 1, W, numel(m));
    set(view.lines(q), 'YData', Y(:));
  end
end

function y = inLanes(y, top, bottom)
  % Rows of pixel y values, each row's held within TOP .. BOTTOM (column
  % vectors); NaN (no sample) stays NaN.
  gap = isnan(y);
  y = min(max(y, top), bottom);
  y(gap) = NaN;
end

function h = drawStrokes(ax, segments, colours, r)
  % Label strokes R: one line object per colour, strokes broken by NaN.
  h = [];
  if isempty(r), return; end
  [u, ~, which] = unique(colours(1:3, r)', 'rows');
  h = zeros(1, size(u, 1));
  for q = 1:size(u, 1)
    s = r(which == q);
    [x, y] = strokePath(segments, s);
    h(q) = line('Parent', ax, 'XData', x, 'YData', y, 'Color', u(q, :), 'LineWidth', 1);
  end
end

function [x, y] = strokePath(segments, r)
  % Strokes R as the points of one line object: a stroke that starts where
  % the one before it ended goes on from there (a glyph's curves are runs of
  % such strokes: drawn as one polyline, their short pieces keep their
  % pixels at 1-pixel width), any other starts after a NaN break.
  n = numel(r);
  if n == 0
    x = NaN; y = NaN;
    return;
  end
  s = segments(:, r);
  joined = [false, all(s(1:2, 2:end) == s(3:4, 1:end - 1), 1)];
  keep = [~joined & (1:n) > 1; ~joined; true(1, n)];
  x = [nan(1, n); s(1, :); s(3, :)];
  y = [nan(1, n); s(2, :); s(4, :)];
  x = x(keep);
  y = y(keep);
end

function drawStatus(p, view, blocks, fps)
  % The status line after the fixed labels, laid by strokeGlyphs into the
  % label buffers in place of the last one, and drawn from them.
  g = p.geometry;
  lab = p.labels;
  text = sprintf('block %d  %.1f fps  fill %d', blocks, fps, lab.mark);
  if p.paused, text = ['paused  ' text]; end
  text = text(1:min(end, p.statusChars));
  last = lab.step({text, g.viewWidth - 8 - g.statusAdvance * numel(text), 22, g.statusAdvance, 8, g.grey});
  [x, y] = strokePath(lab.segments(:, lab.mark + 1:last), 1:last - lab.mark);
  set(view.status, 'XData', x, 'YData', y);
end

function [p, view, run] = streamBlocks(src, opt, block, R, sourceSeconds)
  % Block after block until a stop: keys, pace, read, step the pipeline,
  % draw. run.plugins holds the seconds in unweave, recurStream,
  % traceEnvelope, strokeGlyphs and bufferLocation, from the second block
  % on. Each stage resets its own buffers in place (a new sweep, new fixed
  % labels, each status line).
  p = scopePipeline(src, opt, R);
  restore = keepFreedMemory(); %#ok<NASGU> puts the allocator back when this function ends, however it ends
  view = openFigure(p, opt);
  run = struct('blocks', 0, 'frames', 0, 'samples', 0, 'maxLag', 0, 'stopped', 'blocks', 'fps', 0, ...
               'sourceSeconds', sourceSeconds, 'drawSeconds', 0, 'scopeSeconds', 0, 'inPlace', true, ...
               't0', 0, 'stream0', 0, 'lastDraw', -Inf, 'lastStatus', -Inf, 'plugins', zeros(1, 5), ...
               'blockSeconds', R / src.sampleRate, 'sampleRate', src.sampleRate, ...
               'keys', struct('key', {}, 'block', {}, 'seconds', {}));
  before = locations(p);
  tStart = tic;
  k = 0;
  while true
    k = k + 1;
    [p, run, keyTime, act] = takeKeys(p, view, run);
    if act.resweep
      % A new time base starts a new sweep at column 1.
      p.envelope.reset(samplesPerScreen(p));
      p.sweep0 = p.samples;
    end
    if act.relabel
      p.labels.reset(p.geometry.texts, p.geometry.marks);
      view = showPage(view, p);
    end
    if k > 1
      [block, run] = nextBlock(src, opt, view.figure, run, toc(tStart), k);
      if isempty(block), break; end
      checkBlock(block, [src.boards.frameLength]);
    end
    tFrame = tic;
    [p, seconds] = pipelineStep(p, block);
    run.plugins(1:3) = run.plugins(1:3) + seconds;
    [p, moved] = followStream(p);
    if moved
      % A new sweep's time axis, or events that came or went.
      p.labels.reset(p.geometry.texts, p.geometry.marks);
      view = showLabels(view, p);
    end
    run.samples = run.samples + size(block, 1) / src.boards(1).frameLength;
    run.blocks = run.blocks + 1;
    tp = tic;
    run.inPlace = run.inPlace && isequal(locations(p), before);
    run.plugins(5) = run.plugins(5) + toc(tp);
    % Draw when caught up with the stream, or at least every 0.25 s; a key
    % is shown in the next frame.
    tNow = toc(tStart);
    lag = tNow - (run.t0 + (run.samples - run.stream0) / src.sampleRate);
    if k == 1 || ~opt.Pace || lag < run.blockSeconds || tNow - run.lastDraw > 0.25 || ~isempty(keyTime) || moved
      withStatus = k == 1 || tNow - run.lastStatus >= 0.2 || ~isempty(keyTime);
      run = drawFrame(p, view, run, withStatus, tNow);
      run.lastDraw = toc(tStart);
      if ~isempty(keyTime)
        % Every key taken for this frame is shown by it.
        shown = isnan([run.keys.seconds]);
        [run.keys(shown).seconds] = deal(toc(keyTime));
      end
    end
    run.scopeSeconds = run.scopeSeconds + toc(tFrame);
    run = clock(run, k, tStart, src.sampleRate);
  end
  run.elapsed = toc(tStart) - run.t0;
  if ishandle(view.figure) && ~strcmp(run.stopped, 'closed')
    % The last picture stays, with the status of the last block.
    drawStatus(p, view, run.blocks, run.fps);
  end
end

function [p, moved] = followStream(p)
  % After a block: the gain chosen from the data while the first screen
  % fills (unless Gain was given), and the time axis and events of the
  % sweep now drawn, unless the display is paused. MOVED: the fixed labels
  % changed (the owner lays them anew).
  moved = false;
  if p.paused, return; end
  if p.autoGain
    % Chosen again each time the samples on screen have doubled, and once
    % the screen is full (every block would cost more than the block's
    % plug-ins at hundreds of channels).
    done = p.samples - p.sweep0;
    full = done >= samplesPerScreen(p);
    if done >= p.gainAt || full
      p.gainLanes = dataGain(p);
      p.geometry.gain = -p.laneH * (p.gainLanes(p.geometry.page) * p.gainFactor);
      p.gainAt = 2 * done;
    end
    p.autoGain = ~full;
  end
  [which, t0] = onScreen(p);
  if t0 ~= p.screenStart || ~isequal(which, p.eventsShown)
    p.screenStart = t0;
    p.eventsShown = which;
    p.geometry = pageLayout(p);
    moved = true;
  end
end

function run = clock(run, k, tStart, rate)
  if k == 1
    % The first block loads the plug-ins and builds the window: the clock
    % starts after it.
    run.plugins(:) = 0; run.drawSeconds = 0; run.scopeSeconds = 0; run.sourceSeconds = 0; run.frames = 0;
    run.t0 = toc(tStart); run.stream0 = run.samples;
  else
    run.maxLag = max(run.maxLag, toc(tStart) - (run.t0 + (run.samples - run.stream0) / rate));
    run.fps = run.frames / max(toc(tStart) - run.t0, eps);
  end
end

function [p, run, keyTime, act] = takeKeys(p, view, run)
  % The keys pressed since the last block, applied in order to the view's
  % settings. KEYTIME is the clock of the first (empty when none), for the
  % key's response time; ACT (resweep, relabel) is what the caller has the
  % stages do next.
  keyTime = [];
  act = struct('quit', false, 'resweep', false, 'relabel', false);
  if ~ishandle(view.figure), return; end
  keys = getappdata(view.figure, 'streamScopeKeys');
  if isempty(keys), return; end
  setappdata(view.figure, 'streamScopeKeys', {});
  keyTime = tic;
  for i = 1:numel(keys)
    [p, one] = applyKey(p, keys{i});
    run.keys(end + 1) = struct('key', keys{i}, 'block', run.blocks, 'seconds', NaN);
    act.resweep = act.resweep || one.resweep;
    act.relabel = act.relabel || one.relabel;
    if one.quit
      setappdata(view.figure, 'streamScopeStop', 'quit');
    end
  end
end

function [block, run] = nextBlock(src, opt, fig, run, now, k)
  % Block K of the source, or [] with the reason for stopping in run.stopped.
  block = [];
  if run.blocks >= opt.Blocks
    stop = 'blocks';
  elseif ~ishandle(fig)
    stop = 'closed';
  else
    stop = getappdata(fig, 'streamScopeStop');
  end
  if ~isempty(stop), run.stopped = stop; return; end
  if opt.Pace
    % Block k is due when the stream has reached its end.
    wait = run.t0 + (run.samples + run.blockSeconds * src.sampleRate - run.stream0) / src.sampleRate - now;
    if wait > 0, pause(wait); end
  end
  ts = tic;
  block = src.next(k);
  run.sourceSeconds = run.sourceSeconds + toc(ts);
  if isempty(block), run.stopped = 'exhausted'; end
end

function run = drawFrame(p, view, run, withStatus, now)
  td = tic;
  if withStatus
    tp = tic;
    drawStatus(p, view, run.blocks, run.fps);
    run.plugins(4) = run.plugins(4) + toc(tp);
    run.lastStatus = now;
  end
  if ~p.paused
    drawTraces(p, view);
  end
  drawnow;
  run.frames = run.frames + 1;
  run.drawSeconds = run.drawSeconds + toc(td);
end

function stats = finish(p, view, run)
  names = {'unweave', 'recurStream', 'traceEnvelope', 'strokeGlyphs', 'bufferLocation'};
  pluginSeconds = cell2struct(num2cell(run.plugins(:)), names(:), 1);
  work = max(run.scopeSeconds, eps);
  pluginTotal = sum(run.plugins);
  share = struct('plugins', pluginTotal / work, 'script', max(0, work - pluginTotal - run.drawSeconds) / work, ...
                 'drawing', run.drawSeconds / work);
  fig = view.figure;
  if strcmp(run.stopped, 'closed') && ishandle(fig)
    delete(fig);
  elseif ishandle(fig)
    set(fig, 'CloseRequestFcn', 'closereq', 'KeyPressFcn', '');
    drawnow;
  end
  g = p.geometry;
  stats = struct('blocks', run.blocks, 'frames', run.frames, 'seconds', run.elapsed, ...
                 'streamSeconds', (run.samples - run.stream0) / run.sampleRate, ...
                 'fps', run.frames / max(run.elapsed, eps), 'keptUp', run.maxLag <= max(2 * run.blockSeconds, 0.25), ...
                 'maxLag', run.maxLag, 'share', share, 'pluginSeconds', pluginSeconds, ...
                 'sourceSeconds', run.sourceSeconds, 'frameSeconds', run.scopeSeconds / max(run.blocks - 1, 1), ...
                 'inPlace', run.inPlace, 'stopped', run.stopped, 'figure', fig, 'channels', p.shown, ...
                 'colours', g.colours, 'laneCentre', g.laneCentre, 'laneHeight', g.laneHeight, ...
                 'columnX', g.columnX, 'gain', g.gain, 'offset', g.offset, 'segments', p.envelope.segments(), ...
                 'groupChannels', {cellfun(@(m) g.page(m), view.members, 'UniformOutput', false)}, ...
                 'traceLines', view.lines, 'size', [g.viewWidth g.viewHeight], 'page', g.page, ...
                 'pages', g.pages, 'names', {p.names(g.page)}, 'secondsPerScreen', p.secs, ...
                 'gainFactor', p.gainFactor, 'paused', p.paused, 'filterOn', p.filterOn, 'keys', run.keys, ...
                 'labels', p.labels.segments(:, 1:p.labels.count()), 'fill', p.labels.count(), ...
                 'mark', p.labels.mark, 'texts', {g.texts}, 'marks', {g.marks}, 'laneGain', p.gainLanes, ...
                 'units', {p.units(g.page)}, 'screenStart', p.screenStart, 'eventsShown', p.eventsShown, ...
                 'eventColumns', g.eventColumns);
end

function loc = locations(p)
  % Where every buffer a plug-in writes into lies: segment buffer, label
  % segments, colours and counter, filter histories.
  loc = [p.envelope.locations(), p.labels.locations(), p.filter.locations()];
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
%!error id=streamScope:option streamScope(simulatedBoards(), 'Colums', 640)
%!error id=streamScope:option streamScope(simulatedBoards(), 'Columns', 0)
%!error id=streamScope:option streamScope(simulatedBoards(), 'SecondsPerScreen', -1)
%!error id=streamScope:option streamScope(simulatedBoards(), 'Blocks', 2.5)
%!error id=streamScope:option streamScope(simulatedBoards(), 'Visible', 'maybe')
%!error id=streamScope:inputCount streamScope(simulatedBoards(), 'Columns')
%!error id=streamScope:filter streamScope(simulatedBoards(), 'Filter', {[1 2], [1 Inf]})
%!error id=streamScope:filter streamScope(simulatedBoards(), 'Filter', {[1 2], [0 1]})
%!error id=streamScope:filter streamScope(simulatedBoards(), 'Filter', 'lowpass')
%!error id=streamScope:colours streamScope(simulatedBoards(), 'Colours', [1 0 2])
%!error id=streamScope:gain streamScope(simulatedBoards(), 'Gain', NaN)
%!error id=streamScope:source streamScope(struct('next', 1))
%!error id=streamScope:source streamScope(42)
%!error id=streamScope:source streamScope(struct('next', @(k) [], 'sampleRate', 1000, 'boards', struct('frameLength', 8, 'weight', 2)))
%!error id=streamScope:source streamScope(struct('next', @(k) [], 'sampleRate', 1000, 'boards', struct('frameLength', {}, 'weight', {}, 'map', {})))
%!test
%! % Shapes checked once the first block is in, before any window opens.
%! fail('streamScope(simulatedBoards(), ''Channels'', 17)', 'Channels must be distinct');
%! fail('streamScope(simulatedBoards(), ''Channels'', [1 1])', 'Channels must be distinct');
%! fail('streamScope(simulatedBoards(), ''Gain'', [1 2 3])', 'Gain needs 1 or 16 values');
%! fail('streamScope(@(k) zeros(10, 3), ''FrameLength'', 5)', 'a block must be a real matrix');
%! fail('streamScope(@(k) single(zeros(10, 2)), ''FrameLength'', 5)', 'class double');
%! fail('streamScope(@(k) [], ''FrameLength'', 5)', 'no first block');
