function info = readProbeFolder(file)
% readProbeFolder  Describe the recording of a folder holding the JSON
% structure file structure.oebin. FILE is the folder or the structure file.
%
%   The structure file's field continuous lists the folder's streams of
%   samples, each with
%     folder_name   the stream's folder under <folder>/continuous/
%     sample_rate   samples per second of every channel
%     num_channels  channel count C
%     channels      C objects with channel_name, bit_volts (the channel's
%                   gain: volts, or units, per stored unit) and units
%   The stream's samples are <folder>/continuous/<folder_name>/continuous.dat,
%   C interleaved little endian int16 samples per frame, no header.
%   A folder with several streams is described by its first stream.

  if exist(file, 'dir')
    folder = file;
    structureFile = fullfile(folder, 'structure.oebin');
  else
    structureFile = file;
    folder = fileparts(file);
  end
  top = decodeStructure(structureFile);
  if ~isfield(top, 'continuous')
    error('recordingInfo:meta', 'structure file "%s" has no continuous', structureFile);
  end
  streams = top.continuous;
  if isempty(streams)
    error('recordingInfo:meta', 'structure file "%s": continuous lists no stream', structureFile);
  end
  if iscell(streams)
    stream = streams{1};
  elseif isstruct(streams)
    stream = streams(1);
  else
    stream = [];
  end
  if ~(isstruct(stream) && isscalar(stream))
    error('recordingInfo:header', 'structure file "%s": continuous is not a list of stream objects', structureFile);
  end
  for key = {'folder_name', 'sample_rate', 'num_channels', 'channels'}
    if ~isfield(stream, key{1})
      error('recordingInfo:meta', 'structure file "%s": the first continuous stream has no %s', structureFile, key{1});
    end
  end
  if ~isText(stream.folder_name)
    error('recordingInfo:header', 'structure file "%s": folder_name of the first continuous stream is not a string', structureFile);
  end
  rate = stream.sample_rate;
  if ~(isNumber(rate) && rate >= 0)
    error('recordingInfo:header', 'structure file "%s": sample_rate of stream "%s" is not a finite number of at least 0', ...
          structureFile, stream.folder_name);
  end
  rate = double(rate);
  C = stream.num_channels;
  if ~(isNumber(C) && C >= 1 && C == fix(C))
    error('recordingInfo:header', 'structure file "%s": num_channels of stream "%s" is not a whole number of at least 1', ...
          structureFile, stream.folder_name);
  end
  C = double(C);

  channels = stream.channels;
  if isempty(channels)
    channels = {};
  elseif isstruct(channels)
    channels = num2cell(channels(:)');          % objects with the same keys
  elseif ~iscell(channels)
    error('recordingInfo:header', 'structure file "%s": channels of stream "%s" is not a list of channel objects', ...
          structureFile, stream.folder_name);
  end
  if numel(channels) ~= C
    error('recordingInfo:meta', 'structure file "%s": stream "%s" lists %d channels but num_channels is %d', ...
          structureFile, stream.folder_name, numel(channels), C);
  end
  names = cell(1, C);
  units = cell(1, C);
  gain = zeros(1, C);
  for c = 1:C
    ch = channels{c};
    where = sprintf('structure file "%s": channel %d of stream "%s"', structureFile, c, stream.folder_name);
    if ~(isstruct(ch) && isscalar(ch))
      error('recordingInfo:header', '%s is not an object', where);
    end
    names{c} = textField(ch, 'channel_name', sprintf('%d', c), where);
    units{c} = textField(ch, 'units', '', where);
    if ~isfield(ch, 'bit_volts')
      error('recordingInfo:meta', '%s has no bit_volts', where);
    end
    if ~isNumber(ch.bit_volts)
      error('recordingInfo:header', '%s: bit_volts is not a finite number', where);
    end
    gain(c) = double(ch.bit_volts);
  end

  dataFile = fullfile(folder, 'continuous', stream.folder_name, 'continuous.dat');
  d = dir(dataFile);
  if numel(d) ~= 1 || d.isdir
    error('recordingInfo:dataFile', 'data file "%s" of stream "%s" in "%s" does not exist', ...
          dataFile, stream.folder_name, structureFile);
  end
  bytes = d.bytes;
  if mod(bytes, 2 * C) ~= 0
    error('recordingInfo:recordSize', '"%s" holds %d bytes, not a whole number of frames of %d int16 samples (num_channels in "%s")', ...
          dataFile, bytes, C, structureFile);
  end
  records = bytes / (2 * C);

  info = struct();
  info.file = dataFile;
  info.container = 'probeFolder';
  info.channels = C;
  info.names = names;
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
  info.startTime = [];
  info.events = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  info.format = 'int16';
  info.bytesPerSample = 2;
  info.bytes = bytes;
  layout = struct();
  layout.file = dataFile;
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

function top = decodeStructure(structureFile)
% The structure file's JSON object.
  fid = -1;
  if ~exist(structureFile, 'dir')
    fid = fopen(structureFile, 'r');
  end
  if fid < 0
    error('recordingInfo:file', 'structure file "%s" does not exist or cannot be opened', structureFile);
  end
  closer = onCleanup(@() fclose(fid));
  text = fread(fid, Inf, 'uint8=>char')';
  try
    top = jsondecode(text);
  catch err
    error('recordingInfo:header', 'structure file "%s" is not JSON: %s', structureFile, err.message);
  end
  if ~(isstruct(top) && isscalar(top))
    error('recordingInfo:header', 'structure file "%s" does not hold a JSON object', structureFile);
  end
end

function yes = isNumber(v)
  yes = isnumeric(v) && isscalar(v) && isreal(v) && isfinite(v);
end

function yes = isText(v)
  yes = ischar(v) && (isempty(v) || isrow(v));
end

function text = textField(ch, key, default, where)
% The string KEY of the channel object CH; DEFAULT when absent.
  if ~isfield(ch, key)
    text = default;
    return;
  end
  text = ch.(key);
  if ~isText(text)
    error('recordingInfo:header', '%s: %s is not a string', where, key);
  end
  text = deblank(text);
  if isempty(text)
    text = '';
  end
end
