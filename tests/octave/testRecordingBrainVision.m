function tests = testRecordingBrainVision()
% readBrainVision: a text header (.vhdr), the binary data file it names and
% the marker file (.vmrk). Fixtures written byte by byte, values worked out
% by hand and read back through the layout as recordingRead would, markers
% as events, rejections, and headers mutated at random that must give a
% description or a recordingInfo error, nothing else; and the same file
% through recordingInfo and recordingRead.
  toolboxRoot(fileparts(fileparts(fileparts(mfilename('fullpath')))));
  tests = {@bothOrientationsOfEverySampleType, @bigEndianSamples, @channelNamesUnitsAndResolutions, ...
           @markersBecomeEvents, @rejections, @mutatedHeadersGiveADescriptionOrARecordingInfoError, ...
           @recordingInfoAndRecordingReadThroughTheReader};
end

function root = toolboxRoot(set)
% The project folder, set once by the main function.
  persistent saved;
  if nargin > 0
    saved = set;
  end
  root = saved;
end

% ---------------------------------------------------------------- fixtures

function [read, work, cleanup] = scratch()
% The reader from a scratch copy on the path (a private function cannot be
% called from a test) and an empty work folder; CLEANUP takes both away,
% also when the test fails.
  root = toolboxRoot();
  addpath(fullfile(root, 'toolbox'));
  work = tempname();
  copies = fullfile(work, 'reader');
  mkdir(copies);
  mkdir(fullfile(work, 'data'));
  copyfile(fullfile(root, 'toolbox', 'private', 'readBrainVision.m'), copies);
  addpath(copies);
  cleanup = onCleanup(@() removeScratch(copies, work));
  read = str2func('readBrainVision');
  work = fullfile(work, 'data');
end

function removeScratch(copies, work)
  rmpath(copies);
  confirm_recursive_rmdir(false, 'local');
  rmdir(fileparts(copies), 's');
end

function lines = baseHeader()
% Two channels, 4000 us per sample (250 Hz), int16, multiplexed.
  lines = {'Brain Vision Data Exchange Header File Version 1.0', ...
           '; Data created by hand', ...
           '[Common Infos]', 'Codepage=UTF-8', 'DataFile=rec.eeg', 'MarkerFile=rec.vmrk', 'DataFormat=BINARY', ...
           'DataOrientation=MULTIPLEXED', 'NumberOfChannels=2', 'SamplingInterval=4000', ...
           '[Binary Infos]', 'BinaryFormat=INT_16', ...
           '[Channel Infos]', '; Ch<n>=<Name>,<Reference>,<Resolution>,<Unit>', ...
           'Ch1=Fp1,,0.5,mV', 'Ch2=Cz,,,'};
end

function lines = withLine(lines, key, value)
% LINES with KEY's line replaced by key=VALUE (added to [Common Infos] when
% absent), or taken out when VALUE is [].
  at = find(strncmp(lines, [key '='], numel(key) + 1));
  if isempty(value) && isnumeric(value)
    lines(at) = [];
  elseif isempty(at)
    common = find(strcmp(lines, '[Common Infos]'));
    lines = [lines(1:common), {[key '=' value]}, lines(common + 1:end)];
  else
    lines{at(1)} = [key '=' value];
  end
end

function header = writeRecording(folder, lines, dataBytes)
% rec.vhdr from LINES and rec.eeg from the bytes DATABYTES (no data file
% when DATABYTES is []).
  header = fullfile(folder, 'rec.vhdr');
  writeBytes(header, uint8(sprintf('%s\r\n', lines{:})));
  if ~isempty(dataBytes)
    writeBytes(fullfile(folder, 'rec.eeg'), uint8(dataBytes));
  end
end

function writeBytes(file, bytes)
  fid = fopen(file, 'w');
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

