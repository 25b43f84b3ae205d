function info = readProbeMeta(file)
% readProbeMeta  Describe an int16 interleaved recording X.bin from the text
% file X.meta beside it. FILE is either of the two; the other has the same
% name with the other extension.
%
%   The .meta file holds one key=value line per setting. The keys read:
%     nSavedChans           channel count C (required)
%     imSampRate            sample rate of a probe stream (niSampRate for an
%                           NI stream; neither: 0, unknown)
%     imAiRangeMax          Vmax, volts at the top of the converter's range
%                           (niAiRangeMax for an NI stream)
%     imMaxInt              the integer that Vmax maps to; 512 when absent
%                           (niMaxInt for an NI stream, 32768 when absent)
%     fileSizeBytes         the .bin file's size, checked against the file
%     fileCreateTime        yyyy-mm-ddThh:mm:ss, the start time
%     snsChanMap            (or ~snsChanMap) "(counts)(NAME;chan:order)..."
%                           entries naming the channels in file order; when
%                           absent or not one entry per channel the channels
%                           are named 1..C
%     imroTbl               (or ~imroTbl) "(type,n)(chan bank refid apgain
%                           lfgain apfilt)..." entries giving each probe
%                           channel's amplifier gain g
%   A value in volts is d * Vmax / maxInt / g. g is the entry's AP gain, or
%   its LF gain when the .bin file's name contains '.lf.'. A channel with no
%   entry in a probe's table (the sync word stored after the probe's
%   channels) is a word of digital lines: gain 1, unit ''. When the table
%   is absent or its entries are not of that six-number form, g is 1 for
%   every channel (an NI stream has no table). Without Vmax every channel
%   keeps its integer units: gain 1, unit ''.

  [metaFile, binFile] = pairedNames(file);
  [keys, values] = readKeyValues(metaFile);

  C = wholeValue(metaFile, keys, values, 'nSavedChans', true, 1, 65536);
  d = dir(binFile);
  if numel(d) ~= 1 || d.isdir
    error('recordingInfo:dataFile', 'data file "%s" named by "%s" does not exist', binFile, metaFile);
  end
  bytes = d.bytes;
  stated = wholeValue(metaFile, keys, values, 'fileSizeBytes', false, 0, Inf);
  if ~isempty(stated) && stated ~= bytes
    error('recordingInfo:recordSize', '"%s" gives fileSizeBytes %d but "%s" holds %d bytes', ...
          metaFile, stated, binFile, bytes);
  end
  if mod(bytes, 2 * C) ~= 0
    error('recordingInfo:recordSize', '"%s" holds %d bytes, not a whole number of frames of nSavedChans = %d int16 samples (%d bytes) as "%s" gives', ...
          binFile, bytes, C, 2 * C, metaFile);
  end
  records = bytes / (2 * C);

  % A probe stream's keys start with im, an NI stream's with ni.
  ni = isempty(lookUp(keys, values, {'imSampRate', 'imAiRangeMax', 'imMaxInt', 'imroTbl', '~imroTbl'})) && ...
       ~isempty(lookUp(keys, values, {'niSampRate', 'niAiRangeMax', 'niMaxInt'}));
  if ni
    prefix = 'ni';  maxDefault = 32768;
  else
    prefix = 'im';  maxDefault = 512;
  end
  rate = realValue(metaFile, keys, values, [prefix 'SampRate'], 0, false);
  if isempty(rate)
    rate = 0;
  end
  vmax = realValue(metaFile, keys, values, [prefix 'AiRangeMax'], 0, true);
  maxInt = realValue(metaFile, keys, values, [prefix 'MaxInt'], 0, true);
  if isempty(maxInt)
    maxInt = maxDefault;
  end

  gain = ones(1, C);
  units = repmat({''}, 1, C);
  if ~isempty(vmax)
    units(:) = {'V'};
    channelGain = ones(1, C);
    if ~ni
      [~, name] = fileparts(binFile);
      lf = ~isempty(strfind(lower([name '.']), '.lf.'));
      [channelGain, inTable] = probeGains(metaFile, keys, values, C, lf);
      units(~inTable) = {''};
    else
      inTable = true(1, C);
    end
    gain(inTable) = vmax / maxInt ./ channelGain(inTable);
  end

  info = struct();
  info.file = binFile;
  info.container = 'probeMeta';
  info.channels = C;
  info.names = channelNames(keys, values, C);
  info.units = units;
  info.sampleRate = rate;
  info.gain = gain;
  info.offset = zeros(1, C);
  info.samples = repmat(records, 1, C);
  info.frames = records;
  if rate > 0
    info.duration = records / rate;
  else
    info.duration = 0;
  end
  info.startTime = startTime(metaFile, keys, values);
  info.events = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  info.format = 'int16';
  info.bytesPerSample = 2;
  info.bytes = bytes;
  layout = struct();
  layout.file = binFile;
  layout.type = 'int16';
  layout.byteOrder = 'l';
  layout.headerBytes = 0;
  layout.recordBytes = 2 * C;
  layout.records = records;
  layout.channels = 1:C;
  layout.recordSamples = ones(1, C);
  layout.sampleOffset = 2 * (0:C - 1);
  layout.sampleStride = repmat(2 * C, 1, C);
  info.layout = layout;
