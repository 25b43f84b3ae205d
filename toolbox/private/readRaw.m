function info = readRaw(file, opt)
% readRaw  The description of a raw recording: frames of C interleaved
% samples after HeaderBytes bytes, described by the options in OPT and,
% for those not given, by a JSON sidecar (FILE.json, else FILE with its
% extension replaced: rec.raw.json before rec.json) and a BIDS channel
% table (<prefix>_channels.tsv beside <prefix>_<suffix>.<ext>). Keys of
% the sidecar are matched without regard to case; keys it does not know
% are named in a warning (recordingInfo:sidecarKeys).
  sidecar = findSidecar(file);
  opt = withSidecar(opt, sidecar);
  opt = withChannelTable(opt, file);
  d = dir(file);
  C = opt.channelCount;
  if ~(isnumeric(C) && isreal(C) && isscalar(C) && isfinite(C) && C >= 1 && C == fix(C))
    error('recordingInfo:channelCount', ...
          'the channel count of raw recording "%s" is missing or not a whole number of at least 1: give ChannelCount (or "channels" in a sidecar)', ...
          file);
  end
  C = double(C);
  types = {'int16', 'int32', 'single', 'double'};
  sizes = [2 4 4 8];
  fmt = opt.format;
  if ~(ischar(fmt) && any(strcmp(fmt, types)))
    error('recordingInfo:format', 'format of "%s" must be ''int16'', ''int32'', ''single'' or ''double''', file);
  end
  bps = sizes(strcmp(fmt, types));
  H = opt.headerBytes;
  if ~(isnumeric(H) && isreal(H) && isscalar(H) && isfinite(H) && H >= 0 && H == fix(H))
    error('recordingInfo:headerBytes', 'HeaderBytes of "%s" must be a whole number of at least 0', file);
  end
  H = double(H);
  order = opt.byteOrder;
  if ~(ischar(order) && any(strcmpi(order, {'little', 'big', 'l', 'b', 'ieee-le', 'ieee-be'})))
    error('recordingInfo:byteOrder', 'ByteOrder of "%s" must be ''little'' or ''big''', file);
  end
  order = lower(order(1));
  if strcmp(order, 'i')
    order = opt.byteOrder(end - 1);
  end
  F = opt.frames;
  if ~isempty(F) && ~(isnumeric(F) && isreal(F) && isscalar(F) && isfinite(F) && F >= 0 && F == fix(F))
    error('recordingInfo:frames', 'Frames of "%s" must be a whole number of at least 0', file);
  end
  frameBytes = C * bps;
  dataBytes = d.bytes - H;
  if dataBytes < 0
    error('recordingInfo:truncated', 'recording "%s" is %d bytes, shorter than its %d-byte header', file, d.bytes, H);
  end
  if ~isempty(F) && dataBytes ~= F * frameBytes
    error('recordingInfo:truncated', ...
          'recording "%s" is %d bytes, expected %d bytes (%d frames of %d channels of %s%s)', ...
          file, d.bytes, H + F * frameBytes, F, C, fmt, headerText(H));
  end
  if mod(dataBytes, frameBytes) ~= 0
    whole = floor(dataBytes / frameBytes);
    error('recordingInfo:truncated', ...
          'recording "%s" is %d bytes, not a whole number of %d-byte frames (%d channels of %s%s): expected %d or %d bytes', ...
          file, d.bytes, frameBytes, C, fmt, headerText(H), H + whole * frameBytes, H + (whole + 1) * frameBytes);
  end
  T = dataBytes / frameBytes;
  names = opt.names;
  if isempty(names)
    names = arrayfun(@(c) sprintf('%d', c), 1:C, 'UniformOutput', false);
  end
  units = opt.units;
  if isempty(units)
    units = repmat({''}, 1, C);
  end
  layout = struct('file', file, 'type', fmt, 'byteOrder', order, 'headerBytes', H, 'recordBytes', frameBytes, ...
                  'records', T, 'channels', 1:C, 'recordSamples', ones(1, C), 'sampleOffset', (0:C-1) * bps, ...
                  'sampleStride', frameBytes * ones(1, C));
  info = struct('file', file, 'container', 'raw', 'channels', C, 'names', {names}, 'units', {units}, ...
                'sampleRate', opt.sampleRate, 'gain', opt.scale, 'offset', opt.offset, 'samples', T * ones(1, C), ...
                'frames', T, 'duration', 0, 'startTime', opt.startTime, 'events', opt.events, 'format', fmt, ...
                'bytesPerSample', bps, 'bytes', d.bytes, 'layout', layout);