function value = sampleAt(info, c, s)
% Sample S (from 0) of channel C, read from the file where the layout puts
% it: byte headerBytes + record * recordBytes + sampleOffset + mod(s, rs) *
% sampleStride, record = floor(s / rs); then times the gain plus the offset.
  for L = info.layout(:)'
    k = find(L.channels == c, 1);
    if ~isempty(k)
      break;
    end
  end
  rs = L.recordSamples(k);
  at = L.headerBytes + floor(s / rs) * L.recordBytes + L.sampleOffset(k) + mod(s, rs) * L.sampleStride(k);
  sizes = struct('int16', 2, 'int32', 4, 'single', 4);
  fid = fopen(L.file, 'r');
  fseek(fid, at, 'bof');
  bytes = fread(fid, sizes.(L.type), 'uint8=>uint8')';
  fclose(fid);
  if L.byteOrder == 'b'
    bytes = fliplr(bytes);                       % the test machine is little endian
  end
  value = double(typecast(bytes, L.type)) * info.gain(c) + info.offset(c);
end

% ------------------------------------------------------------------- tests

function bothOrientationsOfEverySampleType()
  % Channel 1 holds 1, 258, 3 and channel 2 -1, -2, -300, written as the
  % bytes of each type (little endian): 258 = 0x0102 -> 02 01, -300 = 0xFED4
  % -> D4 FE (int32: D4 FE FF FF); as floats 1 = 0x3F800000, 258 =
  % 0x43810000, 3 = 0x40400000, -1 = 0xBF800000, -2 = 0xC0000000, -300 =
  % 0xC3960000. MULTIPLEXED: ch1 s1, ch2 s1, ch1 s2, ...; VECTORIZED: ch1 s1
  % to s3, then ch2. Gains 0.5 (Ch1) and 1 (empty resolution).
  bytes = struct();
  bytes.INT_16 = {[1 0], [2 1], [3 0]; [255 255], [254 255], [212 254]};
  bytes.INT_32 = {[1 0 0 0], [2 1 0 0], [3 0 0 0]; [255 255 255 255], [254 255 255 255], [212 254 255 255]};
  bytes.IEEE_FLOAT_32 = {[0 0 128 63], [0 0 129 67], [0 0 64 64]; [0 0 128 191], [0 0 0 192], [0 0 150 195]};
  types = {'INT_16', 'int16', 2; 'INT_32', 'int32', 4; 'IEEE_FLOAT_32', 'single', 4};
  values = [1 258 3; -1 -2 -300];
  for t = 1:size(types, 1)
    b = bytes.(types{t, 1});
    bps = types{t, 3};
    for orientation = {'MULTIPLEXED', 'VECTORIZED'}
      [read, work, cleanup] = scratch();
      what = sprintf('%s %s', orientation{1}, types{t, 1});
      if strcmp(orientation{1}, 'MULTIPLEXED')
        data = [b{:}];                           % column-major: ch1 s1, ch2 s1, ch1 s2, ...
      else
        data = [b{1, :}, b{2, :}];
      end
      lines = withLine(withLine(baseHeader(), 'BinaryFormat', types{t, 1}), 'DataOrientation', orientation{1});
      info = read(writeRecording(work, lines, data));
      L = info.layout;
      expectTrue(strcmp(info.container, 'brainvision') && info.channels == 2 && strcmp(info.format, types{t, 2}) && ...
                 info.bytesPerSample == bps && info.bytes == 6 * bps && isequal(info.samples, [3 3]) && ...
                 info.frames == 3 && info.sampleRate == 250 && abs(info.duration - 0.012) < 1e-15, ...
                 '%s: format %s, %d bytes, samples %s, rate %g', what, info.format, info.bytes, ...
                 mat2str(info.samples), info.sampleRate);
      expectTrue(isscalar(L) && strcmp(L.file, fullfile(work, 'rec.eeg')) && strcmp(L.type, types{t, 2}) && ...
                 L.byteOrder == 'l' && L.headerBytes == 0 && isequal(L.channels, [1 2]), '%s: layout', what);
      if strcmp(orientation{1}, 'MULTIPLEXED')
        % A record is a frame: 2 channels x bps bytes, 3 of them.
        expected = [2 * bps, 3, 1, 1, 0, bps, 2 * bps, 2 * bps];
      else
        % One record of both blocks: 2 x 3 x bps bytes; channel 2's block
        % starts 3 * bps bytes in, its samples bps apart.
        expected = [6 * bps, 1, 3, 3, 0, 3 * bps, bps, bps];
      end
      got = [L.recordBytes, L.records, L.recordSamples, L.sampleOffset, L.sampleStride];
      expectTrue(isequal(got, expected), '%s: layout numbers %s, expected %s', what, mat2str(got), mat2str(expected));
      for c = 1:2
        for s = 0:2
          v = sampleAt(info, c, s);
          expectTrue(v == values(c, s + 1) * info.gain(c), '%s: channel %d sample %d read %g', what, c, s, v);
        end
      end
      clear cleanup;
    end
  end
