function info = recordingInfo(file, varargin)
% recordingInfo  Describe a recording file before reading it: channels, names, units, rates, scaling, events.
%
%   INFO = recordingInfo(FILE)
%   INFO = recordingInfo(FILE, 'SampleRate', FS, 'Scale', G, 'Offset', O, 'Names', N, 'Units', U)
%   INFO = recordingInfo(RAWFILE, 'ChannelCount', C, 'Format', FMT, 'HeaderBytes', H, 'ByteOrder', BO, 'Frames', F)
%
%   Opens the recordings of the field directly; the reader is picked from
%   the file's content and extension:
%     EDF, EDF+ (.edf) and BDF, BDF+ (.bdf)   16- and 24-bit records; each
%         signal's own rate; annotation signals become events
%     BrainVision (.vhdr, with its .vmrk and data file)   multiplexed or
%         vectorized, int16, int32 or float32, either byte order; markers
%         become events
%     WFDB records (.hea, naming one or more signal files)   formats 16,
%         212, 61, 24 and 32; an .atr annotation file beside it becomes events
%     probe binaries: an int16 .bin beside its .meta key=value file (give
%         either), or a folder holding structure.oebin (give the folder or
%         the .oebin) with each stream's continuous.dat
%     raw   frames of C interleaved samples ('int16', 'int32', 'single'
%         or 'double'), after HeaderBytes bytes, described by the options
%         and, for those not given, by a JSON sidecar FILE.json, else FILE
%         with its extension replaced by .json (rec.raw.json wins over
%         rec.json), and by a BIDS channel table (<prefix>_channels.tsv
%         beside <prefix>_eeg.<ext>: name, units, sampling_frequency)
%   Sidecar keys are matched without regard to case: channels (the count),
%   format, scale, offset, sampleRate (or SamplingFrequency), frames,
%   names, units, events ([{"onset": s, "duration": s, "text": "..."}]),
%   headerBytes, byteOrder, startTime; a key it does not know is named in
%   a warning (recordingInfo:sidecarKeys). Option names are matched
%   without regard to case too.
%
%   Every channel's values are d*gain + offset (the product rounded, then
%   the sum; no sum where the offset is 0) of its stored numbers d: the
%   readers take gain and offset from the file (EDF: (pmax-pmin)/(dmax-dmin)
%   and pmin - gain*dmin; BrainVision: the resolution; WFDB: 1/adcgain and
%   -baseline*gain; probe files: volts per unit), or from Scale and Offset.
%
%   Options (any format; they win over what the file says):
%     SampleRate  samples per second: a scalar, or one per channel (0: unknown)
%     Scale       gain: a scalar or one factor per channel (raw default 1)
%     Offset      a scalar or one per channel (raw default 0)
%     Names       1-by-C cell array of channel names (raw default '1', '2', ...)
%     Units       1-by-C cell array of units (raw default '')
%   Options of raw files only:
%     ChannelCount  channels C per frame, a whole number of at least 1
%     Format        'int16' (default), 'int32', 'single' or 'double'
%     HeaderBytes   bytes before the first frame (default 0)
%     ByteOrder     'little' (default) or 'big'
%     Frames        frames the recording should hold (default: whatever the
%                   file holds); a file of another size is refused, so a
%                   copy cut short at a frame boundary is caught too
%
%   Output INFO (one description for every format; recordingRead,
%   recordingStream, recordingOverview and streamScope take it):
%     file         the data file
%     container    'raw', 'edf', 'bdf', 'brainvision', 'wfdb', 'probeMeta' or 'probeFolder'
%     channels     channel count C (every signal but annotation signals, in the file's order)
%     names, units 1-by-C cell arrays of text, trailing spaces removed
%     sampleRate   a scalar, or a 1-by-C row when the channels' rates differ
%     gain, offset 1-by-C rows
%     samples      1-by-C samples each channel holds
%     frames       samples of the channel that holds most
%     duration     seconds (0 when the rate is unknown)
%     startTime    [Y M D h m s] when the file has one, else []
%     events       struct array with onset and duration (seconds from the
%                  start) and text
%     format, bytesPerSample, bytes   the stored sample type of the
%                  (first) data file, its bytes per sample, its size
%     layout       where each channel's samples lie: one element per data
%                  file (file, type, byteOrder, headerBytes, recordBytes,
%                  records, channels, recordSamples, sampleOffset,
%                  sampleStride)
%   The file is opened once to check that it can be read.
%
%   Example:
%     info = recordingInfo('sleep.edf');
%     info.names{1}, info.units{1}, info.sampleRate
%     x = recordingRead(info, 'Start', 60, 'Span', 10, 'Channels', {'Fp1', 'Fp2'});
%     raw = recordingInfo('session.raw', 'ChannelCount', 64, 'Format', 'int16', ...
%                         'Scale', 0.195, 'SampleRate', 30000);
%     % or with session.json beside it:
%     %   {"channels": 64, "format": "int16", "scale": 0.195, "sampleRate": 30000}
%
%   Errors (each message names the file, and the field where one is at fault):
%     recordingInfo:inputCount     no file given, or options not in name/value pairs
%     recordingInfo:option         unknown option, or a raw file's option for another format
%     recordingInfo:file           the file does not exist, is a folder with no
%                                  recording, or cannot be opened for reading
%     recordingInfo:sidecar        a sidecar or channel table that cannot be read
%     recordingInfo:channelCount   a raw file's channel count missing or not a whole number >= 1
%     recordingInfo:format         a raw format other than int16, int32, single or double
%     recordingInfo:headerBytes    HeaderBytes not a whole number >= 0
%     recordingInfo:byteOrder      ByteOrder not 'little' or 'big'
%     recordingInfo:frames         Frames not a whole number >= 0
%     recordingInfo:truncated      a raw file's size not a whole number of frames,
%                                  or not the size Frames asks for (the message
%                                  says how many bytes were expected)
%     recordingInfo:scale, :offset, :sampleRate, :names, :units, :events
%                                  a value (given or read) of the wrong kind or count
%     recordingInfo:header         a header field that does not parse
%     recordingInfo:digitalRange   an EDF/BDF signal whose digital minimum equals its maximum
%     recordingInfo:recordSize     the data's size does not match the header
%     recordingInfo:annotation     an annotation signal that breaks the TAL rules
%     recordingInfo:discontinuous  an EDF+D file whose records leave gaps
%     recordingInfo:dataFile       a data file the header names is missing
%     recordingInfo:meta           a required key missing from a metadata file
%
%   See also recordingRead, recordingStream, recordingOverview, streamScope.

  if nargin < 1
    error('recordingInfo:inputCount', 'needs a file name and name/value pairs');
  end
  for k = 1:2:numel(varargin)
    if ischar(varargin{k}) && strcmpi(varargin{k}, 'Channels')
      error('recordingInfo:option', ...
            'Channels selects channels (recordingRead, recordingOverview, streamScope); a raw file''s channel count is ChannelCount');
    end
  end
  opt = toolboxOptions('recordingInfo', ...
                       struct('channelCount', [], 'format', 'int16', 'scale', 1, 'offset', 0, 'sampleRate', 0, ...
                              'frames', [], 'headerBytes', 0, 'byteOrder', 'little', 'names', {{}}, ...
                              'units', {{}}, 'events', [], 'startTime', []), varargin);
  opt.from = struct();
  if ~ischar(file) || isempty(file) || size(file, 1) ~= 1
    error('recordingInfo:file', 'file name must be a non-empty character row');
  end
  reader = pickReader(file);
  if strcmp(reader, 'readRaw')
    info = readRaw(file, opt);
  else
    rawOnly = {'channelCount', 'format', 'headerBytes', 'byteOrder', 'frames', 'events', 'startTime'};
    given = rawOnly(isfield(opt.given, rawOnly));
    if ~isempty(given)
      error('recordingInfo:option', 'option %s describes a raw file; "%s" is read by its own header', given{1}, file);
    end
    info = feval(reader, file);
    overrides = {'sampleRate', 'scale', 'offset', 'names', 'units'};
    fields = {'sampleRate', 'gain', 'offset', 'names', 'units'};
    for k = 1:numel(overrides)
      if isfield(opt.given, overrides{k})
        info.(fields{k}) = opt.(overrides{k});
        opt.from.(overrides{k}) = 'the options';
      end
    end
  end
  info = checkedDescription(info, opt.from);
  fid = fopen(info.file, 'r');
  if fid < 0
    error('recordingInfo:file', 'recording "%s" (%d bytes) cannot be opened for reading', info.file, info.bytes);
  end
  fclose(fid);
end

function reader = pickReader(file)
  % From the extension, then from the first bytes; anything else is raw.
  if exist(file, 'dir') == 7
    if exist(fullfile(file, 'structure.oebin'), 'file') == 2
      reader = 'readProbeFolder';
      return;
    end
    error('recordingInfo:file', '"%s" is a folder with no structure.oebin: give the recording''s file', file);
  end
  d = dir(file);
  if numel(d) ~= 1
    error('recordingInfo:file', 'recording "%s" does not exist', file);
  end
  [folder, base, ext] = fileparts(file);
  switch lower(ext)
    case {'.edf', '.bdf'}
      reader = 'readEdf';
      return;
    case '.vhdr'
      reader = 'readBrainVision';
      return;
    case '.hea'
      reader = 'readWfdb';
      return;
    case '.meta'
      reader = 'readProbeMeta';
      return;
    case '.oebin'
      reader = 'readProbeFolder';
      return;
    case '.bin'
      if exist(fullfile(folder, [base '.meta']), 'file') == 2
        reader = 'readProbeMeta';
        return;
      end
  end
  reader = 'readRaw';
  fid = fopen(file, 'r');
  if fid < 0
    return;   % refused below, with the file's size
  end
  head = fread(fid, [1 64], 'uint8=>char');
  fclose(fid);
  if numel(head) >= 8 && (strcmp(head(1:8), '0       ') || strcmp(head(1:8), [char(255) 'BIOSEMI']))
    reader = 'readEdf';
  elseif any(strncmp(withoutMark(head), {'Brain Vision Data Exchange', 'BrainVision Data Exchange'}, 25))
    reader = 'readBrainVision';
  end
end

function text = withoutMark(text)
  % The UTF-8 byte order mark some editors put first.
  if numel(text) >= 3 && all(double(text(1:3)) == [239 187 191])
    text = text(4:end);
  end
end

function info = checkedDescription(info, from)
  % The values a reader or the options gave, checked and in their one
  % shape: rows of C, a scalar rate where every channel shares it, names
  % and units without trailing spaces, events as a column struct array.
  C = info.channels;
  file = info.file;
  where = @(name) sourceOf(from, name, file);
  g = info.gain;
  if ~(isnumeric(g) && isreal(g) && all(isfinite(g(:))) && (isscalar(g) || (isvector(g) && numel(g) == C)))
    error('recordingInfo:scale', 'scale from %s must be a finite real scalar or %d factors (a row or a column), got %s', ...
          where('scale'), C, mat2str(size(g)));
  end
  info.gain = double(g(:).') .* ones(1, C);
  o = info.offset;
  if ~(isnumeric(o) && isreal(o) && all(isfinite(o(:))) && (isscalar(o) || (isvector(o) && numel(o) == C)))
    error('recordingInfo:offset', 'offset from %s must be a finite real scalar or %d values, got %s', ...
          where('offset'), C, mat2str(size(o)));
  end
  info.offset = double(o(:).') .* ones(1, C);
  fs = info.sampleRate;
  if ~(isnumeric(fs) && isreal(fs) && all(isfinite(fs(:))) && all(fs(:) >= 0) && ...
       (isscalar(fs) || (isvector(fs) && numel(fs) == C)))
    error('recordingInfo:sampleRate', 'sample rate from %s must be finite and at least 0: one, or %d (one per channel)', ...
          where('sampleRate'), C);
  end
  fs = double(fs(:).');
  if ~isscalar(fs) && all(fs == fs(1))
    fs = fs(1);
  end
  info.sampleRate = fs;
  info.names = textRow(info.names, C, 'names', where('names'));
  info.units = textRow(info.units, C, 'units', where('units'));
  rates = fs .* ones(1, C);
  if all(rates > 0)
    info.duration = max(info.samples ./ rates);
  else
    info.duration = 0;
  end
  info.events = checkedEvents(info.events, where('events'));
  t = info.startTime;
  if ~(isempty(t) || (isnumeric(t) && numel(t) == 6 && all(isfinite(t(:)))))
    if ischar(t)
      try
        t = datevec(t, 'yyyy-mm-ddTHH:MM:SS');
      catch
        t = NaN;
      end
    end
    if ~(isnumeric(t) && numel(t) == 6)
      error('recordingInfo:startTime', 'start time from %s must be [Y M D h m s] or yyyy-mm-ddTHH:MM:SS', ...
            where('startTime'));
    end
  end
  if isempty(t)
    info.startTime = [];
  else
    info.startTime = double(t(:).');
  end
end

function text = sourceOf(from, name, file)
  if isfield(from, name)
    text = from.(name);
  else
    text = sprintf('"%s"', file);
  end
end

function list = textRow(list, C, name, where)
  if ischar(list) && C == 1
    list = {list};
  end
  if ~(iscell(list) && numel(list) == C && all(cellfun(@(s) ischar(s) && size(s, 1) <= 1, list(:))))
    error(['recordingInfo:' name], '%s from %s must be %d texts (a cell array of character rows)', name, where, C);
  end
  % Trailing blanks cut by hand: regexprep refuses text that is not UTF-8.
  list = cellfun(@trimRight, reshape(list, 1, []), 'UniformOutput', false);
end

function s = trimRight(s)
  last = find(~isspace(s), 1, 'last');
  if isempty(last)
    s = '';
  else
    s = reshape(s(1:last), 1, []);
  end
end

function events = checkedEvents(events, where)
  empty = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  if isempty(events)
    events = empty;
    return;
  end
  if iscell(events)   % a JSON array of objects with different keys
    try
      events = [events{:}];
    catch
      events = [];
    end
  end
  if ~(isstruct(events) && all(isfield(events, {'onset', 'text'})))
    error('recordingInfo:events', 'events from %s must be objects with onset, duration (optional) and text', where);
  end
  out = empty;
  for k = 1:numel(events)
    e = events(k);
    duration = 0;
    if isfield(e, 'duration') && ~isempty(e.duration)
      duration = e.duration;
    end
    if ~(isnumeric(e.onset) && isscalar(e.onset) && isfinite(e.onset) && isnumeric(duration) && ...
         isscalar(duration) && isfinite(duration) && duration >= 0 && ischar(e.text))
      error('recordingInfo:events', 'event %d from %s needs a finite onset, a duration >= 0 and a text', k, where);
    end
    out(k, 1) = struct('onset', double(e.onset), 'duration', double(duration), 'text', reshape(e.text, 1, []));
  end
  events = out;
end

%!shared file, cleanup
%! file = [tempname() '.raw'];
%! fid = fopen(file, 'w'); fwrite(fid, int16(1:12), 'int16'); fclose(fid);
%! cleanup = onCleanup(@() delete(file));
%!test
%! info = recordingInfo(file, 'ChannelCount', 3, 'Scale', 0.5);
%! assert([info.channels info.frames info.bytes info.bytesPerSample], [3 4 24 2]);
%! assert([info.gain info.offset info.samples], [0.5 0.5 0.5 0 0 0 4 4 4]);
%! assert({info.format, info.container, info.names, info.units}, {'int16', 'raw', {'1', '2', '3'}, {'', '', ''}});
%! assert(size(info.events), [0 1]);
%!test
%! % A per-channel scale and offset are C values as a row or a column.
%! for v = {[1 0.5 2], [1; 0.5; 2]}
%!   info = recordingInfo(file, 'ChannelCount', 3, 'Scale', v{1}, 'Offset', v{1});
%!   assert([info.gain; info.offset], [1 0.5 2; 1 0.5 2]);
%! end
%!test
%! % FILE.json, options given win over it.
%! json = [file '.json'];
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 4, "format": "int16", "sampleRate": 1000}'); fclose(fid);
%! removeJson = onCleanup(@() delete(json));
%! info = recordingInfo(file);
%! assert([info.channels info.frames info.sampleRate info.duration], [4 3 1000 0.003]);
%! info = recordingInfo(file, 'ChannelCount', 2);
%! assert([info.channels info.frames info.sampleRate], [2 6 1000]);
%!test
%! % A header of its own, big-endian int16: 6 bytes skipped, then frames of
%! % 2 channels; 258 stored big endian is bytes 01 02.
%! raw = [tempname() '.dat'];
%! removeRaw = onCleanup(@() delete(raw));
%! fid = fopen(raw, 'w'); fwrite(fid, 'HEADER'); fwrite(fid, int16([258 -2 3 4]), 'int16', 0, 'ieee-be'); fclose(fid);
%! info = recordingInfo(raw, 'ChannelCount', 2, 'HeaderBytes', 6, 'ByteOrder', 'big', 'Offset', [0 100]);
%! assert(info.frames, 2);
%! assert(recordingRead(info, 1, 2), [258 98; 3 104]);
%! assert(recordingRead(info, 1, 2, [2 1]), [98 258; 104 3]);
%!error id=recordingInfo:truncated recordingInfo(file, 'ChannelCount', 5)
%!error <expected 20 or 30 bytes> recordingInfo(file, 'ChannelCount', 5)
%!error <is 24 bytes, expected 30 bytes> recordingInfo(file, 'ChannelCount', 3, 'Frames', 5)
%!error <is 24 bytes, expected 18 bytes> recordingInfo(file, 'ChannelCount', 3, 'Frames', 3)
%!error <expected 20 or 26 bytes> recordingInfo(file, 'ChannelCount', 3, 'HeaderBytes', 2)
%!error id=recordingInfo:frames recordingInfo(file, 'ChannelCount', 3, 'Frames', 1.5)
%!assert(recordingInfo(file, 'ChannelCount', 3, 'Frames', 4).frames, 4)
%!error id=recordingInfo:channelCount recordingInfo(file)
%!error id=recordingInfo:channelCount recordingInfo(file, 'ChannelCount', 2.5)
%!error <channel count is ChannelCount> recordingInfo(file, 'Channels', 3)
%!error id=recordingInfo:format recordingInfo(file, 'ChannelCount', 3, 'Format', 'int8')
%!error id=recordingInfo:byteOrder recordingInfo(file, 'ChannelCount', 3, 'ByteOrder', 'middle')
%!error <3 factors \(a row or a column\), got \[1 2\]> recordingInfo(file, 'ChannelCount', 3, 'Scale', [1 2])
%!error id=recordingInfo:scale recordingInfo(file, 'ChannelCount', 3, 'Scale', ones(3))
%!error id=recordingInfo:offset recordingInfo(file, 'ChannelCount', 3, 'Offset', [1 NaN 2])
%!error id=recordingInfo:names recordingInfo(file, 'ChannelCount', 3, 'Names', {'a', 'b'})
%!error id=recordingInfo:option recordingInfo(file, 'Chanels', 3)
%!error id=recordingInfo:inputCount recordingInfo(file, 'ChannelCount')
%!error id=recordingInfo:file recordingInfo([file '.missing'], 'ChannelCount', 3)
%!error <is a folder> recordingInfo(tempdir())
%!error id=recordingInfo:inputCount recordingInfo()

%!shared folder, raw, json, cleanup
%! % rec.json beside rec.raw: 3 channels of single, 4 frames, a scale per
%! % channel (a JSON array, which decodes to a column).
%! folder = tempname(); mkdir(folder);
%! raw = fullfile(folder, 'rec.raw'); json = fullfile(folder, 'rec.json');
%! cleanup = onCleanup(@() cellfun(@feval, {@delete, @rmdir}, {fullfile(folder, '*'), folder}));
%! fid = fopen(raw, 'w'); fwrite(fid, single(1:12), 'single'); fclose(fid);
%! fid = fopen(json, 'w');
%! fputs(fid, '{"channels": 3, "format": "single", "scale": [1, 0.5, 2], "sampleRate": 250, "frames": 4}');
%! fclose(fid);
%!test
%! info = recordingInfo(raw);
%! assert(info.format, 'single');
%! assert([info.channels info.bytesPerSample info.frames info.bytes info.sampleRate], [3 4 4 48 250]);
%! assert(info.gain, [1 0.5 2]);
%! assert(recordingRead(info, 2, 2), [4 2.5 12; 7 4 18]);
%!test
%! % Options win over the sidecar, each on its own.
%! info = recordingInfo(raw, 'Scale', 3, 'SampleRate', 0);
%! assert([info.gain info.sampleRate info.frames], [3 3 3 0 4]);
%! info = recordingInfo(raw, 'Format', 'double', 'ChannelCount', 2, 'Frames', 3, 'Scale', 1);
%! assert([info.channels info.bytesPerSample info.frames], [2 8 3]);
%!test
%! % The sidecar's frames are checked against the file's size.
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3, "format": "single", "frames": 5}'); fclose(fid);
%! try
%!   recordingInfo(raw);
%!   error('the sidecar''s frames were not checked');
%! catch err
%!   assert(err.identifier, 'recordingInfo:truncated');
%!   assert(err.message, sprintf('recording "%s" is 48 bytes, expected 60 bytes (5 frames of 3 channels of single)', raw));
%! end
%! assert(recordingInfo(raw, 'Frames', 4).frames, 4);
%!test
%! % Keys in any case, offset, names, units and events; an unknown key is
%! % named in a warning; values are d*gain + offset: 5*0.5 + 10 = 12.5.
%! fid = fopen(json, 'w');
%! fputs(fid, ['{"Channels": 3, "FORMAT": "single", "Scale": [1, 0.5, 2], "Offset": [0, 10, -1], ' ...
%!             '"SamplingFrequency": 1000, "Names": ["Fp1", "Fp2 ", "ECG"], "units": ["uV", "uV", "mV"], ' ...
%!             '"events": [{"onset": 0.002, "duration": 0.001, "text": "stim"}], "Operator": "X", "Site": 3}']);
%! fclose(fid);
%! lastwarn('');
%! info = recordingInfo(raw);
%! [message, id] = lastwarn();
%! assert(id, 'recordingInfo:sidecarKeys');
%! assert(~isempty(strfind(message, 'Operator, Site')) && ~isempty(strfind(message, json)), message);
%! assert([info.sampleRate info.offset], [1000 0 10 -1]);
%! assert({info.names, info.units}, {{'Fp1', 'Fp2', 'ECG'}, {'uV', 'uV', 'mV'}});
%! assert([info.events.onset info.events.duration], [0.002 0.001]);
%! assert(info.events.text, 'stim');
%! assert(recordingRead(info, 2, 1), [4 12.5 11]);
%!test
%! % rec.raw.json describes rec.raw before rec.json does.
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3, "format": "single"}'); fclose(fid);
%! own = [raw '.json'];
%! removeOwn = onCleanup(@() delete(own));
%! fid = fopen(own, 'w'); fputs(fid, '{"channels": 2, "format": "single"}'); fclose(fid);
%! assert(recordingInfo(raw).channels, 2);
%!test
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3, "scale": [1, 2]}'); fclose(fid);
%! try, recordingInfo(raw); error('no error'); catch err, assert(err.identifier, 'recordingInfo:scale'); end
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3,'); fclose(fid);
%! try, recordingInfo(raw); error('no error'); catch err, assert(err.identifier, 'recordingInfo:sidecar'); end

%!test
%! % A BIDS pair: sub-01_task-rest_eeg.json and sub-01_task-rest_channels.tsv.
%! folder = tempname(); mkdir(folder);
%! cleanup = onCleanup(@() cellfun(@feval, {@delete, @rmdir}, {fullfile(folder, '*'), folder}));
%! raw = fullfile(folder, 'sub-01_task-rest_eeg.dat');
%! fid = fopen(raw, 'w'); fwrite(fid, int16(1:6), 'int16'); fclose(fid);
%! fid = fopen(fullfile(folder, 'sub-01_task-rest_eeg.json'), 'w');
%! fputs(fid, '{"SamplingFrequency": 512, "Scale": 0.25}'); fclose(fid);
%! fid = fopen(fullfile(folder, 'sub-01_task-rest_channels.tsv'), 'w');
%! fprintf(fid, 'name\ttype\tunits\nCz\tEEG\tuV\nEOG\tEOG\tmV\n'); fclose(fid);
%! info = recordingInfo(raw);
%! assert([info.channels info.frames info.sampleRate], [2 3 512]);
%! assert({info.names, info.units}, {{'Cz', 'EOG'}, {'uV', 'mV'}});
%! assert(recordingRead(info, 3, 1), [1.25 1.5]);
