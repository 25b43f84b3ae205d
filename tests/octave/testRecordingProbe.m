function tests = testRecordingProbe()
% The probe readers: a .bin file described by the key=value .meta file
% beside it (readProbeMeta) and a folder described by its JSON structure
% file structure.oebin (readProbeFolder). Hand-made fixtures, values worked
% out by hand, rejections, and files mutated at random that must give a
% description or a recordingInfo error, nothing else.
  toolboxRoot(fileparts(fileparts(fileparts(mfilename('fullpath')))));
  tests = {@metaPairDescribed, @metaGainsNamesAndTimesCases, @metaRejections, ...
           @folderDescribed, @folderChannelListsOfEitherShape, @folderRejections, ...
           @readThroughRecordingInfoAndRecordingRead, @mutatedFilesGiveADescriptionOrARecordingInfoError};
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

function [readMeta, readFolder, work, cleanup] = scratch()
% The two readers from a scratch copy of the toolbox's private folder on the
% path (private functions cannot be called from a test), and an empty work
% folder; CLEANUP takes both away, also when the test fails.
  root = toolboxRoot();
  addpath(fullfile(root, 'toolbox'));
  work = tempname();
  copies = fullfile(work, 'readers');
  mkdir(copies);
  mkdir(fullfile(work, 'data'));
  copyfile(fullfile(root, 'toolbox', 'private', '*.m'), copies);
  addpath(copies);
  cleanup = onCleanup(@() removeScratch(copies, work));
  forgetReaders();                   % not the copies of an earlier test
  readMeta = str2func('readProbeMeta');
  readFolder = str2func('readProbeFolder');
  work = fullfile(work, 'data');
end

function removeScratch(copies, work)
  rmpath(copies);
  forgetReaders();
  confirm_recursive_rmdir(false, 'local');
  rmdir(work, 's');
end

function lines = baseMeta()
% Three channels: two probe channels and the sync word after them, four
% frames of 3 int16 samples = 24 bytes.
  lines = {'nSavedChans=3', 'imSampRate=30000', 'imAiRangeMax=0.6', 'imAiRangeMin=-0.6', ...
           'fileSizeBytes=24', 'fileCreateTime=2021-03-04T05:06:07', ...
           '~snsChanMap=(2,2,1)(AP0;0:0)(AP1;1:1)(SY0;4:4)', ...
           '~imroTbl=(0,2)(0 0 0 500 250 1)(1 0 0 1000 125 1)'};
end

function d = baseSamples()
% Frame by frame (rows), channel by channel (columns).
  d = [1 -2 3; 100 -200 300; 32767 -32768 0; -1 7 4096];
end

