function info = readBrainVision(file)
% readBrainVision  The description of a recording kept as a text header
% (.vhdr), a binary data file it names and, when there is one, a marker
% file (.vmrk).
%
% The header is INI-like text: an identification line, then sections
% ([Common Infos], [Binary Infos], [Channel Infos], ...) of key=value lines;
% lines starting with ';' are comments. The data file holds 16- or 32-bit
% integers or 32-bit floats, little endian unless UseBigEndianOrder=YES,
% either MULTIPLEXED (channel 1 to C of sample 1, then of sample 2, ...) or
% VECTORIZED (every sample of channel 1, then of channel 2, ...). Each
% channel line Ch<k>=<name>,<reference>,<resolution>,<unit> gives the
% channel's gain (the resolution, 1 when empty) and unit (microvolts when
% empty); a comma inside a name is written \1. File names are taken
% relative to the header's folder. Markers Mk<n>=<type>,<description>,
% <position>,<size>,<channel>[,<date>] become events; the first New Segment
% marker with a date gives the start time. A marker file that is missing
% gives no events.

  [folder, base] = fileparts(file);
  header = readIni(file, 'header');
  first = header.firstLine;
  if isempty(regexpi(first, '^Brain ?Vision (Core )?Data Exchange Header File', 'once'))
    error('recordingInfo:header', ...
          'BrainVision header "%s": the first line "%s" is not "Brain Vision Data Exchange Header File Version ..."', ...
          file, shorten(first));
  end

  % [Common Infos]: data file, its arrangement, channel count, sampling interval.
  dataName = requiredValue(header, file, 'Common Infos', 'DataFile');
  dataFormat = optionalValue(header, 'Common Infos', 'DataFormat', 'BINARY');
  if ~strcmpi(dataFormat, 'BINARY')
    error('recordingInfo:header', 'BrainVision header "%s": DataFormat "%s" is not supported (only BINARY)', ...
          file, shorten(dataFormat));
  end
  dataType = optionalValue(header, 'Common Infos', 'DataType', 'TIMEDOMAIN');
  if ~strcmpi(dataType, 'TIMEDOMAIN')
    error('recordingInfo:header', 'BrainVision header "%s": DataType "%s" is not supported (only TIMEDOMAIN)', ...
          file, shorten(dataType));
  end
  orientation = upper(optionalValue(header, 'Common Infos', 'DataOrientation', 'MULTIPLEXED'));
  if ~any(strcmp(orientation, {'MULTIPLEXED', 'VECTORIZED'}))
    error('recordingInfo:header', ...
          'BrainVision header "%s": DataOrientation "%s" is neither MULTIPLEXED nor VECTORIZED', ...
          file, shorten(orientation));
  end
  text = requiredValue(header, file, 'Common Infos', 'NumberOfChannels');
  [C, ok] = parseNumber(text);
  if ~ok || C < 1 || C ~= fix(C)
    error('recordingInfo:header', 'BrainVision header "%s": NumberOfChannels "%s" is not a whole number of at least 1', ...
          file, shorten(text));
  end
  text = requiredValue(header, file, 'Common Infos', 'SamplingInterval');
  [interval, ok] = parseNumber(text);
  if ~ok || interval <= 0
    error('recordingInfo:header', ...
          'BrainVision header "%s": SamplingInterval "%s" is not a number of microseconds above 0', ...
          file, shorten(text));
  end
  rate = 1e6 / interval;
  points = [];
  text = optionalValue(header, 'Common Infos', 'DataPoints', '');
  if ~isempty(text)
    [points, ok] = parseNumber(text);
    if ~ok || points < 0 || points ~= fix(points)
      error('recordingInfo:header', 'BrainVision header "%s": DataPoints "%s" is not a whole number of at least 0', ...
            file, shorten(text));
    end
  end

  % [Binary Infos]: sample type and byte order.
  text = requiredValue(header, file, 'Binary Infos', 'BinaryFormat');
  formats = {'INT_16', 'int16', 2; 'INT_32', 'int32', 4; 'IEEE_FLOAT_32', 'single', 4};
  row = find(strcmpi(text, formats(:, 1)), 1);
  if isempty(row)
    error('recordingInfo:header', ...
          'BrainVision header "%s": BinaryFormat "%s" is not supported (INT_16, INT_32 or IEEE_FLOAT_32)', ...
          file, shorten(text));
  end
  type = formats{row, 2};
  bps = formats{row, 3};
  text = optionalValue(header, 'Binary Infos', 'UseBigEndianOrder', 'NO');
  if strcmpi(text, 'YES')
    order = 'b';
  elseif strcmpi(text, 'NO')
    order = 'l';
  else
    error('recordingInfo:header', 'BrainVision header "%s": UseBigEndianOrder "%s" is neither YES nor NO', ...
          file, shorten(text));
  end

  [names, units, gain] = channelInfos(header, file, C);

  % The data file, named relative to the header's folder.
  dataFile = besideHeader(folder, dataName);
  d = dir(dataFile);
  if numel(d) ~= 1 || d.isdir
    error('recordingInfo:dataFile', 'BrainVision header "%s": DataFile "%s" (%s) does not exist', ...
          file, dataName, dataFile);
  end
  bytes = d.bytes;
  frameBytes = C * bps;
  if strcmp(orientation, 'MULTIPLEXED')
    % Whole frames only: a frame cut short at the end is not a sample.
    N = floor(bytes / frameBytes);
    if ~isempty(points) && points < N
      N = points;
    end
    layout = layoutElement(dataFile, type, order, frameBytes, N, C, ones(1, C), (0:C-1) * bps, ...
                           frameBytes * ones(1, C));
  else
    % Each channel is one block of N samples, so N comes from the size,
    % which must then be C whole blocks and agree with DataPoints.
    if mod(bytes, frameBytes) ~= 0
      error('recordingInfo:recordSize', ...
            'BrainVision header "%s": the VECTORIZED data file "%s" is %d bytes, not %d channels of whole %s samples', ...
            file, dataFile, bytes, C, type);
    end
    N = bytes / frameBytes;
    if ~isempty(points) && points ~= N
      error('recordingInfo:recordSize', ...
            'BrainVision header "%s": DataPoints is %d but the VECTORIZED data file "%s" holds %d samples per channel', ...
            file, points, dataFile, N);
    end
    layout = layoutElement(dataFile, type, order, C * N * bps, double(N > 0), C, N * ones(1, C), ...
                           (0:C-1) * N * bps, bps * ones(1, C));
  end

  % Markers: the file the header names, else <name>.vmrk beside it.
  markerName = optionalValue(header, 'Common Infos', 'MarkerFile', '');
  if isempty(markerName)
    markerFile = fullfile(folder, [base '.vmrk']);
  else
    markerFile = besideHeader(folder, markerName);
  end
  [events, startTime] = readMarkers(markerFile, rate);

  info = struct('file', dataFile, 'container', 'brainvision', 'channels', C, 'names', {names}, ...
                'units', {units}, 'sampleRate', rate, 'gain', gain, 'offset', zeros(1, C), ...
                'samples', N * ones(1, C), 'frames', N, 'duration', N / rate, 'startTime', startTime, ...
                'events', events, 'format', type, 'bytesPerSample', bps, 'bytes', bytes, 'layout', layout);