end

function bigEndianSamples()
  % UseBigEndianOrder=YES: 258 is 01 02, -300 is FE D4, -1 is FF FF. Frames
  % (258, -300) and (-1, 3): bytes 01 02 FE D4 FF FF 00 03. Ch1 gain 0.5.
  [read, work, cleanup] = scratch();
  lines = baseHeader();
  at = find(strcmp(lines, 'BinaryFormat=INT_16'));
  lines = [lines(1:at), {'UseBigEndianOrder=YES'}, lines(at + 1:end)];
  info = read(writeRecording(work, lines, [1 2 254 212 255 255 0 3]));
  expectTrue(info.layout.byteOrder == 'b', 'byte order %s', info.layout.byteOrder);
  got = [sampleAt(info, 1, 0), sampleAt(info, 2, 0), sampleAt(info, 1, 1), sampleAt(info, 2, 1)];
  expectTrue(isequal(got, [129 -300 -0.5 3]), 'big-endian samples read %s', mat2str(got));
  % UseBigEndianOrder=NO is the default order.
  info = read(writeRecording(work, withLine(lines, 'UseBigEndianOrder', 'NO'), [1 2 254 212 255 255 0 3]));
  expectTrue(info.layout.byteOrder == 'l' && sampleAt(info, 1, 0) == 513 * 0.5, 'UseBigEndianOrder=NO');
end