function [metaFile, binFile] = writePair(folder, base, lines, samples)
  metaFile = fullfile(folder, [base '.meta']);
  binFile = fullfile(folder, [base '.bin']);
  writeText(metaFile, sprintf('%s\n', lines{:}));
  fid = fopen(binFile, 'w');
  fwrite(fid, samples', 'int16', 0, 'l');        % interleaved: frame 1's channels, then frame 2's
  fclose(fid);
end

function writeText(file, text)
  fid = fopen(file, 'w');
  fwrite(fid, text, 'char');
  fclose(fid);
end

function lines = withLine(lines, key, value)
% LINES with KEY's line replaced by key=VALUE (added when absent), or taken
% out when VALUE is [].
  at = find(strncmp(lines, [key '='], numel(key) + 1));
  if isempty(value) && isnumeric(value)
    lines(at) = [];
  elseif isempty(at)
    lines{end + 1} = [key '=' value];
  else
    lines{at} = [key '=' value];
  end
end

function v = sampleAt(info, c, s)
% Sample S (from 0) of channel C read through the description's layout,
% with the contract's formula.
  L = info.layout(1);
  k = find(L.channels == c);
  rs = L.recordSamples(k);
  at = L.headerBytes + floor(s / rs) * L.recordBytes + L.sampleOffset(k) + mod(s, rs) * L.sampleStride(k);
  fid = fopen(L.file, 'r', 'l');
  fseek(fid, at, 'bof');
  v = fread(fid, 1, L.type, 0, L.byteOrder);
  fclose(fid);
end

function expectContractShape(info, what)
  fields = {'file', 'container', 'channels', 'names', 'units', 'sampleRate', 'gain', 'offset', ...
            'samples', 'frames', 'duration', 'startTime', 'events', 'format', 'bytesPerSample', ...
            'bytes', 'layout'};
  expectTrue(isstruct(info) && isscalar(info) && isequal(fieldnames(info)', fields), ...
             '%s: not the description''s fields in order', what);
  layoutFields = {'file', 'type', 'byteOrder', 'headerBytes', 'recordBytes', 'records', 'channels', ...
                  'recordSamples', 'sampleOffset', 'sampleStride'};
  expectTrue(isequal(fieldnames(info.layout)', layoutFields), '%s: not the layout''s fields in order', what);
  C = info.channels;
  expectTrue(iscell(info.names) && isequal(size(info.names), [1 C]) && all(cellfun(@ischar, info.names)), ...
             '%s: names is not 1-by-C text', what);
  expectTrue(iscell(info.units) && isequal(size(info.units), [1 C]) && all(cellfun(@ischar, info.units)), ...
             '%s: units is not 1-by-C text', what);
  expectTrue(isequal(size(info.gain), [1 C]) && isequal(size(info.offset), [1 C]) && ...
             isequal(size(info.samples), [1 C]), '%s: gain, offset or samples not 1-by-C', what);
  expectTrue(isstruct(info.events) && isequal(size(info.events), [0 1]) && ...
             all(isfield(info.events, {'onset', 'duration', 'text'})), '%s: events not an empty 0-by-1 list', what);
  L = info.layout;
  expectTrue(L.records * L.recordBytes + L.headerBytes == info.bytes, '%s: the layout does not cover the file', what);
end

function forgetReaders()
% Drop the loaded readers and rescan the path, so that the next call finds
% the copies now on the path and not the files of a copy taken away.
  clear('readProbeMeta', 'readProbeFolder');
  rehash();
end

% ------------------------------------------------------------------- .meta

function metaPairDescribed()
  [readMeta, ~, work, cleanup] = scratch();
  [metaFile, binFile] = writePair(work, 'rec_g0_t0.probe0.ap', baseMeta(), baseSamples());
  info = readMeta(metaFile);
  expectContractShape(info, 'meta pair');
  expectTrue(isequal(readMeta(binFile), info), 'the .bin name describes the pair otherwise than the .meta name');
  expectTrue(strcmp(info.file, binFile) && strcmp(info.container, 'probeMeta'), 'file or container');
  expectTrue(info.channels == 3 && isequal(info.names, {'AP0', 'AP1', 'SY0'}), 'channels or names from the channel map');
  % AP gains of the readout table, imMaxInt absent: 512.
  %   channel 1: 0.6 / 512 / 500  = 2.34375e-6 V per unit
  %   channel 2: 0.6 / 512 / 1000 = 1.171875e-6 V per unit
  %   channel 3 has no entry: the sync word, gain 1, unit ''
  expectTrue(isequal(info.gain, [0.6 / 512 / 500, 0.6 / 512 / 1000, 1]), 'gain %s', mat2str(info.gain, 17));
  expectTrue(abs(info.gain(1) - 2.34375e-6) < 1e-20 && abs(info.gain(2) - 1.171875e-6) < 1e-20, 'gain by hand');
  expectTrue(isequal(info.units, {'V', 'V', ''}) && isequal(info.offset, [0 0 0]), 'units or offset');
  expectTrue(info.sampleRate == 30000 && info.frames == 4 && isequal(info.samples, [4 4 4]), 'rate, frames, samples');
  expectTrue(abs(info.duration - 4 / 30000) < 1e-18, 'duration %g is not 4 frames / 30000 Hz', info.duration);
  expectTrue(isequal(info.startTime, [2021 3 4 5 6 7]), 'start time %s', mat2str(info.startTime));
  expectTrue(strcmp(info.format, 'int16') && info.bytesPerSample == 2 && info.bytes == 24, 'format or bytes');
  L = info.layout;
  expectTrue(isscalar(L) && strcmp(L.file, binFile) && strcmp(L.type, 'int16') && strcmp(L.byteOrder, 'l') && ...
             L.headerBytes == 0 && L.recordBytes == 6 && L.records == 4 && isequal(L.channels, 1:3) && ...
             isequal(L.recordSamples, [1 1 1]) && isequal(L.sampleOffset, [0 2 4]) && ...
             isequal(L.sampleStride, [6 6 6]), 'layout');
  % Through the layout: frame 3 (s = 2) of channel 2 lies at 2*6 + 2 = 14: -32768.
  d = baseSamples();
  expectTrue(sampleAt(info, 2, 2) == -32768 && sampleAt(info, 3, 3) == 4096 && sampleAt(info, 1, 1) == 100, ...
             'a sample read through the layout');
  for c = 1:3
    for s = 0:3
      expectTrue(sampleAt(info, c, s) == d(s + 1, c), 'channel %d sample %d through the layout', c, s);
    end
  end
  % In volts: frame 2 of channel 1 is 100 * 2.34375e-6 = 2.34375e-4 V.
  expectTrue(abs(sampleAt(info, 1, 1) * info.gain(1) - 2.34375e-4) < 1e-18, '100 units in volts');
end

function metaGainsNamesAndTimesCases()
  [readMeta, ~, work, cleanup] = scratch();
  base = baseMeta();
  noTable = withLine(base, '~imroTbl', []);
  ni = {'nSavedChans=3', 'niSampRate=25000', 'niAiRangeMax=5', 'niAiRangeMin=-5', 'fileSizeBytes=24'};
  numbered = {'1', '2', '3'};
  % {name, lines, gain, units, names, sampleRate, startTime}
  cases = {
    % LF file: the LF gains 250 and 125: 0.6/512/250 = 4.6875e-6, 0.6/512/125 = 9.375e-6
    'r.probe0.lf', base, [0.6 / 512 / 250, 0.6 / 512 / 125, 1], {'V', 'V', ''}, {'AP0', 'AP1', 'SY0'}, 30000, [2021 3 4 5 6 7]
    % no table: 0.6/512 = 1.171875e-3 V per unit on every channel
    'r.probe0.ap', noTable, repmat(0.6 / 512, 1, 3), {'V', 'V', 'V'}, {'AP0', 'AP1', 'SY0'}, 30000, [2021 3 4 5 6 7]
    % imMaxInt given: 0.6/8192 = 7.32421875e-5
    'r.probe0.ap', withLine(noTable, 'imMaxInt', '8192'), repmat(0.6 / 8192, 1, 3), {'V', 'V', 'V'}, {'AP0', 'AP1', 'SY0'}, 30000, [2021 3 4 5 6 7]
    % a table of another entry form (four numbers): gain 1 in the table's place
    'r.probe0.ap', withLine(base, '~imroTbl', '(21,2)(0 0 0 10)(1 0 0 11)'), repmat(0.6 / 512, 1, 3), {'V', 'V', 'V'}, {'AP0', 'AP1', 'SY0'}, 30000, [2021 3 4 5 6 7]
    % the table's entries out of order, matched by their channel number
    'r.probe0.ap', withLine(base, '~imroTbl', '(0,2)(1 0 0 1000 125 1)(0 0 0 500 250 1)'), [0.6 / 512 / 500, 0.6 / 512 / 1000, 1], {'V', 'V', ''}, {'AP0', 'AP1', 'SY0'}, 30000, [2021 3 4 5 6 7]
    % NI stream: 5 / 32768 = 1.52587890625e-4, no map: named by number, no time
    'r.nidq', ni, repmat(5 / 32768, 1, 3), {'V', 'V', 'V'}, numbered, 25000, []
    % NI stream with niMaxInt: 5 / 1000
    'r.nidq', [ni {'niMaxInt=1000'}], repmat(5 / 1000, 1, 3), {'V', 'V', 'V'}, numbered, 25000, []
    % no range: integer units
    'r.probe0.ap', withLine(noTable, 'imAiRangeMax', []), [1 1 1], {'', '', ''}, {'AP0', 'AP1', 'SY0'}, 30000, [2021 3 4 5 6 7]
    % a map of two entries for three channels: named by number; the key without '~'
    'r.probe0.ap', withLine(withLine(base, '~snsChanMap', []), 'snsChanMap', '(2,0,0)(AP0;0:0)(AP1;1:1)'), [0.6 / 512 / 500, 0.6 / 512 / 1000, 1], {'V', 'V', ''}, numbered, 30000, [2021 3 4 5 6 7]
    % no rate: 0 (duration 0), fractional seconds kept
    'r.probe0.ap', withLine(withLine(base, 'imSampRate', []), 'fileCreateTime', '1999-12-31T23:59:58.5'), [0.6 / 512 / 500, 0.6 / 512 / 1000, 1], {'V', 'V', ''}, {'AP0', 'AP1', 'SY0'}, 0, [1999 12 31 23 59 58.5]
    % a table without its (type,count) header; a leap second
    'r.probe0.ap', withLine(withLine(base, '~imroTbl', '(0 0 0 500 250 1)(1 0 0 1000 125 1)'), 'fileCreateTime', '2016-12-31T23:59:60'), [0.6 / 512 / 500, 0.6 / 512 / 1000, 1], {'V', 'V', ''}, {'AP0', 'AP1', 'SY0'}, 30000, [2016 12 31 23 59 60]
  };
  for k = 1:size(cases, 1)
    [metaFile, binFile] = writePair(work, cases{k, 1}, cases{k, 2}, baseSamples());
    info = readMeta(binFile);
    what = sprintf('case %d', k);
    expectContractShape(info, what);
    expectTrue(isequal(info.gain, cases{k, 3}), '%s: gain %s', what, mat2str(info.gain, 17));
    expectTrue(isequal(info.units, cases{k, 4}), '%s: units', what);
    expectTrue(isequal(info.names, cases{k, 5}), '%s: names %s', what, strjoin(info.names, ','));
    expectTrue(isequal(info.sampleRate, cases{k, 6}), '%s: sample rate %g', what, info.sampleRate);
    expectTrue(isequal(info.startTime, cases{k, 7}), '%s: start time %s', what, mat2str(info.startTime));
    if cases{k, 6} > 0
      expectTrue(abs(info.duration - 4 / cases{k, 6}) < 1e-15, '%s: duration', what);
    else
      expectTrue(info.duration == 0, '%s: duration without a rate', what);
    end
    delete(metaFile);
    delete(binFile);
  end
end

function metaRejections()
  [readMeta, ~, work, cleanup] = scratch();
  base = baseMeta();
  % {lines, samples, id, words the message must hold}
  cases = {
    withLine(base, 'nSavedChans', []), baseSamples(), 'recordingInfo:meta', {'nSavedChans'}
    withLine(base, 'fileSizeBytes', '26'), baseSamples(), 'recordingInfo:recordSize', {'fileSizeBytes', '26', '24'}
    withLine(base, 'nSavedChans', 'abc'), baseSamples(), 'recordingInfo:header', {'nSavedChans', 'abc'}
    withLine(base, 'nSavedChans', '0'), baseSamples(), 'recordingInfo:header', {'nSavedChans'}
    % 24 bytes are not whole frames of 5 channels (10 bytes)
    withLine(base, 'nSavedChans', '5'), baseSamples(), 'recordingInfo:recordSize', {'nSavedChans', '24'}
    % without fileSizeBytes the file's own size is checked: 26 bytes
    withLine(base, 'fileSizeBytes', []), (1:13)', 'recordingInfo:recordSize', {'26'}
    withLine(base, 'imSampRate', '-5'), baseSamples(), 'recordingInfo:header', {'imSampRate', '-5'}
    withLine(base, 'imAiRangeMax', '0'), baseSamples(), 'recordingInfo:header', {'imAiRangeMax'}
    withLine(base, 'imMaxInt', 'x'), baseSamples(), 'recordingInfo:header', {'imMaxInt'}
    withLine(base, 'fileCreateTime', '2021-13-04T05:06:07'), baseSamples(), 'recordingInfo:header', {'fileCreateTime'}
    withLine(base, 'fileCreateTime', '2021-03-32T05:06:07'), baseSamples(), 'recordingInfo:header', {'fileCreateTime'}
    withLine(base, 'fileCreateTime', '2021-03-00T05:06:07'), baseSamples(), 'recordingInfo:header', {'fileCreateTime'}
    withLine(base, 'nSavedChans', '65537'), baseSamples(), 'recordingInfo:header', {'nSavedChans', '65537'}
    withLine(base, 'fileCreateTime', '04/03/2021 05:06:07'), baseSamples(), 'recordingInfo:header', {'fileCreateTime'}
    withLine(base, '~imroTbl', '(0,2)(0 0 0 0 250 1)(1 0 0 1000 125 1)'), baseSamples(), 'recordingInfo:header', {'imroTbl', 'channel 0'}
  };
  for k = 1:size(cases, 1)
    [metaFile, binFile] = writePair(work, sprintf('case%d', k), cases{k, 1}, cases{k, 2});
    for file = {metaFile, binFile}
      message = expectRejected(readMeta, file, cases{k, 3}, sprintf('case %d', k));
      expectTrue(~isempty(strfind(message, metaFile)) || ~isempty(strfind(message, binFile)), ...
                 'case %d: "%s" names neither file', k, message);
      for w = cases{k, 4}
        expectTrue(~isempty(strfind(message, w{1})), 'case %d: "%s" does not name %s', k, message, w{1});
      end
    end
  end
  % fileSizeBytes=0 and an empty .bin file: no frames.
  [metaFile, binFile] = writePair(work, 'empty', withLine(base, 'fileSizeBytes', '0'), zeros(0, 3));
  info = readMeta(binFile);
  expectTrue(info.frames == 0 && info.bytes == 0, 'an empty .bin: %d frames', info.frames);
  % The .bin file missing: dataFile, naming both files.
  [metaFile, binFile] = writePair(work, 'lost', base, baseSamples());
  delete(binFile);
  message = expectRejected(readMeta, {metaFile}, 'recordingInfo:dataFile', 'missing .bin');
  expectTrue(~isempty(strfind(message, binFile)) && ~isempty(strfind(message, metaFile)), 'missing .bin: "%s"', message);
  % The .meta file missing, or a name of neither kind: file.
  [metaFile, binFile] = writePair(work, 'alone', base, baseSamples());
  delete(metaFile);
  message = expectRejected(readMeta, {binFile}, 'recordingInfo:file', 'missing .meta');
  expectTrue(~isempty(strfind(message, metaFile)), 'missing .meta: "%s"', message);
  expectRejected(readMeta, {fullfile(work, 'alone.dat')}, 'recordingInfo:file', 'neither .bin nor .meta');
end

% ------------------------------------------------------------------ folder

function structureText = twoStreams(channelsText)
% A structure file of two streams; the first has the two channels
% CHANNELSTEXT (a JSON array), the second three channels of its own.
  structureText = ['{"GUI version": "0.6", "continuous": [' ...
    '{"folder_name": "Acq-100.0/", "sample_rate": 30000, "num_channels": 2, "channels": ' channelsText '}, ' ...
    '{"folder_name": "Other-101.0/", "sample_rate": 1000, "num_channels": 3, "channels": [' ...
      '{"channel_name": "A", "bit_volts": 1, "units": "V"}, {"channel_name": "B", "bit_volts": 1, "units": "V"}, ' ...
      '{"channel_name": "C", "bit_volts": 1, "units": "V"}]}' ...
    '], "events": []}'];
end

function text = sameKeyChannels()
  micro = char([194 181 86]);                    % UTF-8 of µV
  text = ['[{"channel_name": "CH1", "bit_volts": 0.195, "units": "' micro '"}, ' ...
          '{"channel_name": "ADC1", "bit_volts": 0.00015, "units": "V"}]'];
end

function [structureFile, dataFile] = writeFolder(folder, structureText, samples)
  mkdir(fullfile(folder, 'continuous', 'Acq-100.0'));
  mkdir(fullfile(folder, 'continuous', 'Other-101.0'));
  structureFile = fullfile(folder, 'structure.oebin');
  writeText(structureFile, structureText);
  dataFile = fullfile(folder, 'continuous', 'Acq-100.0', 'continuous.dat');
  fid = fopen(dataFile, 'w');
  fwrite(fid, samples', 'int16', 0, 'l');
  fclose(fid);
  fid = fopen(fullfile(folder, 'continuous', 'Other-101.0', 'continuous.dat'), 'w');
  fwrite(fid, zeros(3, 5), 'int16', 0, 'l');
  fclose(fid);
end

function folderDescribed()
  [~, readFolder, work, cleanup] = scratch();
  d = [10 -20; 30000 -1; 0 5];                   % 3 frames of 2 channels: 12 bytes
  [structureFile, dataFile] = writeFolder(work, twoStreams(sameKeyChannels()), d);
  info = readFolder(work);
  expectContractShape(info, 'folder');
  expectTrue(isequal(readFolder(structureFile), info), 'the structure file describes the folder otherwise than the folder');
  expectTrue(strcmp(info.container, 'probeFolder') && strcmp(info.file, dataFile), 'file or container');
  % The first stream: 2 channels at 30000 Hz, not the second's 3 at 1000 Hz.
  expectTrue(info.channels == 2 && info.sampleRate == 30000 && info.frames == 3 && isequal(info.samples, [3 3]), ...
             'channels, rate or frames');
  expectTrue(isequal(info.names, {'CH1', 'ADC1'}) && isequal(info.units, {char([194 181 86]), 'V'}), 'names or units');
  expectTrue(isequal(info.gain, [0.195 0.00015]) && isequal(info.offset, [0 0]), 'gain or offset');
  expectTrue(abs(info.duration - 1e-4) < 1e-18 && isempty(info.startTime), 'duration 3 / 30000 or start time');
  expectTrue(strcmp(info.format, 'int16') && info.bytesPerSample == 2 && info.bytes == 12, 'format or bytes');
  L = info.layout;
  expectTrue(isscalar(L) && strcmp(L.file, dataFile) && strcmp(L.byteOrder, 'l') && L.recordBytes == 4 && ...
             L.records == 3 && isequal(L.sampleOffset, [0 2]) && isequal(L.sampleStride, [4 4]), 'layout');
  % Values by hand: frame 1 of channel 1 is 10 * 0.195 = 1.95 µV,
  % frame 1 of channel 2 is -20 * 0.00015 = -0.003 V, frame 2 of channel 1
  % 30000 * 0.195 = 5850 µV.
  expectTrue(abs(sampleAt(info, 1, 0) * info.gain(1) - 1.95) < 1e-12, 'channel 1 frame 1 in µV');
  expectTrue(abs(sampleAt(info, 2, 0) * info.gain(2) + 0.003) < 1e-15, 'channel 2 frame 1 in V');
  expectTrue(abs(sampleAt(info, 1, 1) * info.gain(1) - 5850) < 1e-9, 'channel 1 frame 2 in µV');
  for c = 1:2
    for s = 0:2
      expectTrue(sampleAt(info, c, s) == d(s + 1, c), 'channel %d sample %d through the layout', c, s);
    end
  end
  % A sample rate of 0: described, its duration 0.
  writeText(structureFile, strrep(twoStreams(sameKeyChannels()), '"sample_rate": 30000', '"sample_rate": 0'));
  info = readFolder(work);
  expectTrue(info.sampleRate == 0 && info.duration == 0 && info.frames == 3, 'sample rate 0: rate %g, duration %g', ...
             info.sampleRate, info.duration);
end

function folderChannelListsOfEitherShape()
  % Channel objects with different keys decode to a cell array, with the
  % same keys to a struct array: both give the same description. A channel
  % without units has unit '', one without a name its number.
  [~, readFolder, work, cleanup] = scratch();
  d = [1 2; 3 4];
  mixed = '[{"channel_name": "CH1", "bit_volts": 0.5, "units": "uV", "description": "x"}, {"channel_name": "CH2", "bit_volts": 2, "units": "mV"}]';
  same = '[{"channel_name": "CH1", "bit_volts": 0.5, "units": "uV"}, {"channel_name": "CH2", "bit_volts": 2, "units": "mV"}]';
  partial = '[{"bit_volts": 0.5}, {"channel_name": "CH2", "bit_volts": 2, "units": "mV"}]';
  writeFolder(fullfile(work, 'mixed'), twoStreams(mixed), d);
  writeFolder(fullfile(work, 'same'), twoStreams(same), d);
  writeFolder(fullfile(work, 'partial'), twoStreams(partial), d);
  a = readFolder(fullfile(work, 'mixed'));
  b = readFolder(fullfile(work, 'same'));
  c = readFolder(fullfile(work, 'partial'));
  expectTrue(isequal(a.gain, [0.5 2]) && isequal(a.units, {'uV', 'mV'}) && isequal(a.names, {'CH1', 'CH2'}), 'cell array of channels');
  expectTrue(isequal(rmfield(a, {'file', 'layout'}), rmfield(b, {'file', 'layout'})), 'the two shapes differ');
  expectTrue(isequal(c.gain, [0.5 2]) && isequal(c.units, {'', 'mV'}) && isequal(c.names, {'1', 'CH2'}), 'defaults of a channel');
  % Streams with different keys decode to a cell array: still the first.
  streams = strrep(twoStreams(same), '"folder_name": "Other-101.0/"', '"note": "x", "folder_name": "Other-101.0/"');
  writeFolder(fullfile(work, 'streams'), streams, d);
  e = readFolder(fullfile(work, 'streams'));
  expectTrue(e.channels == 2 && e.sampleRate == 30000 && isequal(e.gain, [0.5 2]) && ...
             ~isempty(strfind(e.file, 'Acq-100.0')), 'a cell array of streams: not the first stream');
end

function folderRejections()
  [~, readFolder, work, cleanup] = scratch();
  d = [10 -20; 30000 -1; 0 5];
  good = twoStreams(sameKeyChannels());
  % {structure text, id, words the message must hold}
  cases = {
    strrep(good, '"num_channels": 2', '"num_channels": 3'), 'recordingInfo:meta', {'num_channels', '3'}
    strrep(good, '"continuous"', '"discontinuous"'), 'recordingInfo:meta', {'continuous'}
    strrep(good, '"sample_rate": 30000, ', ''), 'recordingInfo:meta', {'sample_rate'}
    strrep(good, '"sample_rate": 30000', '"sample_rate": "fast"'), 'recordingInfo:header', {'sample_rate'}
    strrep(good, '"num_channels": 2', '"num_channels": 1.5'), 'recordingInfo:header', {'num_channels'}
    strrep(good, '"bit_volts": 0.195', '"bit_volts": "0.195"'), 'recordingInfo:header', {'bit_volts', 'channel 1'}
    strrep(good, '"bit_volts": 0.00015, ', ''), 'recordingInfo:meta', {'bit_volts', 'channel 2'}
    strrep(good, '"channel_name": "CH1"', '"channel_name": 7'), 'recordingInfo:header', {'channel_name'}
    good(1:end - 1), 'recordingInfo:header', {'JSON'}
    '[1, 2]', 'recordingInfo:header', {'JSON object'}
    strrep(good, '{"channel_name": "ADC1", "bit_volts": 0.00015, "units": "V"}', '5'), 'recordingInfo:header', {'channel 2', 'not an object'}
  };
  for k = 1:size(cases, 1)
    folder = fullfile(work, sprintf('case%d', k));
    structureFile = writeFolder(folder, cases{k, 1}, d);
    message = expectRejected(readFolder, {folder}, cases{k, 2}, sprintf('case %d', k));
    expectTrue(~isempty(strfind(message, structureFile)), 'case %d: "%s" does not name the structure file', k, message);
    for w = cases{k, 3}
      expectTrue(~isempty(strfind(message, w{1})), 'case %d: "%s" does not name %s', k, message, w{1});
    end
  end
  % The data file missing: dataFile, naming it and the structure file.
  folder = fullfile(work, 'lost');
  [structureFile, dataFile] = writeFolder(folder, good, d);
  delete(dataFile);
  message = expectRejected(readFolder, {structureFile}, 'recordingInfo:dataFile', 'missing continuous.dat');
  expectTrue(~isempty(strfind(message, dataFile)) && ~isempty(strfind(message, structureFile)), ...
             'missing continuous.dat: "%s"', message);
  % 13 bytes: not whole frames of 2 channels.
  folder = fullfile(work, 'odd');
  [structureFile, dataFile] = writeFolder(folder, good, d);
  fid = fopen(dataFile, 'a');  fwrite(fid, 1, 'uint8');  fclose(fid);
  message = expectRejected(readFolder, {folder}, 'recordingInfo:recordSize', 'odd size');
  expectTrue(~isempty(strfind(message, dataFile)) && ~isempty(strfind(message, '13')), 'odd size: "%s"', message);
  % A folder without a structure file.
  empty = fullfile(work, 'empty');
  mkdir(empty);
  message = expectRejected(readFolder, {empty}, 'recordingInfo:file', 'no structure file');
  expectTrue(~isempty(strfind(message, 'structure.oebin')), 'no structure file: "%s"', message);
end

% ------------------------------------------------------------ end to end

function readThroughRecordingInfoAndRecordingRead()
  % recordingInfo picks the reader from the .meta or .bin name, the folder
  % or its structure.oebin; recordingRead gives d * gain per channel.
  [readMeta, readFolder, work, cleanup] = scratch();
  d = baseSamples();
  [metaFile, binFile] = writePair(work, 'rec.probe0.ap', baseMeta(), d);
  own = readMeta(metaFile);
  for file = {metaFile, binFile}
    info = recordingInfo(file{1});
    expectTrue(strcmp(info.container, 'probeMeta') && isequal(info.names, own.names) && ...
               isequal(info.gain, own.gain) && isequal(info.units, own.units), '%s: not the reader''s description', file{1});
    x = recordingRead(info, 1, 4);
    % frame 2 of channel 1: 100 * 0.6/512/500 = 2.34375e-4 V; the sync word as stored
    expectTrue(isequal(x, [d(:, 1) * (0.6 / 512 / 500), d(:, 2) * (0.6 / 512 / 1000), d(:, 3)]), ...
               '%s: values read', file{1});
    expectTrue(abs(x(2, 1) - 2.34375e-4) < 1e-18 && x(4, 3) == 4096, '%s: values by hand', file{1});
  end
  folder = fullfile(work, 'folder');
  f = [10 -20; 30000 -1; 0 5];
  structureFile = writeFolder(folder, twoStreams(sameKeyChannels()), f);
  own = readFolder(folder);
  for file = {folder, structureFile}
    info = recordingInfo(file{1});
    expectTrue(strcmp(info.container, 'probeFolder') && isequal(info.names, own.names) && ...
               isequal(info.gain, own.gain) && isequal(info.units, own.units), '%s: not the reader''s description', file{1});
    x = recordingRead(info, 1, 3);
    % 10 * 0.195 = 1.95 µV, -20 * 0.00015 = -0.003 V
    expectTrue(isequal(x, [f(:, 1) * 0.195, f(:, 2) * 0.00015]), '%s: values read', file{1});
    expectTrue(abs(x(1, 1) - 1.95) < 1e-12 && abs(x(1, 2) + 0.003) < 1e-15, '%s: values by hand', file{1});
  end
end

% ---------------------------------------------------------------- mutation

function mutatedFilesGiveADescriptionOrARecordingInfoError()
  % 300 mutations of the .meta text and 300 of the structure file (as text,
  % and as decoded JSON with a value replaced or a key taken out): every
  % call returns a description of the contract's shape or raises an
  % identifier starting with recordingInfo:.
  [readMeta, readFolder, work, cleanup] = scratch();
  rand('state', 11);
  lines = baseMeta();
  metaText = sprintf('%s\n', lines{:});
  [metaFile, binFile] = writePair(work, 'm.probe0.ap', baseMeta(), baseSamples());
  described = 0;
  for trial = 1:300
    writeText(metaFile, mutateText(metaText));
    described = described + tryReader(readMeta, binFile, sprintf('meta mutation %d', trial));
  end
  expectTrue(described >= 10 && described <= 290, 'only %d of 300 mutated .meta files described', described);

  folder = fullfile(work, 'f');
  good = twoStreams(sameKeyChannels());
  writeFolder(folder, good, [10 -20; 30000 -1; 0 5]);
  structureFile = fullfile(folder, 'structure.oebin');
  top = jsondecode(good);
  described = 0;
  for trial = 1:300
    if rand() < 0.5
      text = mutateText(good);
    else
      text = jsonencode(mutateValue(top, 0));
    end
    writeText(structureFile, text);
    described = described + tryReader(readFolder, folder, sprintf('structure mutation %d', trial));
  end
  expectTrue(described >= 10 && described <= 290, 'only %d of 300 mutated structure files described', described);
end

function ok = tryReader(reader, file, what)
  ok = 0;
  try
    info = reader(file);
    ok = 1;
  catch err
    if ~strncmp(err.identifier, 'recordingInfo:', 14)
      error('octaveTests:failed', '%s: raised "%s" (%s)', what, err.identifier, err.message);
    end
    return;
  end
  expectContractShape(info, what);
end

function text = mutateText(text)
% One to three of: a character replaced, a span taken out, a span doubled,
% a value replaced by a troublesome one.
  oddValues = {'', '0', '-1', 'NaN', 'Inf', '1e400', '3.5', 'abc', '(', '()', '(0,1)(0 0 0 0 0 0)', ...
              '(0,2)(0 0 0 -1 1 1)', '((;:))', '65537', '1e15', '2021-02-30T25:61:61', 'null', '[]', '{}', ...
              '"x"', '[{}]', 'true', char([0 200 255])};
  alphabet = ['=(),;:-.{}[]"0123456789eExT ' char(10) char(0) char(181)];
  for m = 1:1 + floor(3 * rand())
    n = numel(text);
    at = 1 + floor(n * rand());
    switch floor(4 * rand())
      case 0
        text(at) = alphabet(1 + floor(numel(alphabet) * rand()));
      case 1
        text(at:min(n, at + floor(20 * rand()))) = [];
      case 2
        span = text(at:min(n, at + floor(30 * rand())));
        text = [text(1:at) span text(at + 1:end)];
      otherwise
        % replace the token after a '=' or ':' up to the next separator
        marks = find(text == '=' | text == ':');
        if isempty(marks)
          continue;
        end
        from = marks(1 + floor(numel(marks) * rand())) + 1;
        upto = from - 1 + find(ismember(text(from:end), [char(10) ',}]()']), 1) - 1;
        if isempty(upto)
          upto = numel(text);
        end
        text = [text(1:from - 1) oddValues{1 + floor(numel(oddValues) * rand())} text(upto + 1:end)];
    end
    if isempty(text)
      text = ' ';
    end
  end
end

function v = mutateValue(v, depth)
% V with one value somewhere below it replaced by a value of another kind,
% or one key taken out.
  kinds = {[], 'text', -3, 1.5, 1e12, NaN, true, [1 2 3], {1, 'a'}, struct('a', 1), struct('x', {1, 2}), ''};
  if isstruct(v) && ~isempty(v)
    k = 1 + floor(numel(v) * rand());
    names = fieldnames(v);
    if isempty(names)
      v = kinds{1 + floor(numel(kinds) * rand())};
      return;
    end
    f = names{1 + floor(numel(names) * rand())};
    r = rand();
    if r < 0.15
      v = rmfield(v, f);
    elseif r < 0.4 || depth > 4
      v(k).(f) = kinds{1 + floor(numel(kinds) * rand())};
    else
      v(k).(f) = mutateValue(v(k).(f), depth + 1);
    end
  elseif iscell(v) && ~isempty(v)
    k = 1 + floor(numel(v) * rand());
    v{k} = mutateValue(v{k}, depth + 1);
  else
    v = kinds{1 + floor(numel(kinds) * rand())};
  end
end