end

function layout = layoutElement(file, type, order, recordBytes, records, C, recordSamples, sampleOffset, stride)
  layout = struct('file', file, 'type', type, 'byteOrder', order, 'headerBytes', 0, ...
                  'recordBytes', recordBytes, 'records', records, 'channels', 1:C, ...
                  'recordSamples', recordSamples, 'sampleOffset', sampleOffset, 'sampleStride', stride);
end

function [names, units, gain] = channelInfos(header, file, C)
  % Ch<k>=<name>,<reference>,<resolution>,<unit> for k = 1..C; entries past
  % C are ignored. A header with fewer entries than C is refused before
  % anything of size C is made, so a wrong count costs nothing.
  [keys, values] = sectionEntries(header, 'Channel Infos');
  numbers = zeros(1, numel(keys));
  for k = 1:numel(keys)
    token = regexpi(keys{k}, '^Ch(\d+)$', 'tokens', 'once');
    if ~isempty(token)
      numbers(k) = str2double(token{1});
    end
  end
  missing = find(~ismember(1:min(C, numel(keys) + 1), numbers), 1);
  if ~isempty(missing)
    error('recordingInfo:meta', 'BrainVision header "%s": [Channel Infos] has no entry Ch%d (NumberOfChannels is %d)', ...
          file, missing, C);
  end
  microvolt = char([194 181 86]);
  names = cell(1, C);
  units = cell(1, C);
  gain = ones(1, C);
  for c = 1:C
    fields = regexp(values{find(numbers == c, 1)}, ',', 'split');
    name = unescape(fields{1});
    if isempty(name)
      name = sprintf('Ch%d', c);
    end
    names{c} = name;
    if numel(fields) >= 3 && ~isempty(strtrim(fields{3}))
      [gain(c), ok] = parseNumber(strtrim(fields{3}));
      if ~ok
        error('recordingInfo:header', 'BrainVision header "%s": the resolution "%s" of Ch%d is not a number', ...
              file, shorten(fields{3}), c);
      end
    end
    units{c} = microvolt;
    if numel(fields) >= 4 && ~isempty(strtrim(fields{4}))
      units{c} = unescape(fields{4});
    end
  end