function channelNamesUnitsAndResolutions()
  % Names with \1 for a comma, trailing spaces dropped; resolution empty ->
  % 1; unit empty or missing -> uV as UTF-8 (C2 B5 56); a Latin-1 header
  % (Codepage=ANSI, byte B5) gives the same text. SamplingInterval 2000 us
  % -> 500 Hz; 4 channels x int16 x 5 frames = 40 bytes -> 5 samples,
  % 5 / 500 = 0.01 s.
  [read, work, cleanup] = scratch();
  micro = char([194 181 86]);
  lines = withLine(withLine(baseHeader(), 'NumberOfChannels', '4'), 'SamplingInterval', '2000');
  lines(end - 1:end) = [];
  lines = [lines, {'Ch1=Fp1\1a\1b,REF,0.25,mV', 'Ch2=T7  ,,,', 'Ch3=O1,,2', ['Ch4=EOG,,1e-1,' micro]}];
  info = read(writeRecording(work, lines, zeros(1, 40)));
  expectTrue(isequal(info.names, {'Fp1,a,b', 'T7', 'O1', 'EOG'}), 'names %s', strjoin(info.names, '|'));
  expectTrue(isequal(info.units, {'mV', micro, micro, micro}), 'units %s', strjoin(info.units, '|'));
  expectTrue(isequal(info.gain, [0.25 1 2 0.1]) && isequal(info.offset, [0 0 0 0]), 'gain %s', mat2str(info.gain));
  expectTrue(info.sampleRate == 500 && isequal(info.samples, [5 5 5 5]) && abs(info.duration - 0.01) < 1e-15, ...
             'rate %g, samples %s, duration %g', info.sampleRate, mat2str(info.samples), info.duration);
  % The same header in Latin-1: the unit's B5 byte becomes C2 B5.
  ansi = withLine(lines, 'Codepage', 'ANSI');
  ansi{end} = ['Ch4=EOG,,1e-1,' char([181 86])];
  info = read(writeRecording(work, ansi, zeros(1, 40)));
  expectTrue(isequal(info.units{4}, micro), 'Latin-1 unit bytes %s', mat2str(double(info.units{4})));
  % A UTF-8 header may start with the byte order mark EF BB BF.
  header = fullfile(work, 'rec.vhdr');
  writeBytes(header, [239 187 191 uint8(sprintf('%s\r\n', lines{:}))]);
  info = read(header);
  expectTrue(isequal(info.names, {'Fp1,a,b', 'T7', 'O1', 'EOG'}), 'after a byte order mark: names %s', ...
             strjoin(info.names, '|'));
  % Units of a Codepage=UTF-8 header: well-formed UTF-8 after byte 127,
  % lead bytes 223 and 240 are kept; a text that is not UTF-8 (byte 128
  % alone) is taken as Latin-1: 128 becomes C2 80.
  cases = {[127 194 181 86], [127 194 181 86];
           [223 191], [223 191];
           [240 159 152 128], [240 159 152 128];
           [128 86], [194 128 86]};
  for k = 1:rows(cases)
    info = read(writeRecording(work, withLine(baseHeader(), 'Ch1', ['Fp1,,0.5,' char(cases{k, 1})]), zeros(1, 16)));
    expectTrue(isequal(double(info.units{1}), cases{k, 2}), 'unit bytes %s read as %s', mat2str(cases{k, 1}), ...
               mat2str(double(info.units{1})));
  end
end

