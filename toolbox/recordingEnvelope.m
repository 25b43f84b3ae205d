function [seg, stats] = recordingEnvelope(info, channels, varargin)
% recordingEnvelope  Filter a channel group of a recording and reduce it to screen columns.
%
%   SEG = recordingEnvelope(INFO, CHANNELS)
%   SEG = recordingEnvelope(INFO, CHANNELS, 'Columns', W, 'Filter', {B, A}, 'BlockFrames', R)
%   SEG = recordingEnvelope(..., 'Threads', P, 'Progress', true)
%   [SEG, STATS] = recordingEnvelope(...)
%
%   Reads the recording that INFO describes (see recordingInfo) block by
%   block, R frames at a time, for the channels CHANNELS (K channel
%   numbers in any order, or names); filters every channel (recurStream's
%   arithmetic, its histories carried from block to block); and reduces
%   each filtered channel to the minimum and maximum of every one of W
%   screen columns (traceEnvelope's arithmetic). Sample s (counted from 0)
%   of a channel holding N samples falls in column 1 + floor(s*W/N), so
%   channels of different rates each keep their own time.
%
%   The work runs in the compiled pass recordingPass, on P threads (the
%   channels split among them), called over stretches of about a quarter
%   of a second so that progress can be shown and Ctrl-C stops it between
%   stretches. The compiled pass reads raw interleaved frames (int16,
%   single or double, no header, the machine's byte order, offset 0) of a
%   contiguous increasing channel range; other recordings and selections
%   run the same stages as script functions (recordingRead, filterStage,
%   envelopeStage), which 'Engine', 'script' also chooses: the reference
%   the compiled pass equals bit for bit.
%
%   A column that two blocks share is carried as its minimum and maximum so
%   far (see envelopeStage). So the result is bit for bit that of one
%   recurStream call and one traceEnvelope call per channel over the whole
%   recording, whatever R is, and memory stays bounded by the block, not by
%   the recording or by the frames per column.
%
%   This is the work of one channel group of recordingOverview, which runs
%   groups in worker processes and on servers; it can be called directly.
%
%   Inputs:
%     INFO         struct from recordingInfo
%     CHANNELS     channel numbers within 1..C in any order, or names
%   Options:
%     Columns      screen columns W (default 1000)
%     Filter       {B, A}: recurStream's numerator and denominator
%                  coefficients (real finite vectors, A(1) ~= 0; the
%                  shorter is padded with zeros at its end, both to a
%                  length of at least 2), or 'none' (default): values pass
%                  unchanged, with no recurStream call. See filterStage.
%     BlockFrames  frames read per block (default: about 250000 samples of
%                  all C channels, at least 256 frames)
%     Threads      threads of the compiled pass (default: the processor
%                  count); any count gives the same bits
%     Progress     true: a run longer than about 2 s shows one line in the
%                  command window, rewritten a few times a second (fraction
%                  done, samples x channels per second, time left); default
%                  false (recordingOverview turns it on)
%     Engine       'compiled' (recordingPass) or 'script'; default: the
%                  compiled pass where it can read the recording
%     Worker       file name prefix; when given, PREFIX.started (host and
%                  process id) is written at the start and PREFIX.done at
%                  the end, and an error is returned in STATS.error instead
%                  of raised (recordingOverview uses this to tell which
%                  channel group a lost worker held)
%
%   Outputs:
%     SEG    4K-by-W segment buffer as traceEnvelope writes it: rows 4h-2
%            and 4h hold channel h's minimum and maximum per column (NaN in
%            columns no frame falls in: only when T < W, at the end); the
%            x rows (4h-3, 4h-1) are 0
%     STATS  struct: channels (the numbers), frames, blocks, threads, readSeconds,
%            convertSeconds, filterSeconds, envelopeSeconds (compiled:
%            seconds of the pass's threads in each stage, summed over
%            threads; script: processor seconds of this process from
%            cputime, reading and converting both in readSeconds), error
%            (empty, or a struct with identifier and message in Worker mode)
%
%   Example:
%     info = recordingInfo('session.raw', 'ChannelCount', 64, 'SampleRate', 30000);
%     seg = recordingEnvelope(info, 17:32, 'Columns', 800, ...
%                             'Filter', {[0.95 -0.95], [1 -0.9]});
%     lo = seg(2:4:end, :);  hi = seg(4:4:end, :);   % 16-by-800 each
%
%   Errors:
%     recordingEnvelope:inputCount   fewer than two inputs, or options not in pairs
%     recordingEnvelope:option       unknown option
%     recordingEnvelope:info         INFO is not a struct made by recordingInfo
%     recordingEnvelope:channels     CHANNELS not channel numbers within 1..C or names
%     recordingEnvelope:columns      Columns not a whole number from 1 to 2^31-1
%     recordingEnvelope:filter       Filter neither 'none' nor {B, A} of finite real vectors with A(1) ~= 0
%     recordingEnvelope:blockFrames  BlockFrames not a whole number >= 1
%     recordingEnvelope:worker       Worker not a character row
%     recordingEnvelope:threads      Threads not a whole number from 1 to 1024
%     recordingEnvelope:progress     Progress not true or false
%     recordingEnvelope:engine       Engine not 'compiled' or 'script', or 'compiled'
%                                    for a recording or selection it cannot read
%     recordingEnvelope:plugin       recordingPass (or, for the script engine,
%                                    recurStream or traceEnvelope) is not on the path
%     recordingEnvelope:truncated    the file was cut short during the run (the
%                                    message says how many bytes were expected)
%     recordingPass:<mnemonic>       the file cannot be read (missing, directory,
%                                    permission, open, read; see recordingPass)
%
%   See also recordingOverview, recordingInfo, recordingPass, recordingRead, filterStage,
%   envelopeStage, recurStream, traceEnvelope.

  if nargin < 2
    error('recordingEnvelope:inputCount', 'needs INFO and CHANNELS');
  end
  opt = toolboxOptions('recordingEnvelope', ...
                       [envelopeOptions(false); {'worker', '', @ischar, 'worker', ...
                                                 'Worker must be a file name prefix (a character row)'}], varargin);
  stats = struct('channels', [0 0], 'frames', 0, 'blocks', 0, 'threads', 1, 'readSeconds', 0, ...
                 'convertSeconds', 0, 'filterSeconds', 0, 'envelopeSeconds', 0, 'error', []);
  if isempty(opt.worker)
    [seg, stats] = envelope(info, channels, opt, stats);
    return;
  end
  % Worker mode: the parallel package loses a worker's own error message,
  % so the error travels back as data.
  mark(opt.worker, 'started', workerName());
  try
    [seg, stats] = envelope(info, channels, opt, stats);
  catch err
    seg = [];
    stats.error = struct('identifier', err.identifier, 'message', err.message);
  end
  mark(opt.worker, 'done', '');
end

function [seg, stats] = envelope(info, channels, opt, stats)
  checkInfo('recordingEnvelope', info);
  channels = channelIndices('recordingEnvelope', channels, info);
  s = envelopeSettings(info, opt);
  engine = chooseEngine(info, channels, opt.engine);
  P = opt.threads;
  if isempty(P)
    P = processorCount();
  end
  if strcmp(engine, 'script')
    [seg, stats] = scriptEnvelope(info, channels, s, stats);
  else
    [seg, stats] = compiledEnvelope(info, channels, s, double(P), logical(opt.progress), stats);
  end
  stats.channels = channels;
  stats.frames = info.frames;
end

function engine = chooseEngine(info, channels, engine)
  % The compiled pass reads every layout but pack212 (two 12-bit samples in
  % three bytes): any header, record, channel order, sample type and byte
  % order, as long as each chosen channel's samples fill its file's records
  % and its gain and offset are finite.
  readable = all(isfinite(info.gain(channels))) && all(isfinite(info.offset(channels)));
  for k = 1:numel(info.layout)
    L = info.layout(k);
    [inFile, where] = ismember(channels, L.channels);
    if any(inFile)
      w = where(inFile);
      readable = readable && ~strcmp(L.type, 'pack212') && ...
                 all(info.samples(channels(inFile)) == L.records * L.recordSamples(w));
    end
  end
  if isempty(engine)
    engine = 'script';
    if readable
      engine = 'compiled';
    end
    return;
  end
  if strcmp(engine, 'compiled') && ~readable
    error('recordingEnvelope:engine', ...
          ['the compiled pass reads no 12-bit packed samples, no channel whose samples do not fill its ' ...
           'records and no gain or offset that is not finite: "%s" (%s) needs Engine ''script'''], ...
          info.file, info.container);
  end
end

function [seg, stats] = compiledEnvelope(info, channels, s, P, progress, stats)
  % recordingPass over stretches of frames, one call series per data file
  % for the chosen channels it holds: the state (the segment buffer, the
  % filter histories and the work buffer) lives here and is written in
  % place from stretch to stretch.
  if exist('recordingPass') ~= 3   %#ok<EXIST> a MEX file
    error('recordingEnvelope:plugin', 'plug-in recordingPass is not on the path');
  end
  K = numel(channels);
  P = min(P, K);
  seg = zeros(4 * K, s.columns);
  seg(2:2:end, :) = NaN;
  % recordingPass's sample types, by the layout's names.
  types = struct('int16', 1, 'int24', 2, 'int32', 3, 'single', 4, 'double', 5);
  R = s.blockFrames;
  seconds = zeros(1, 4);
  blocks = 0;
  meter = overviewProgress('start', sum(info.samples(channels)), progress);
  cleanup = onCleanup(@() overviewProgress('stop', meter));
  done = 0;
  for k = 1:numel(info.layout)
    L = info.layout(k);
    [inFile, where] = ismember(channels, L.channels);
    if ~any(inFile)
      continue;
    end
    members = find(inFile);
    w = where(inFile);
    n = numel(members);
    % The pass's table: a row [byte stride count type order gain offset]
    % per channel, in the caller's order.
    table = [L.sampleOffset(w); L.sampleStride(w); L.recordSamples(w); ...
             repmat([types.(L.type); double(lower(L.byteOrder) == 'b')], 1, n); ...
             info.gain(channels(members)); info.offset(channels(members))].';
    layout = [L.headerBytes, L.recordBytes, L.records];
    % The pass's frames: records of the group's fastest channel's samples;
    % a frame holds perFrame samples x channels of the group.
    F = max(L.recordSamples(w));
    T = L.records * F;
    perFrame = sum(L.recordSamples(w)) / F;
    % The pass filters and reduces inside one call: the filter's
    % coefficients, and histories of its own that it updates in place.
    flt = filterStage('recordingEnvelope', s.filter, n);
    [b, a] = flt.coefficients();
    yh = zeros(flt.order, n); xh = zeros(flt.order, n);
    % The group's segment buffer: SEG itself when the file holds every
    % chosen channel (no copy of a few MB), else rows of its own.
    whole = n == K;
    if whole
      part = seg;
    else
      part = zeros(4 * n, s.columns);
      part(2:2:end, :) = NaN;
    end
    % The work buffer, of the size the pass answers when given none.
    work = zeros(recordingPass(L.file, layout, table, [1 0 R], b, a, part, yh, xh, [], P), 1);
    % Stretches of about a quarter of a second, measured as the run goes.
    stretch = R;
    first = 1;
    while first <= T
      m = min(stretch, T - first + 1);
      started = tic;
      try
        seconds = seconds + recordingPass(L.file, layout, table, [first, m, R], b, a, part, yh, xh, work, P);
      catch err
        if strcmp(err.identifier, 'recordingPass:truncated')
          error('recordingEnvelope:truncated', ...
                'recording "%s" was cut short after recordingInfo described it: expected %d bytes (%s)', ...
                L.file, L.headerBytes + L.records * L.recordBytes, err.message);
        end
        rethrow(err);
      end
      took = toc(started);
      first = first + m;
      meter = overviewProgress('update', meter, done + perFrame * (first - 1));
      stretch = max(R, R * round(min(8 * stretch, stretch * 0.25 / max(took, 1e-3)) / R));
    end
    done = done + perFrame * T;
    blocks = blocks + ceil(T / R);
    if whole
      seg = part;
    else
      rows = 4 * (members(:) - 1) + (1:4);
      seg(reshape(rows.', [], 1), :) = part;
    end
  end
  stats.blocks = blocks;
  stats.threads = P;
  stats.readSeconds = seconds(1);
  stats.convertSeconds = seconds(2);
  stats.filterSeconds = seconds(3);
  stats.envelopeSeconds = seconds(4);
end

function [seg, stats] = scriptEnvelope(info, channels, s, stats)
  for name = {'recurStream', 'traceEnvelope'}
    if ~any(exist(name{1}) == [2 3])   %#ok<EXIST> a MEX file counts as 3
      error('recordingEnvelope:plugin', 'plug-in %s is not on the path', name{1});
    end
  end

  % Every block allocates arrays of a few MB. In a fresh process (a worker)
  % glibc gives each one new pages that fault in on first touch, about 26
  % times as many page faults and 4 times the reading time, until freeing a
  % large mapped array has raised its mapping and trimming thresholds. One
  % array of 32 MB (the highest threshold glibc adapts to), made and freed
  % here, keeps block-sized arrays in reused memory from the first block.
  warm = zeros(4e6, 1);
  clear warm;

  % Channels of one rate are read, filtered and reduced together; each
  % rate's sweep spans its own samples.
  K = numel(channels);
  seg = zeros(4 * K, s.columns);
  rates = info.sampleRate .* ones(1, info.channels);
  [~, ~, kind] = unique([info.samples(channels); rates(channels)].', 'rows');
  seconds = zeros(1, 3);                  % reading, filtering, reducing
  blocks = 0;
  for k = 1:max(kind)
    members = find(kind == k);
    T = info.samples(channels(members(1)));
    flt = filterStage('recordingEnvelope', s.filter, numel(members));
    env = envelopeStage(numel(members), s.columns, T);   % one sweep of W columns over the T samples
    first = 1;
    while first <= T
      t0 = cputime();
      x = recordingRead(info, first, s.blockFrames, channels(members));
      if isempty(x)
        error('recordingEnvelope:truncated', 'recording "%s" returned no samples at sample %d of %d', ...
              info.file, first, T);
      end
      t1 = cputime();
      y = flt.step(x);
      t2 = cputime();
      env.step(y);
      seconds = seconds + [t1 - t0, t2 - t1, cputime() - t2];
      blocks = blocks + 1;
      first = first + size(x, 1);
    end
    rows = 4 * (members(:) - 1) + (1:4);
    seg(reshape(rows.', [], 1), :) = env.segments();
  end
  stats.blocks = blocks;
  stats.readSeconds = seconds(1);
  stats.filterSeconds = seconds(2);
  stats.envelopeSeconds = seconds(3);
end

function name = workerName()
  if exist('OCTAVE_VERSION', 'builtin')
    name = sprintf('%s %d', gethostname(), getpid());
  else
    name = 'MATLAB';
  end
end

function mark(prefix, what, text)
  % A status file for the caller; a worker that cannot write one (a server
  % without the caller's file system) works on without it.
  fid = fopen([prefix '.' what], 'w');
  if fid >= 0
    fprintf(fid, '%s\n', text);
    fclose(fid);
  end
end

%!shared file, info, cleanup, x
%! file = [tempname() '.raw'];
%! cleanup = onCleanup(@() delete(file));
%! rand('seed', 3);
%! fid = fopen(file, 'w'); fwrite(fid, int16(round(2000 * (rand(5, 700) - 0.5))), 'int16'); fclose(fid);
%! info = recordingInfo(file, 'ChannelCount', 5, 'Scale', 0.5);
%! x = recordingRead(info, 1, 700, 2:4);
%!test
%! % One column per frame (Columns = T): every column's minimum and maximum
%! % are the filtered frame, exactly, for any block size. Unfiltered, and
%! % with {1, 1}, that is the data; with {0.5, [1 -0.5]} the plain loop
%! % y(n) = 0.5 x(n) + 0.5 y(n-1) (a shorter numerator padded at its end).
%! plain = zeros(size(x)); previous = zeros(1, 3);
%! for n = 1:rows(x), plain(n, :) = 0.5 * x(n, :) + 0.5 * previous; previous = plain(n, :); end
%! cases = {{}, x; {'Filter', 'none'}, x; {'Filter', {1, 1}}, x; {'Filter', {0.5, [1 -0.5]}}, plain};
%! for k = 1:rows(cases)
%!   for R = [1 64 700]
%!     seg = recordingEnvelope(info, 2:4, 'Columns', 700, 'BlockFrames', R, cases{k, 1}{:});
%!     for rowsOf = {2:4:12, 4:4:12}
%!       got = seg(rowsOf{1}, :).';
%!       assert(isequal(typecast(got(:), 'uint64'), typecast(cases{k, 2}(:), 'uint64')), ...
%!              'case %d, blocks of %d frames', k, R);
%!     end
%!   end
%! end
%!test
%! % Filtered block by block: the bits of one recurStream call over the whole
%! % file, and of one traceEnvelope call per channel.
%! b = [0.5 -0.5 0.25]; a = [1.25 -0.75 0.125];
%! y = recurStream(b, a, x, zeros(2, 3), zeros(2, 3));
%! whole = nan(12, 9); whole([1 3 5 7 9 11], :) = 0;
%! for h = 1:3, traceEnvelope(whole, 1 + floor((0:699) * 9 / 700), y(:, h), h, 1, 0); end
%! for R = [1 7 77 700 1000]
%!   seg = recordingEnvelope(info, 2:4, 'Columns', 700, 'Filter', {b, a}, 'BlockFrames', R);
%!   lo = seg(2:4:end, :).';
%!   assert(isequal(typecast(lo(:), 'uint64'), typecast(y(:), 'uint64')), 'blocks of %d frames', R);
%!   seg = recordingEnvelope(info, 2:4, 'Columns', 9, 'Filter', {b, a}, 'BlockFrames', R);
%!   assert(isequal(typecast(seg(:), 'uint64'), typecast(whole(:), 'uint64')), 'blocks of %d frames', R);
%! end
%!test
%! % More columns than frames: the columns between are interpolated, the
%! % ones after the last frame stay NaN.
%! seg = recordingEnvelope(info, 1, 'Columns', 1000, 'BlockFrames', 64);
%! assert(all(isfinite(seg(2, 1:999))) && isnan(seg(2, 1000)));
%!test
%! [seg, stats] = recordingEnvelope(info, 3:5, 'Columns', 20, 'BlockFrames', 300);
%! assert([stats.channels stats.frames stats.blocks], [3 4 5 700 3]);
%! assert(isempty(stats.error) && size(seg, 1) == 12);
%!test
%! prefix = [tempname() '-group'];
%! removeStatus = onCleanup(@() delete([prefix '.*']));
%! [seg, stats] = recordingEnvelope(info, 9, 'Worker', prefix);
%! started = fileread([prefix '.started']);
%! assert(exist([prefix '.done'], 'file'), 2);
%! assert(isempty(seg) && strcmp(stats.error.identifier, 'recordingEnvelope:channels'));
%! assert(~isempty(strfind(started, num2str(getpid()))));
%!test
%! % The compiled pass (recordingPass) gives the script path's bits for every
%! % raw format with a per-channel scale, and for records holding channels of
%! % three rates (int24 big endian, a header, offsets), for every block size,
%! % thread count and filter.
%! folder = tempname(); mkdir(folder);
%! removeFolder = onCleanup(@() cellfun(@feval, {@delete, @rmdir}, {fullfile(folder, '*'), folder}));
%! randn('state', 5);
%! V = randn(6, 531) * 3000;
%! V(2, 40:44) = 0; V(3, 100) = -0;
%! data = struct('int16', int16(V), 'single', single(V / 7), 'double', V / 7);
%! cases = {};
%! for fmt = fieldnames(data)'
%!   raw = fullfile(folder, [fmt{1} '.raw']);
%!   fid = fopen(raw, 'w'); fwrite(fid, data.(fmt{1}), fmt{1}); fclose(fid);
%!   cases(end + 1, :) = {fmt{1}, recordingInfo(raw, 'ChannelCount', 6, 'Format', fmt{1}, ...
%!                                              'Scale', [0.5 -2 0.1 1 3 0.25]), 2:6};
%! end
%! % EDF-like records written byte by byte: a 7-byte header, then 40 records
%! % of channel A (4 samples a record), 2 bytes no channel reads, B (2
%! % samples) and C (1 sample), int24 big endian (the number v as the bytes
%! % of mod(v, 2^24), high byte first); gains 0.5, -2, 1e-3 and offsets 0,
%! % 12.5, -3; channels asked for in the order C, A, B.
%! counts = [4 2 1]; at = [0 14 20]; RB = 23; H = 7; records = 40;
%! numbers = {round(V(1, 1:160) * 1000), round(V(2, 1:80)), round(V(3, 1:40) * 2000)};
%! bytes = repmat(uint8(165), 1, H + records * RB);
%! for c = 1:3
%!   u = mod(numbers{c}, 2^24);
%!   s = 0:numel(u) - 1;
%!   where = H + floor(s / counts(c)) * RB + at(c) + mod(s, counts(c)) * 3;
%!   bytes([where; where + 1; where + 2] + 1) = [floor(u / 65536); mod(floor(u / 256), 256); mod(u, 256)];
%! end
%! edf = fullfile(folder, 'records.dat');
%! fid = fopen(edf, 'w'); fwrite(fid, bytes, 'uint8'); fclose(fid);
%! info24 = recordingInfo(edf, 'ChannelCount', 1, 'HeaderBytes', 1);   % then described by hand
%! info24.layout = struct('file', edf, 'type', 'int24', 'byteOrder', 'b', 'headerBytes', H, 'recordBytes', RB, ...
%!                        'records', records, 'channels', 1:3, 'recordSamples', counts, 'sampleOffset', at, ...
%!                        'sampleStride', [3 3 3]);
%! info24.channels = 3; info24.samples = records * counts; info24.frames = 160; info24.sampleRate = counts;
%! info24.gain = [0.5 -2 1e-3]; info24.offset = [0 12.5 -3]; info24.names = {'A', 'B', 'C'}; info24.units = {'', '', ''};
%! cases(end + 1, :) = {'EDF-like int24 big endian', info24, [3 1 2]};
%! for k = 1:rows(cases)
%!   [name, described, picked] = cases{k, :};
%!   for flt = {'none', {[0.25 0.5 -0.25], [1.25 -0.5 0.125]}}
%!     for W = [17 531 800]
%!       want = recordingEnvelope(described, picked, 'Columns', W, 'Filter', flt{1}, 'Engine', 'script');
%!       for RP = [1 1; 13 2; 64 3; 600 8]'
%!         got = recordingEnvelope(described, picked, 'Columns', W, 'Filter', flt{1}, 'BlockFrames', RP(1), ...
%!                                 'Threads', RP(2), 'Engine', 'compiled');
%!         assert(isequal(typecast(got(:), 'uint64'), typecast(want(:), 'uint64')), ...
%!                '%s, %d columns, blocks of %d, %d threads', name, W, RP(1), RP(2));
%!       end
%!     end
%!   end
%! end
%!test
%! % A file cut short after it was described: refused with the size expected.
%! cut = [tempname() '.raw'];
%! removeCut = onCleanup(@() delete(cut));
%! copyfile(file, cut);
%! short = recordingInfo(cut, 'ChannelCount', 5);
%! fid = fopen(cut, 'w'); fwrite(fid, int16(1:50), 'int16'); fclose(fid);
%! try
%!   recordingEnvelope(short, 1:2);
%!   error('a file cut short was read');
%! catch err
%!   assert(err.identifier, 'recordingEnvelope:truncated');
%!   assert(~isempty(strfind(err.message, 'expected 7000 bytes')), err.message);
%! end
%!test
%! % Channels of two rates, in the user's order: A holds 3 samples a record
%! % (1 2 3 | 11 12 13), B 2 (-1 -2 | -11 -12, gain 10, offset 0.5). Over 2
%! % columns each channel's own samples split in halves: A [1..3 | 11..13],
%! % B [-9.5 -19.5 | -109.5 -119.5].
%! two = [tempname() '.dat'];
%! removeTwo = onCleanup(@() delete(two));
%! fid = fopen(two, 'w'); fwrite(fid, int16([1 2 3 -1 -2 11 12 13 -11 -12]), 'int16'); fclose(fid);
%! mixed = recordingInfo(two, 'ChannelCount', 1);
%! mixed.layout = struct('file', two, 'type', 'int16', 'byteOrder', 'l', 'headerBytes', 0, 'recordBytes', 10, ...
%!                       'records', 2, 'channels', [1 2], 'recordSamples', [3 2], 'sampleOffset', [0 6], ...
%!                       'sampleStride', [2 2]);
%! mixed.channels = 2; mixed.samples = [6 4]; mixed.sampleRate = [3 2]; mixed.gain = [1 10]; mixed.offset = [0 0.5];
%! mixed.names = {'A', 'B'}; mixed.units = {'', ''};
%! seg = recordingEnvelope(mixed, {'B', 'A'}, 'Columns', 2, 'BlockFrames', 1);
%! assert(seg([2 4 6 8], :), [-19.5 -119.5; -9.5 -109.5; 1 11; 3 13]);
%! % Two 12-bit samples in three bytes: the script engine only.
%! mixed.layout.type = 'pack212';
%! try
%!   recordingEnvelope(mixed, 1, 'Engine', 'compiled');
%!   error('the compiled pass took a layout it cannot read');
%! catch err
%!   assert(err.identifier, 'recordingEnvelope:engine');
%! end
%!test
%! % Any channel order: the rows of the channels in that order, bit for bit.
%! one = recordingEnvelope(info, 2:4, 'Columns', 30, 'Filter', {[0.5 0.5], [1 -0.25]});
%! picked = recordingEnvelope(info, [4 2], 'Columns', 30, 'Filter', {[0.5 0.5], [1 -0.25]});
%! assert(isequal(typecast(picked(:), 'uint64'), typecast(one([9:12 1:4], :)(:), 'uint64')));
%!test
%! % The defaults and the bounds the options take: 1000 columns, 1024 threads.
%! seg = recordingEnvelope(info, 1, 'Threads', 1024, 'Progress', 1);
%! assert(size(seg), [4 1000]);
%!error id=recordingEnvelope:threads recordingEnvelope(info, 1, 'Threads', 0)
%!error id=recordingEnvelope:threads recordingEnvelope(info, 1, 'Threads', 1025)
%!error id=recordingEnvelope:columns recordingEnvelope(info, 1, 'Columns', 2^31)
%!error id=recordingEnvelope:progress recordingEnvelope(info, 1, 'Progress', 2)
%!error id=recordingEnvelope:progress recordingEnvelope(info, 1, 'Progress', 'yes')
%!error id=recordingEnvelope:engine recordingEnvelope(info, 1, 'Engine', 'fast')
%!error id=recordingEnvelope:channels recordingEnvelope(info, 5:6)
%!error id=recordingEnvelope:filter recordingEnvelope(info, 1, 'Filter', {1, 0})
%!error id=recordingEnvelope:filter recordingEnvelope(info, 1, 'Filter', 'lowpass')
%!error id=recordingEnvelope:columns recordingEnvelope(info, 1, 'Columns', 0)
%!error id=recordingEnvelope:blockFrames recordingEnvelope(info, 1, 'BlockFrames', 2.5)
%!error id=recordingEnvelope:worker recordingEnvelope(info, 1, 'Worker', 3)
%!error id=recordingEnvelope:option recordingEnvelope(info, 1, 'Colums', 10)
%!error id=recordingEnvelope:info recordingEnvelope(struct(), 1)
%!error id=recordingEnvelope:inputCount recordingEnvelope(info)
%!error id=recordingEnvelope:inputCount recordingEnvelope(info, 1, 'Columns')