end

function [events, startTime] = readMarkers(markerFile, rate)
  % Events from [Marker Infos]: onset (position - 1) / rate, since positions
  % count data points from 1. A marker of size 0 or 1 marks one data point,
  % an instant (stimulus, response and New Segment markers are written with
  % size 1), so its duration is 0; a marker of n >= 2 points spans them,
  % n / rate seconds. The text is the description, or the type when the
  % description is empty.
  events = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  startTime = [];
  d = dir(markerFile);
  if numel(d) ~= 1 || d.isdir
    return;
  end
  markers = readIni(markerFile, 'marker file');
  [keys, values] = sectionEntries(markers, 'Marker Infos');
  onset = zeros(numel(keys), 1);
  duration = zeros(numel(keys), 1);
  texts = cell(numel(keys), 1);
  kept = false(numel(keys), 1);
  for k = 1:numel(keys)
    if isempty(regexpi(keys{k}, '^Mk\d+$', 'once'))
      continue;
    end
    fields = regexp(values{k}, ',', 'split');
    if numel(fields) < 3
      error('recordingInfo:annotation', 'BrainVision marker file "%s": %s has no position', markerFile, keys{k});
    end
    [position, ok] = parseNumber(strtrim(fields{3}));
    if ~ok || position < 1 || position ~= fix(position)
      error('recordingInfo:annotation', ...
            'BrainVision marker file "%s": the position "%s" of %s is not a whole number of at least 1', ...
            markerFile, shorten(fields{3}), keys{k});
    end
    points = 1;
    if numel(fields) >= 4 && ~isempty(strtrim(fields{4}))
      [points, ok] = parseNumber(strtrim(fields{4}));
      if ~ok || points < 0 || points ~= fix(points)
        error('recordingInfo:annotation', ...
              'BrainVision marker file "%s": the size "%s" of %s is not a whole number of at least 0', ...
              markerFile, shorten(fields{4}), keys{k});
      end
    end
    type = unescape(fields{1});
    text = unescape(fields{2});
    if isempty(text)
      text = type;
    end
    onset(k) = (position - 1) / rate;
    if points > 1
      duration(k) = points / rate;
    end
    texts{k} = text;
    kept(k) = true;
    if isempty(startTime) && strcmpi(type, 'New Segment') && numel(fields) >= 6
      startTime = segmentDate(strtrim(fields{6}), onset(k));
    end
  end
  events = struct('onset', num2cell(onset(kept, 1)), 'duration', num2cell(duration(kept, 1)), 'text', texts(kept, 1));
end

function start = segmentDate(text, onset)
  % yyyymmddhhmmssuuuuuu, the time of the marker's data point; the
  % recording started ONSET seconds before it. A date of zeros or one out
  % of range says nothing.
  start = [];
  if isempty(regexp(text, '^\d{20}$', 'once'))
    return;
  end
  v = str2double({text(1:4), text(5:6), text(7:8), text(9:10), text(11:12), text(13:14), text(15:20)});
  if v(1) < 1 || v(2) < 1 || v(2) > 12 || v(3) < 1 || v(3) > 31 || v(4) > 23 || v(5) > 59 || v(6) > 60
    return;
  end
  % Seconds of the day less ONSET; whole days through the calendar (exact
  % for whole day numbers), the rest split into hours, minutes, seconds.
  seconds = v(4) * 3600 + v(5) * 60 + v(6) + v(7) / 1e6 - onset;
  days = floor(seconds / 86400);
  seconds = seconds - days * 86400;
  date = datevec(datenum(v(1), v(2), v(3)) + days);
  h = floor(seconds / 3600);
  m = floor((seconds - h * 3600) / 60);
  start = [date(1:3), h, m, round((seconds - h * 3600 - m * 60) * 1e6) / 1e6];
end

function path = besideHeader(folder, name)
  % A name is relative to the header's folder unless it is absolute.
  if ~isempty(regexp(name, '^([\\/]|[A-Za-z]:[\\/])', 'once'))
    path = name;
  else
    path = fullfile(folder, name);
  end
end

function text = unescape(text)
  % A comma inside a field is written \1; trailing spaces are dropped.
  text = deblank(strrep(text, '\1', ','));
end

function value = requiredValue(ini, file, section, key)
  [value, found] = lookup(ini, section, key);
  if ~found || isempty(value)
    error('recordingInfo:meta', 'BrainVision header "%s": [%s] has no %s', file, section, key);
  end
end

function value = optionalValue(ini, section, key, default)
  [value, found] = lookup(ini, section, key);
  if ~found || isempty(value)
    value = default;
  end