function markersBecomeEvents()
  % 250 Hz. Positions count from 1: onset (position - 1) / 250. Sizes 0 and
  % 1 are instants (duration 0); size 50 lasts 50 / 250 = 0.2 s. The text is
  % the description, the type when it is empty; \1 is a comma.
  [read, work, cleanup] = scratch();
  header = writeRecording(work, baseHeader(), zeros(1, 16));
  marks = {'Brain Vision Data Exchange Marker File, Version 1.0', '[Common Infos]', 'DataFile=rec.eeg', ...
           '[Marker Infos]', '; Mk<n>=<Type>,<Description>,<Position>,<Size>,<Channel>,<Date>', ...
           'Mk1=New Segment,,1,1,0,20240102030405123456', ...
           'Mk2=Stimulus,S  1,11,1,0', ...
           'Mk3=Comment,a\1b,26,50,0', ...
           'Mk4=Response,,51,0,0', ...
           'Mk5=New Segment,,101,1,0,20250101000000000000'};
  writeBytes(fullfile(work, 'rec.vmrk'), uint8(sprintf('%s\n', marks{:})));
  info = read(header);
  expectTrue(isequal(size(info.events), [5 1]), 'events %s', mat2str(size(info.events)));
  expectTrue(isequal([info.events.onset], [0 0.04 0.1 0.2 0.4]), 'onsets %s', mat2str([info.events.onset]));
  expectTrue(isequal([info.events.duration], [0 0 0.2 0 0]), 'durations %s', mat2str([info.events.duration]));
  expectTrue(isequal({info.events.text}, {'New Segment', 'S  1', 'a,b', 'Response', 'New Segment'}), ...
             'texts %s', strjoin({info.events.text}, '|'));
  % The first dated New Segment gives the start: 2024-01-02 03:04:05.123456.
  expectTrue(isequal(info.startTime, [2024 1 2 3 4 5.123456]), 'start %s', mat2str(info.startTime, 12));
  % A first New Segment at position 251 dated 2024-01-02 00:00:00.5 is 250
  % samples = 1 s after the start: 2024-01-01 23:59:59.5.
  marks(6:end) = {'Mk1=New Segment,,251,1,0,20240102000000500000'};
  writeBytes(fullfile(work, 'rec.vmrk'), uint8(sprintf('%s\n', marks{:})));
  info = read(header);
  expectTrue(isequal(info.startTime, [2024 1 1 23 59 59.5]) && info.events(1).onset == 1, ...
             'start %s', mat2str(info.startTime, 12));
  % A marker section without markers, and no marker file: no events (0 by
  % 1), no start, no error.
  writeBytes(fullfile(work, 'rec.vmrk'), uint8(sprintf('Brain Vision Data Exchange Marker File, Version 1.0\n[Marker Infos]\nNote=no marker\n')));
  info = read(header);
  expectTrue(isequal(size(info.events), [0 1]) && isempty(info.startTime), 'events %s from no marker', ...
             mat2str(size(info.events)));
  delete(fullfile(work, 'rec.vmrk'));
  info = read(header);
  expectTrue(isequal(size(info.events), [0 1]) && isempty(info.startTime) && ...
             isequal(fieldnames(info.events), {'onset'; 'duration'; 'text'}), 'without a marker file');
  % The marker file the header names, other.vmrk, and a marker of three
  % fields (no size: an instant) at position 6: 5 / 250 = 0.02 s; without a
  % MarkerFile line, rec.vmrk beside the header.
  other = [marks(1:5), {'Mk1=Stimulus,S 2,6'}];
  writeBytes(fullfile(work, 'other.vmrk'), uint8(sprintf('%s\n', other{:})));
  info = read(writeRecording(work, withLine(baseHeader(), 'MarkerFile', 'other.vmrk'), zeros(1, 16)));
  expectTrue(isequal(size(info.events), [1 1]) && info.events.onset == 0.02 && info.events.duration == 0 && ...
             strcmp(info.events.text, 'S 2'), 'MarkerFile=other.vmrk: %d events', numel(info.events));
  movefile(fullfile(work, 'other.vmrk'), fullfile(work, 'rec.vmrk'));
  info = read(writeRecording(work, withLine(baseHeader(), 'MarkerFile', []), zeros(1, 16)));
  expectTrue(isequal(size(info.events), [1 1]), 'no MarkerFile line: %d events from rec.vmrk', numel(info.events));
  % Segment dates: a day or a year of 0 says nothing; year 1 is a date.
  dates = {'20240100000000000000', [];
           '00000101000000000000', [];
           '00010101000000000000', [1 1 1 0 0 0]};
  for k = 1:rows(dates)
    dated = [marks(1:5), {['Mk1=New Segment,,1,1,0,' dates{k, 1}]}];
    writeBytes(fullfile(work, 'rec.vmrk'), uint8(sprintf('%s\n', dated{:})));
    info = read(header);
    expectTrue(isequal(info.startTime, dates{k, 2}), 'segment date %s: start %s', dates{k, 1}, mat2str(info.startTime));
  end
  % A marker without a position, and one whose position is not a number:
  % the message quotes the position.
  bad = {'Mk1=Stimulus,S 2', 'has no position'; 'Mk1=Stimulus,S 2,x', 'position "x"'};
  for k = 1:rows(bad)
    writeBytes(fullfile(work, 'rec.vmrk'), uint8(sprintf('%s\n', marks{1:5}, bad{k, 1})));
    message = expectRejected(read, {header}, 'recordingInfo:annotation', bad{k, 1});
    expectTrue(~isempty(strfind(message, bad{k, 2})), '%s: message "%s"', bad{k, 1}, message);
  end
end