end

function [metaFile, binFile] = pairedNames(file)
% The .meta and .bin names of the pair FILE belongs to (the other name in
% the case of FILE's extension).
  [folder, base, ext] = fileparts(file);
  switch lower(ext)
    case '.meta'
      other = '.bin';
    case '.bin'
      other = '.meta';
    otherwise
      error('recordingInfo:file', '"%s" is neither a .bin nor a .meta file', file);
  end
  if strcmp(ext, upper(ext))
    other = upper(other);
  end
  otherFile = fullfile(folder, [base other]);
  if strcmpi(ext, '.meta')
    metaFile = file;  binFile = otherFile;
  else
    metaFile = otherFile;  binFile = file;
  end
end

function [keys, values] = readKeyValues(metaFile)
% The key=value lines of the meta file, keys and values trimmed; lines
% without '=' are skipped.
  fid = -1;
  if ~exist(metaFile, 'dir')
    fid = fopen(metaFile, 'r');
  end
  if fid < 0
    error('recordingInfo:file', 'meta file "%s" does not exist or cannot be opened', metaFile);
  end
  closer = onCleanup(@() fclose(fid));
  text = fread(fid, Inf, 'uint8=>char')';
  % The runs of characters between line breaks (by position, not by
  % regular expression: the text need not be valid UTF-8).
  edges = diff([true, text == char(10) | text == char(13), true]);
  starts = find(edges == -1);
  ends = find(edges == 1) - 1;
  keys = cell(1, numel(starts));
  values = cell(1, numel(starts));
  n = 0;
  for k = 1:numel(starts)
    line = text(starts(k):ends(k));
    at = find(line == '=', 1);
    if ~isempty(at)
      n = n + 1;
      keys{n} = strtrim(line(1:at - 1));
      values{n} = strtrim(line(at + 1:end));
    end
  end
  keys = keys(1:n);
  values = values(1:n);
end

function value = lookUp(keys, values, names)
% The value of the first of NAMES the file has ([] when none; the first
% line of a key that appears twice).
  value = [];
  for k = 1:numel(names)
    at = find(strcmp(keys, names{k}), 1);
    if ~isempty(at)
      value = values{at};
      return;
    end
  end
end

function v = wholeValue(metaFile, keys, values, key, required, low, high)
% KEY's value as a whole number in [LOW, HIGH]; [] when absent and not
% REQUIRED.
  text = lookUp(keys, values, {key});
  if isempty(text) && ~any(strcmp(keys, key))
    if required
      error('recordingInfo:meta', 'meta file "%s" has no %s', metaFile, key);
    end
    v = [];
    return;
  end
  v = str2double(text);
  if ~(isreal(v) && isfinite(v) && v == fix(v) && v >= low && v <= high)
    error('recordingInfo:header', 'meta file "%s": %s "%s" is not a whole number from %d to %g', ...
          metaFile, key, text, low, high);
  end
end

function v = realValue(metaFile, keys, values, key, low, strict)
% KEY's value as a finite number above LOW (STRICT) or from LOW; [] when
% absent.
  v = [];
  if ~any(strcmp(keys, key))
    return;
  end
  text = lookUp(keys, values, {key});
  v = str2double(text);
  if ~(isreal(v) && isfinite(v) && (v > low || (~strict && v == low)))
    if strict
      relation = 'above';
    else
      relation = 'of at least';
    end
    error('recordingInfo:header', 'meta file "%s": %s "%s" is not a finite number %s %g', ...
          metaFile, key, text, relation, low);
  end
end

function [g, inTable] = probeGains(metaFile, keys, values, C, lf)
% Each channel's amplifier gain from the probe's readout table: the entry
% whose channel number (from 0) is the file channel's number. INTABLE is
% false for the channels without an entry. A table that is absent or not
% of six-number entries gives gain 1 to every channel.
  g = ones(1, C);
  inTable = true(1, C);
  text = lookUp(keys, values, {'~imroTbl', 'imroTbl'});
  if isempty(text)
    return;
  end
  groups = regexp(ascii(text), '\(([^()]*)\)', 'tokens');
  groups = [groups{:}];
  if ~isempty(groups) && any(groups{1} == ',')
    groups = groups(2:end);                  % the (type,count) header
  end
  if isempty(groups)
    return;
  end
  entries = zeros(numel(groups), 6);
  for k = 1:numel(groups)
    [numbers, count, message] = sscanf(groups{k}, '%f');
    if count ~= 6 || ~isempty(message) || ~all(isfinite(numbers))
      return;
    end
    entries(k, :) = numbers';
  end
  chans = entries(:, 1)';
  if any(chans < 0 | chans ~= fix(chans))
    return;
  end
  column = 4 + lf;                            % AP gain, or the LF gain after it
  [inTable, at] = ismember(0:C - 1, chans);
  g(inTable) = entries(at(inTable), column)';
  bad = find(inTable & ~(g > 0), 1);
  if ~isempty(bad)
    kinds = {'AP', 'LF'};
    error('recordingInfo:header', 'meta file "%s": imroTbl entry of channel %d gives %s gain %g', ...
          metaFile, bad - 1, kinds{column - 3}, g(bad));
  end
end

function names = channelNames(keys, values, C)
% The NAME of each (NAME;chan:order) entry of the channel map, in file
% order, when there is one entry per channel; else '1' .. 'C'.
  text = lookUp(keys, values, {'~snsChanMap', 'snsChanMap'});
  names = {};
  if ~isempty(text)
    extents = regexp(ascii(text), '\(([^();]*);[^()]*\)', 'tokenExtents');
    names = cellfun(@(e) deblank(text(e(1):e(2))), extents, 'UniformOutput', false);
  end
  if numel(names) ~= C
    names = arrayfun(@(c) sprintf('%d', c), 1:C, 'UniformOutput', false);
  end
end

function t = startTime(metaFile, keys, values)
% fileCreateTime yyyy-mm-ddThh:mm:ss as [Y M D h m s]; [] when absent.
  t = [];
  if ~any(strcmp(keys, 'fileCreateTime'))
    return;
  end
  text = lookUp(keys, values, {'fileCreateTime'});
  parts = regexp(ascii(text), '^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2}(?:\.\d+)?)$', 'tokens', 'once');
  if ~isempty(parts)
    t = reshape(str2double(parts(1:6)), 1, 6);
  end
  if isempty(parts) || t(2) < 1 || t(2) > 12 || t(3) < 1 || t(3) > 31 || t(4) > 23 || t(5) > 59 || t(6) >= 61
    error('recordingInfo:header', 'meta file "%s": fileCreateTime "%s" is not a time yyyy-mm-ddThh:mm:ss', ...
          metaFile, text);
  end
end

function masked = ascii(text)
% TEXT with every character above 127 replaced by DEL (127), one for one,
% so that regular expressions match the same positions whether or not the
% text is valid UTF-8.
  masked = text;
  masked(double(text) > 127) = char(127);
end