end

function [value, found] = lookup(ini, section, key)
  % The first KEY in SECTION (names compared without regard to case).
  [keys, values] = sectionEntries(ini, section);
  k = find(strcmpi(keys, key), 1);
  found = ~isempty(k);
  value = '';
  if found
    value = strtrim(values{k});
  end
end

function [keys, values] = sectionEntries(ini, section)
  keys = {};
  values = {};
  s = find(strcmpi(ini.sections, section), 1);
  if ~isempty(s)
    keys = ini.keys{s};
    values = ini.values{s};
  end
end

function ini = readIni(file, what)
  % The text's sections and their key=value lines, in order; text outside
  % key=value lines (comments, free text of a [Comment] section) is
  % skipped. Codepage=ANSI text, or any text that is not UTF-8, is taken as
  % Latin-1 and turned into UTF-8, so units read alike from either.
  fid = fopen(file, 'r');
  if fid < 0
    error('recordingInfo:file', 'BrainVision %s "%s" cannot be opened for reading', what, file);
  end
  closer = onCleanup(@() fclose(fid));
  bytes = fread(fid, Inf, 'uint8=>uint8')';
  if numel(bytes) >= 3 && isequal(bytes(1:3), uint8([239 187 191]))
    bytes = bytes(4:end);
  end
  if any(bytes > 127)
    % The codepage is looked for in an ASCII copy: text that is not UTF-8
    % cannot go through a regular expression as it is.
    ascii = bytes;
    ascii(ascii > 127) = '?';
    codepage = regexpi(char(ascii), '^\s*Codepage\s*=\s*(\S+)', 'tokens', 'once', 'lineanchors');
    if (~isempty(codepage) && strcmpi(codepage{1}, 'ANSI')) || ~isUtf8(bytes)
      bytes = latin1ToUtf8(bytes);
    end
  end
  lines = regexp(char(bytes), '\r\n|\n|\r', 'split');
  ini = struct('firstLine', '', 'sections', {{}}, 'keys', {{}}, 'values', {{}});
  current = 0;
  for k = 1:numel(lines)
    line = strtrim(lines{k});
    if isempty(line)
      continue;
    end
    if isempty(ini.firstLine) && current == 0 && line(1) ~= '['
      ini.firstLine = line;                      % the identification line
      continue;
    end
    if line(1) == ';'
      continue;
    end
    if line(1) == '['
      close = find(line == ']', 1);
      if isempty(close)
        close = numel(line) + 1;
      end
      ini.sections{end + 1} = strtrim(line(2:close - 1));
      ini.keys{end + 1} = {};
      ini.values{end + 1} = {};
      current = numel(ini.sections);
      continue;
    end
    eq = find(line == '=', 1);
    if current == 0 || isempty(eq)
      continue;
    end
    ini.keys{current}{end + 1} = strtrim(line(1:eq - 1));
    ini.values{current}{end + 1} = line(eq + 1:end);
  end
end

function ok = isUtf8(bytes)
  % Every byte above 127 belongs to a well-formed UTF-8 sequence.
  ok = true;
  n = numel(bytes);
  k = find(bytes > 127, 1);
  while ~isempty(k)
    b = double(bytes(k));
    if b >= 194 && b <= 223
      len = 2;
    elseif b >= 224 && b <= 239
      len = 3;
    elseif b >= 240 && b <= 244
      len = 4;
    else
      ok = false;
      return;
    end
    tail = bytes(k + 1:min(k + len - 1, n));
    if numel(tail) < len - 1 || any(tail < 128 | tail > 191)
      ok = false;
      return;
    end
    next = find(bytes(k + len:end) > 127, 1);
    k = k + len - 1 + next;
  end
end

function out = latin1ToUtf8(bytes)
  % Each byte above 127 becomes its two-byte UTF-8 sequence.
  high = bytes > 127;
  b = double(bytes);
  out = zeros(1, numel(bytes) + nnz(high));
  at = (1:numel(bytes)) + cumsum([0 high(1:end - 1)]);
  out(at) = b;
  out(at(high)) = 192 + floor(b(high) / 64);
  out(at(high) + 1) = 128 + mod(b(high), 64);
  out = uint8(out);
end

function [value, ok] = parseNumber(text)
  % A plain decimal number (no Inf, NaN, complex or hexadecimal forms).
  value = NaN;
  ok = ~isempty(regexp(text, '^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$', 'once'));
  if ok
    value = str2double(text);
    ok = isfinite(value);
  end
end

function text = shorten(text)
  % Header text quoted in a message, cut to a readable length.
  if numel(text) > 60
    text = [text(1:57) '...'];
  end
end