function rejections()
  % A missing data file names the header and the file; headers with a field
  % that does not parse, a required key missing, or a size that does not
  % fit are refused with their identifiers.
  [read, work, cleanup] = scratch();
  header = writeRecording(work, baseHeader(), []);
  message = expectRejected(read, {header}, 'recordingInfo:dataFile', 'no data file');
  expectTrue(~isempty(strfind(message, header)) && ~isempty(strfind(message, 'rec.eeg')) && ...
             ~isempty(strfind(message, 'DataFile')), 'message "%s" does not name both files', message);
  base = baseHeader();
  vectorized = withLine(base, 'DataOrientation', 'VECTORIZED');
  cases = {
    withLine(base, 'NumberOfChannels', 'abc'),      'recordingInfo:header',     'NumberOfChannels'
    withLine(base, 'NumberOfChannels', '2.5'),      'recordingInfo:header',     'NumberOfChannels'
    withLine(base, 'NumberOfChannels', []),         'recordingInfo:meta',       'NumberOfChannels'
    withLine(base, 'NumberOfChannels', '3'),        'recordingInfo:meta',       'Ch3'
    withLine(base, 'SamplingInterval', '0'),        'recordingInfo:header',     'SamplingInterval'
    withLine(base, 'SamplingInterval', 'Inf'),      'recordingInfo:header',     'SamplingInterval'
    withLine(base, 'DataFile', []),                 'recordingInfo:meta',       'DataFile'
    withLine(base, 'BinaryFormat', 'UINT_16'),      'recordingInfo:header',     'BinaryFormat'
    withLine(base, 'DataFormat', 'ASCII'),          'recordingInfo:header',     'DataFormat'
    withLine(base, 'DataOrientation', 'SIDEWAYS'),  'recordingInfo:header',     'DataOrientation'
    withLine(base, 'Ch1', 'Fp1,,x0.5,mV'),          'recordingInfo:header',     'resolution'
    [{'Some other text'}, base(2:end)],             'recordingInfo:header',     'first line'
    vectorized,                                     'recordingInfo:recordSize', 'VECTORIZED'
    withLine(vectorized, 'DataPoints', '2'),        'recordingInfo:recordSize', 'DataPoints'
  };
  for k = 1:size(cases, 1)
    % 18 bytes: 4 whole multiplexed frames and 2 bytes over; as VECTORIZED
    % not 2 whole blocks (case 13); 20 bytes are 2 blocks of 5 (case 14).
    data = zeros(1, 18);
    if k == 14
      data = zeros(1, 20);
    end
    header = writeRecording(work, cases{k, 1}, data);
    message = expectRejected(read, {header}, cases{k, 2}, sprintf('case %d', k));
    expectTrue(~isempty(strfind(message, header)) && ~isempty(strfind(message, cases{k, 3})), ...
               'case %d: message "%s" does not name the file and %s', k, message, cases{k, 3});
  end
  % The 2 bytes over in the multiplexed file are no sample: 4 frames.
  info = read(writeRecording(work, base, zeros(1, 18)));
  expectTrue(info.frames == 4 && info.layout.records == 4, 'a cut frame counted: %d frames', info.frames);
  % DataPoints fewer than the file holds: the header's count.
  info = read(writeRecording(work, withLine(base, 'DataPoints', '3'), zeros(1, 18)));
  expectTrue(info.frames == 3 && info.layout.records == 3, 'DataPoints 3 gave %d frames', info.frames);
end