end

function text = headerText(H)
  text = '';
  if H > 0
    text = sprintf(' after a %d-byte header', H);
  end
end

function sidecar = findSidecar(file)
  % FILE.json, else FILE with its extension replaced: rec.raw.json, rec.json.
  sidecar = '';
  [folder, base] = fileparts(file);
  candidates = {[file '.json'], fullfile(folder, [base '.json'])};
  for k = 1:numel(candidates)
    if exist(candidates{k}, 'file') == 2
      sidecar = candidates{k};
      return;
    end
  end
end

function opt = withSidecar(opt, sidecar)
  % The sidecar's fields stand in for the options not given.
  if isempty(sidecar)
    return;
  end
  try
    meta = jsondecode(fileread(sidecar));
  catch err
    error('recordingInfo:sidecar', 'cannot read the sidecar "%s": %s', sidecar, err.message);
  end
  if ~(isstruct(meta) && isscalar(meta))
    error('recordingInfo:sidecar', 'the sidecar "%s" holds no JSON object', sidecar);
  end
  % Sidecar key (lower case) -> option. "channels" is the count, as sidecars
  % written before ChannelCount have it; the BIDS keys name the same things.
  keys = {'channels', 'channelCount'; 'channelcount', 'channelCount'; 'format', 'format'; ...
          'scale', 'scale'; 'gain', 'scale'; 'offset', 'offset'; 'samplerate', 'sampleRate'; ...
          'samplingfrequency', 'sampleRate'; 'frames', 'frames'; 'names', 'names'; ...
          'channelnames', 'names'; 'units', 'units'; 'events', 'events'; 'headerbytes', 'headerBytes'; ...
          'byteorder', 'byteOrder'; 'starttime', 'startTime'};
  fields = fieldnames(meta);
  unknown = {};
  for k = 1:numel(fields)
    row = find(strcmp(lower(fields{k}), keys(:, 1)), 1);
    if isempty(row)
      unknown{end + 1} = fields{k};  %#ok<AGROW>
      continue;
    end
    name = keys{row, 2};
    if ~isfield(opt.given, name)
      opt.(name) = meta.(fields{k});
      opt.given.(name) = true;
      opt.from.(name) = sprintf('the sidecar "%s" (key %s)', sidecar, fields{k});
    end
  end
  if ~isempty(unknown)
    warning('recordingInfo:sidecarKeys', 'the sidecar "%s" has keys this reader does not know, ignored: %s', ...
            sidecar, strjoin(unknown, ', '));
  end
end

function opt = withChannelTable(opt, file)
  % A BIDS channel table: sub-01_task-rest_channels.tsv describes
  % sub-01_task-rest_eeg.<ext> (the prefix before the last underscore).
  % Its name, units and sampling_frequency columns stand in for the
  % options not given.
  [folder, base] = fileparts(file);
  cut = find(base == '_', 1, 'last');
  if isempty(cut)
    return;
  end
  table = fullfile(folder, [base(1:cut) 'channels.tsv']);
  if exist(table, 'file') ~= 2
    return;
  end
  lines = regexp(fileread(table), '\r?\n', 'split');
  lines = lines(~cellfun(@isempty, lines));
  head = regexp(lines{1}, '\t', 'split');
  rows = cellfun(@(line) regexp(line, '\t', 'split'), lines(2:end), 'UniformOutput', false);
  if any(cellfun(@numel, rows) ~= numel(head))
    error('recordingInfo:sidecar', 'the channel table "%s" has rows of another width than its %d columns', ...
          table, numel(head));
  end
  column = @(name) cellfun(@(row) row{strcmpi(head, name)}, rows, 'UniformOutput', false);
  if any(strcmpi(head, 'name')) && ~isfield(opt.given, 'names')
    opt.names = column('name');
    opt.given.names = true;
  end
  if any(strcmpi(head, 'units')) && ~isfield(opt.given, 'units')
    opt.units = column('units');
    opt.given.units = true;
  end
  if any(strcmpi(head, 'sampling_frequency')) && ~isfield(opt.given, 'sampleRate')
    rates = str2double(column('sampling_frequency'));
    if any(isnan(rates))
      error('recordingInfo:sidecar', 'the channel table "%s" has a sampling_frequency that is not a number', table);
    end
    if all(rates == rates(1))
      rates = rates(1);
    end
    opt.sampleRate = rates;
    opt.given.sampleRate = true;
  end
  if ~isfield(opt.given, 'channelCount')
    opt.channelCount = numel(rows);
  end
end