function mutatedHeadersGiveADescriptionOrARecordingInfoError()
  % 400 copies of a valid header, each with 1 to 4 random edits (a byte
  % replaced by one of a set that matters to the syntax, a byte removed or
  % doubled, a line removed or doubled), from a fixed seed. Each gives a
  % description whose every last sample lies inside the data file, or an
  % error whose identifier starts with recordingInfo:.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'rec.vmrk'), uint8(sprintf('Brain Vision Data Exchange Marker File, Version 1.0\n[Marker Infos]\nMk1=Stimulus,S 1,2,1,0\n')));
  lines = baseHeader();
  text = sprintf('%s\n', lines{:});
  header = writeRecording(work, baseHeader(), 1:24);
  alphabet = ['=,;[]\1 .-+e0123456789' char(10) char(13) 'xAZ' char([181 194 0 255])];
  state = 20240601;
  started = tic();
  accepted = 0;
  for m = 1:400
    t = double(text);
    [state, edits] = nextRandom(state, 4);
    for e = 1:edits
      [state, kind] = nextRandom(state, 5);
      [state, at] = nextRandom(state, numel(t));
      switch kind
        case 1
          [state, pick] = nextRandom(state, numel(alphabet));
          t(at) = double(alphabet(pick));
        case 2
          t(at) = [];
        case 3
          t = [t(1:at), t(at:end)];
        otherwise
          breaks = [0, find(t == 10)];
          line = find(breaks < at, 1, 'last');
          if line < numel(breaks)
            piece = t(breaks(line) + 1:breaks(line + 1));
            if kind == 4
              t(breaks(line) + 1:breaks(line + 1)) = [];
            else
              t = [t(1:breaks(line + 1)), piece, t(breaks(line + 1) + 1:end)];
            end
          end
      end
      if isempty(t)
        t = 10;
      end
    end
    writeBytes(header, uint8(t));
    try
      info = read(header);
    catch err
      expectTrue(strncmp(err.identifier, 'recordingInfo:', 14), 'mutation %d: "%s" raised %s: %s', ...
                 m, char(t), err.identifier, err.message);
      continue;
    end
    accepted = accepted + 1;
    C = info.channels;
    sizes = struct('int16', 2, 'int32', 4, 'single', 4);
    L = info.layout;
    expectTrue(numel(info.names) == C && numel(info.units) == C && numel(info.gain) == C && ...
               all(isfinite(info.gain)) && isequal(L.channels, 1:C), 'mutation %d: description of %d channels', m, C);
    for c = 1:C
      s = info.samples(c) - 1;
      if s >= 0
        rs = L.recordSamples(c);
        last = floor(s / rs) * L.recordBytes + L.sampleOffset(c) + mod(s, rs) * L.sampleStride(c) + sizes.(L.type);
        expectTrue(last <= info.bytes, 'mutation %d: channel %d ends at byte %d of %d', m, c, last, info.bytes);
      end
    end
  end
  seconds = toc(started);
  fprintf('        %d of 400 mutated headers accepted in %.1f s\n', accepted, seconds);
  expectTrue(accepted > 20 && accepted < 400, '%d of 400 mutated headers accepted', accepted);
  expectTrue(seconds < 20, '400 mutated headers took %.1f s', seconds);
end

function [state, value] = nextRandom(state, n)
% A whole number in 1..N from a multiplicative congruential generator
% (16807 x mod 2^31 - 1, exact in doubles), the same on every machine.
  state = mod(16807 * state, 2147483647);
  value = 1 + floor(state / 2147483647 * n);
end

function recordingInfoAndRecordingReadThroughTheReader()
  % recordingInfo picks this reader for a .vhdr and gives its description;
  % recordingRead then reads through its layout. VECTORIZED, big endian:
  % channel 1 is 00 01, 01 02, 00 03 = 1, 258, 3 times 0.5; channel 2 is
  % FF FF, FF FE, FE D4 = -1, -2, -300.
  [read, work, cleanup] = scratch();
  lines = withLine(baseHeader(), 'DataOrientation', 'VECTORIZED');
  at = find(strcmp(lines, 'BinaryFormat=INT_16'));
  lines = [lines(1:at), {'UseBigEndianOrder=YES'}, lines(at + 1:end)];
  header = writeRecording(work, lines, [0 1 1 2 0 3 255 255 255 254 254 212]);
  info = recordingInfo(header);
  own = read(header);
  expectTrue(isequal(rmfield(info, 'startTime'), rmfield(own, 'startTime')) && isempty(info.startTime), ...
             'recordingInfo changed the reader''s description');
  x = recordingRead(info, 1, 3);
  expectTrue(isequal(x, [0.5 -1; 129 -2; 1.5 -300]), 'recordingRead gave %s', mat2str(x));
  x = recordingRead(info, 2, 2, 2);
  expectTrue(isequal(x, [-2; -300]), 'recordingRead of channel 2 from frame 2 gave %s', mat2str(x));
end
