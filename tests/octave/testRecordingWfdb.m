function tests = testRecordingWfdb()
% readWfdb: a text header (<rec>.hea), the signal files it names and the
% annotation file <rec>.atr. Fixtures written byte by byte, values worked
% out by hand and read back through the layout as recordingRead would,
% calibration, annotations as events, rejections, and headers mutated at
% random that must give a description or a recordingInfo error, nothing
% else; and the same files through recordingInfo and recordingRead.
  toolboxRoot(fileparts(fileparts(fileparts(mfilename('fullpath')))));
  tests = {@formatSixteenTwoSignals, @formatTwelveBitThreeSignals, @gainBaselineAndUnits, ...
           @signalsInTwoFiles, @formatsTwentyFourAndThirtyTwo, @annotationsBecomeEvents, @randomAnnotationBytes, @rejections, ...
           @mutatedHeadersGiveADescriptionOrARecordingInfoError, @recordingInfoAndRecordingReadThroughTheReader};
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
  copyfile(fullfile(root, 'toolbox', 'private', 'readWfdb.m'), copies);
  addpath(copies);
  cleanup = onCleanup(@() removeScratch(copies, work));
  read = str2func('readWfdb');
  work = fullfile(work, 'data');
end

function removeScratch(copies, work)
  rmpath(copies);
  confirm_recursive_rmdir(false, 'local');
  rmdir(fileparts(copies), 's');
end

function header = writeHeader(folder, name, lines)
  header = fullfile(folder, [name '.hea']);
  writeBytes(header, uint8(sprintf('%s\r\n', lines{:})));
end

function writeBytes(file, bytes)
  fid = fopen(file, 'w');
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

function [value, lastByte] = sampleAt(info, c, s)
% The stored value of sample S (from 0) of channel C, read where the layout
% puts it (record = floor(s / rs)): for 16-bit samples at byte headerBytes +
% record * recordBytes + sampleOffset + mod(s, rs) * sampleStride; for
% pack212 stream sample record * (samples per frame) + sampleOffset +
% mod(s, rs) * sampleStride, two samples in each three bytes. LASTBYTE is
% the file byte count the sample needs.
  for L = info.layout(:)'
    k = find(L.channels == c, 1);
    if ~isempty(k)
      break;
    end
  end
  rs = L.recordSamples(k);
  record = floor(s / rs);
  fid = fopen(L.file, 'r');
  closer = onCleanup(@() fclose(fid));
  if strcmp(L.type, 'pack212')
    i = record * L.recordBytes / 1.5 + L.sampleOffset(k) + mod(s, rs) * L.sampleStride(k);
    at = L.headerBytes + 3 * floor(i / 2);
    fseek(fid, at, 'bof');
    b = double(fread(fid, 3, 'uint8'))';
    b(end + 1:3) = 0;
    if mod(i, 2) == 0
      value = b(1) + 256 * mod(b(2), 16);        % low 8 bits in byte 0, bits 8-11 in byte 1's low nibble
      lastByte = at + 2;
    else
      value = b(3) + 256 * floor(b(2) / 16);     % byte 2, bits 8-11 in byte 1's high nibble
      lastByte = at + 3;
    end
    value = value - 4096 * (value >= 2048);
  else
    at = L.headerBytes + record * L.recordBytes + L.sampleOffset(k) + mod(s, rs) * L.sampleStride(k);
    fseek(fid, at, 'bof');
    sizes = struct('int16', 2, 'int24', 3, 'int32', 4);
    b = double(fread(fid, sizes.(L.type), 'uint8'))';
    if L.byteOrder == 'b'
      b = fliplr(b);
    end
    lastByte = at + sizes.(L.type);
    value = b * 256 .^ (0:numel(b) - 1)';
    value = value - 2^(8 * numel(b)) * (value >= 2^(8 * numel(b) - 1));
  end
end

function lines = fuzzHeader()
% Four signals in three files: two interleaved 16-bit signals, one big
% endian at twice the rate after a 4-byte preamble, one of 12-bit pairs.
  lines = {'# made by hand', 'fz 4 500 2 08:00:00 01/02/2020', ...
           'fzA.dat 16 200(10)/uV 12 0 0 0 0 lead I', 'fzA.dat 16 100', ...
           'fzB.dat 61x2+4 50', 'fzC.dat 212 400(-3)/mV 12 0', '# end'};
end

function writeFuzzFiles(work)
  writeBytes(fullfile(work, 'fzA.dat'), [1 0 2 0 3 0 4 0]);
  writeBytes(fullfile(work, 'fzB.dat'), [9 9 9 9 1 2 255 254 0 5 0 6]);
  writeBytes(fullfile(work, 'fzC.dat'), [1 240 255]);
end

% ------------------------------------------------------------------- tests

function formatSixteenTwoSignals()
  % Frames (1, -1), (-2, 1000), (300, -300), (7, 8) as 16-bit little endian:
  % 01 00 FF FF | FE FF E8 03 | 2C 01 D4 FE | 07 00 08 00. The header says 3
  % frames, so the fourth is not counted.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'rec16.dat'), [1 0 255 255 254 255 232 3 44 1 212 254 7 0 8 0]);
  lines = {'# a record made by hand', 'rec16 2 360 3 10:20:30 15/06/2023', '', ...
           'rec16.dat 16 200(10)/uV 12 0 0 0 0 ECG lead I', 'rec16.dat 16 100 12 5 0 0 0', '#end'};
  info = read(writeHeader(work, 'rec16', lines));
  L = info.layout;
  expectTrue(strcmp(info.container, 'wfdb') && info.channels == 2 && strcmp(info.file, fullfile(work, 'rec16.dat')) && ...
             info.bytes == 16 && strcmp(info.format, 'int16') && info.bytesPerSample == 2, 'description');
  expectTrue(isscalar(L) && strcmp(L.type, 'int16') && L.byteOrder == 'l' && L.headerBytes == 0 && ...
             isequal([L.recordBytes, L.records, L.channels, L.recordSamples, L.sampleOffset, L.sampleStride], ...
                     [4, 3, 1 2, 1 1, 0 2, 2 2]), 'layout');
  expectTrue(isequal(info.samples, [3 3]) && info.frames == 3 && info.sampleRate == 360 && ...
             abs(info.duration - 3 / 360) < 1e-15, 'samples %s at %g Hz', mat2str(info.samples), info.sampleRate);
  expectTrue(isequal(info.names, {'ECG lead I', 'signal 2'}) && isequal(info.units, {'uV', 'mV'}), ...
             'names %s, units %s', strjoin(info.names, '|'), strjoin(info.units, '|'));
  % gain 1/200 = 0.005, offset -10 * 0.005 = -0.05; signal 2 has no
  % baseline, so its ADC zero 5: gain 1/100 = 0.01, offset -5 * 0.01 = -0.05.
  expectTrue(max(abs([info.gain, info.offset] - [0.005 0.01 -0.05 -0.05])) < 1e-15, 'gain %s, offset %s', ...
             mat2str(info.gain), mat2str(info.offset));
  expectTrue(isequal(info.startTime, [2023 6 15 10 20 30]), 'start %s', mat2str(info.startTime));
  stored = [1 -2 300; -1 1000 -300];
  for c = 1:2
    for s = 0:2
      v = sampleAt(info, c, s);
      expectTrue(v == stored(c, s + 1), 'signal %d sample %d read %d', c, s, v);
    end
  end
  % No sample count: the file's 4 whole frames; no frequency: 250 Hz; a
  % time without a date gives no start.
  lines{2} = 'rec16 2';
  info = read(writeHeader(work, 'rec16', lines));
  expectTrue(info.layout.records == 4 && info.sampleRate == 250 && isempty(info.startTime), ...
             'without nsamp and fs: %d records at %g Hz', info.layout.records, info.sampleRate);
  lines{2} = 'rec16 2 360/1 0 10:20:30';
  info = read(writeHeader(work, 'rec16', lines));
  expectTrue(info.layout.records == 4 && info.sampleRate == 360 && isempty(info.startTime), 'nsamp 0');
end

function formatTwelveBitThreeSignals()
  % Three signals in 12-bit pairs; frames (1, -1, 2047), (-2048, 100, -100),
  % (0, 5, -5), (7, 8, 9): the stream 1 -1 | 2047 -2048 | 100 -100 | 0 5 |
  % -5 7 | 8 9, pairs crossing frames. A pair (a, b) is a's low byte, then
  % a's bits 8-11 in the low nibble and b's in the high nibble, then b's
  % low byte: (1, -1 = FFF) -> 01 F0 FF; (7FF, 800) -> FF 87 00; (064, F9C)
  % -> 64 F0 9C; (0, 5) -> 00 00 05; (FFB, 007) -> FB 0F 07; (8, 9) -> 08 00 09.
  [read, work, cleanup] = scratch();
  bytes = [1 240 255, 255 135 0, 100 240 156, 0 0 5, 251 15 7, 8 0 9];
  writeBytes(fullfile(work, 'r212.dat'), bytes);
  lines = {'r212 3 100 4', 'r212.dat 212 200 12 0', 'r212.dat 212 200 12 0', 'r212.dat 212 200 12 0'};
  header = writeHeader(work, 'r212', lines);
  info = read(header);
  L = info.layout;
  expectTrue(strcmp(info.format, 'pack212') && info.bytesPerSample == 1.5 && info.bytes == 18 && ...
             strcmp(L.type, 'pack212') && L.headerBytes == 0, 'type %s', info.format);
  % A frame is 3 samples = 4.5 bytes; 18 bytes hold 12 samples = 4 frames.
  expectTrue(isequal([L.recordBytes, L.records, L.channels, L.recordSamples, L.sampleOffset, L.sampleStride], ...
                     [4.5, 4, 1 2 3, 1 1 1, 0 1 2, 1 1 1]), 'layout');
  expectTrue(isequal(info.samples, [4 4 4]) && info.duration == 0.04, 'samples %s', mat2str(info.samples));
  stored = [1 -1 2047; -2048 100 -100; 0 5 -5; 7 8 9]';
  for c = 1:3
    for s = 0:3
      v = sampleAt(info, c, s);
      expectTrue(v == stored(c, s + 1), 'signal %d sample %d read %d, expected %d', c, s, v, stored(c, s + 1));
    end
  end
  % Without a sample count, 16 bytes hold floor(16 * 2 / 3) = 10 samples:
  % 3 whole frames.
  writeBytes(fullfile(work, 'r212.dat'), bytes(1:16));
  lines{1} = 'r212 3 100';
  info = read(writeHeader(work, 'r212', lines));
  expectTrue(info.layout.records == 3 && isequal(info.samples, [3 3 3]), '16 bytes: %d frames', info.layout.records);
end

function gainBaselineAndUnits()
  % value = (sample - baseline) / adcgain: gain 1/adcgain (adcgain 0 or
  % missing -> 200), offset -baseline * gain; the baseline is the ADC zero
  % when not given; units mV when not given.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'g.dat'), [0 0]);
  cases = {
    'g.dat 16',                                   0.005, 0,    'mV',   'signal 1'
    'g.dat 16 200',                               0.005, 0,    'mV',   'signal 1'
    'g.dat 16 0',                                 0.005, 0,    'mV',   'signal 1'      % 0 -> 200
    'g.dat 16 0(1000)/mV',                        0.005, -5,   'mV',   'signal 1'      % -1000 / 200
    'g.dat 16 100(-50)/uV',                       0.01,  0.5,  'uV',   'signal 1'      % 50 / 100
    'g.dat 16 100 12 20',                         0.01,  -0.2, 'mV',   'signal 1'      % ADC zero 20
    'g.dat 16 100(0) 12 20',                      0.01,  0,    'mV',   'signal 1'      % baseline given wins
    'g.dat 16 2.5/mmHg 16 0 0 0 0 Blood pressure', 0.4,   0,    'mmHg', 'Blood pressure'
    % descriptions in UTF-8 (2 and 4 bytes) kept as they are
    ['g.dat 16 2.5/mmHg 16 0 0 0 0 ' char([194 181]) 'V'], 0.4, 0, 'mmHg', [char([194 181]) 'V']
    ['g.dat 16 2.5/mmHg 16 0 0 0 0 ' char([240 159 152 128])], 0.4, 0, 'mmHg', char([240 159 152 128])
  };
  for k = 1:size(cases, 1)
    info = read(writeHeader(work, 'g', {'g 1 100', cases{k, 1}}));
    expectTrue(abs(info.gain - cases{k, 2}) < 1e-15 && abs(info.offset - cases{k, 3}) < 1e-15 && ...
               strcmp(info.units{1}, cases{k, 4}) && strcmp(info.names{1}, cases{k, 5}), ...
               'case %d "%s": gain %.17g, offset %.17g, unit %s, name %s', k, cases{k, 1}, info.gain, ...
               info.offset, info.units{1}, info.names{1});
  end
  % A Latin-1 byte 194 as the header's last byte (no line break after it)
  % is a UTF-8 lead without its continuation: it becomes C3 82.
  header = fullfile(work, 'g.hea');
  writeBytes(header, [uint8(sprintf('g 1 100\ng.dat 16 200 16 0 0 0 0 u')) 194]);
  info = read(header);
  expectTrue(isequal(double(info.names{1}), [117 195 130]), 'Latin-1 last byte: name %s', mat2str(double(info.names{1})));
  % A base time in the hour's last minute; no annotation file: no events (0 by 1).
  info = read(writeHeader(work, 'g', {'g 1 100 1 10:59:30 02/03/2020', 'g.dat 16'}));
  expectTrue(isequal(info.startTime, [2020 3 2 10 59 30]), 'start %s', mat2str(info.startTime));
  expectTrue(isequal(size(info.events), [0 1]), 'events %s without an annotation file', mat2str(size(info.events)));
end

function signalsInTwoFiles()
  % twoA.dat: signals 1 and 2 interleaved, frames (1, 2), (3, 4). twoB.dat:
  % a 4-byte preamble, then signal 3, big endian, 2 samples per frame:
  % 258 = 01 02, -2 = FF FE, 5, 6. 500 Hz frames, so signal 3 runs at
  % 1000 Hz; 2 frames: 2, 2 and 4 samples, 2 / 500 = 0.004 s.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'twoA.dat'), [1 0 2 0 3 0 4 0]);
  writeBytes(fullfile(work, 'twoB.dat'), [9 9 9 9 1 2 255 254 0 5 0 6]);
  lines = {'two 3 500 2', 'twoA.dat 16', 'twoA.dat 16', 'twoB.dat 61x2+4'};
  info = read(writeHeader(work, 'two', lines));
  L = info.layout;
  expectTrue(numel(L) == 2 && strcmp(L(1).file, fullfile(work, 'twoA.dat')) && ...
             strcmp(L(2).file, fullfile(work, 'twoB.dat')), '%d layout elements', numel(L));
  expectTrue(isequal([L(1).recordBytes, L(1).records, L(1).channels, L(1).sampleOffset, L(1).headerBytes], ...
                     [4, 2, 1 2, 0 2, 0]) && L(1).byteOrder == 'l', 'first file');
  expectTrue(isequal([L(2).recordBytes, L(2).records, L(2).channels, L(2).recordSamples, L(2).sampleOffset, ...
                      L(2).sampleStride, L(2).headerBytes], [4, 2, 3, 2, 0, 2, 4]) && L(2).byteOrder == 'b', ...
             'second file');
  expectTrue(isequal(info.samples, [2 2 4]) && isequal(info.sampleRate, [500 500 1000]) && info.frames == 4 && ...
             abs(info.duration - 0.004) < 1e-15 && info.bytes == 8 && strcmp(info.file, L(1).file), ...
             'samples %s, rates %s', mat2str(info.samples), mat2str(info.sampleRate));
  got = [sampleAt(info, 1, 1), sampleAt(info, 2, 1), sampleAt(info, 3, 0), sampleAt(info, 3, 1), ...
         sampleAt(info, 3, 2), sampleAt(info, 3, 3)];
  expectTrue(isequal(got, [3 4 258 -2 5 6]), 'read %s', mat2str(got));
end

function formatsTwentyFourAndThirtyTwo()
  % Format 24: -2 = FF FF FE -> FE FF FF, 70000 = 01 11 70 -> 70 11 01.
  % Format 32: -300 = FF FF FE D4 -> D4 FE FF FF, -2147483647 = 80 00 00 01
  % -> 01 00 00 80. One signal per file, 2 frames each.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'w24.dat'), [254 255 255 112 17 1]);
  writeBytes(fullfile(work, 'w32.dat'), [212 254 255 255 1 0 0 128]);
  info = read(writeHeader(work, 'w', {'w 2 100', 'w24.dat 24 1000', 'w32.dat 32 1000'}));
  L = info.layout;
  expectTrue(strcmp(info.format, 'int24') && info.bytesPerSample == 3 && info.bytes == 6 && ...
             strcmp(L(1).type, 'int24') && strcmp(L(2).type, 'int32') && all([L.byteOrder] == 'l'), ...
             'types %s, %s', L(1).type, L(2).type);
  expectTrue(isequal([L.recordBytes], [3 4]) && isequal([L.records], [2 2]) && isequal([L.sampleStride], [3 4]) && ...
             isequal(info.samples, [2 2]) && isequal(info.gain, [0.001 0.001]), 'layout');
  got = [sampleAt(info, 1, 0), sampleAt(info, 1, 1), sampleAt(info, 2, 0), sampleAt(info, 2, 1)];
  expectTrue(isequal(got, [-2 70000 -300 -2147483647]), 'read %s', mat2str(got));
end

function annotationsBecomeEvents()
  % 16-bit little-endian words, code * 1024 + time step:
  %   N (1) after 10:      1034 = 040A            -> 0A 04
  %   SKIP (59):          60416 = EC00            -> 00 EC, then 70000 =
  %     0x00011170, high word first: 01 00, 70 11
  %   V (5) after 6:       5126 = 1406            -> 06 14   (70016)
  %   + (28) after 4:     28676 = 7004            -> 04 70   (70020)
  %   AUX (63) 3 bytes:   64515 = FC03            -> 03 FC, '(AF' padded: 28 41 46 00
  %   NUM (60) 2, CHN (62) 1: F002, F801          -> 02 F0, 01 F8
  %   code 45 after 1:    46081 = B401            -> 01 B4   (70021)
  %   SKIP 1000, its high word 00 00 (not the end): 00 EC, 00 00, E8 03
  %   N (1) after 0:       1024 = 0400            -> 00 04   (71021)
  %   end: 00 00, and bytes after it that are not read.
  % At 250 Hz: 10 / 250 = 0.04 s, 70016 / 250 = 280.064 s, 280.08 s,
  % 280.084 s, 71021 / 250 = 284.084 s.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'ann.dat'), [0 0]);
  header = writeHeader(work, 'ann', {'ann 1 250', 'ann.dat 16'});
  atr = fullfile(work, 'ann.atr');
  bytes = [10 4, 0 236, 1 0, 112 17, 6 20, 4 112, 3 252, 40 65 70 0, 2 240, 1 248, 1 180, ...
           0 236, 0 0, 232 3, 0 4, 0 0, 4 112];
  writeBytes(atr, bytes);
  info = read(header);
  e = info.events;
  expectTrue(isequal(size(e), [5 1]), 'events %s', mat2str(size(e)));
  expectTrue(isequal([e.onset], [0.04 280.064 280.08 280.084 284.084]) && isequal([e.duration], [0 0 0 0 0]), ...
             'onsets %s', mat2str([e.onset], 10));
  expectTrue(isequal({e.text}, {'N', 'V', '+ (AF', 'code 45', 'N'}), 'texts %s', strjoin({e.text}, '|'));
  % An AUX that runs past the end of the file is refused.
  writeBytes(atr, [10 4, 9 252, 40 65]);
  message = expectRejected(read, {header}, 'recordingInfo:annotation', 'AUX past the end');
  expectTrue(~isempty(strfind(message, atr)) && ~isempty(strfind(message, 'AUX')), 'message "%s"', message);
  % No annotation file: no events.
  delete(atr);
  info = read(header);
  expectTrue(isequal(size(info.events), [0 1]) && isequal(fieldnames(info.events), {'onset'; 'duration'; 'text'}), ...
             'without an annotation file');
end

function randomAnnotationBytes()
  % 300 annotation files of 0 to 40 random bytes, from a fixed seed, each
  % read as a plain word-by-word walk reads it (walkAnnotations below): the
  % same onsets and texts, or, where the walk finds a SKIP or AUX cut off by
  % the end, a recordingInfo:annotation error.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'ann.dat'), [0 0]);
  header = writeHeader(work, 'ann', {'ann 1 250', 'ann.dat 16'});
  state = 7;
  refused = 0;
  for m = 1:300
    [state, n] = nextRandom(state, 41);
    bytes = zeros(1, n - 1);
    for k = 1:n - 1
      [state, b] = nextRandom(state, 256);
      bytes(k) = b - 1;
    end
    writeBytes(fullfile(work, 'ann.atr'), bytes);
    [onsets, texts, cut] = walkAnnotations(bytes, 250);
    if cut
      expectRejected(read, {header}, 'recordingInfo:annotation', sprintf('bytes %s', mat2str(bytes)));
      refused = refused + 1;
      continue;
    end
    info = read(header);
    e = info.events;
    expectTrue(isequal(size(e), [numel(onsets) 1]) && isequal([e.onset], onsets) && ...
               isequal({e.text}, texts), 'bytes %s: %d events, expected %d', mat2str(bytes), numel(e), numel(onsets));
  end
  expectTrue(refused > 0 && refused < 300, '%d of 300 refused', refused);
end

function [onsets, texts, cut] = walkAnnotations(bytes, fs)
% The annotations one word at a time: code = word / 1024, step = word mod
% 1024; 0 with step 0 ends; SKIP (59) adds the next two words (high first,
% signed 32-bit); AUX (63) appends its step-many bytes (padded to even, up
% to a NUL) to the last annotation's text; 60-62 change nothing here; code
% 0 moves the time only; others are annotations. CUT: a SKIP or AUX runs
% past the end.
  symbols = {'N', 'L', 'R', 'a', 'V', 'F', 'J', 'A', 'S', 'E', 'j', '/', 'Q', '~', '', '|', '', 's', 'T', ...
             '*', 'D', '"', '=', 'p', 'B', '^', 't', '+', 'u', '?', '!', '[', ']', 'e', 'n', '@', 'x', ...
             'f', '(', ')', 'r'};
  onsets = [];
  texts = {};
  cut = false;
  n = floor(numel(bytes) / 2);
  k = 1;
  t = 0;
  while k <= n
    word = bytes(2 * k - 1) + 256 * bytes(2 * k);
    code = floor(word / 1024);
    step = mod(word, 1024);
    k = k + 1;
    if code == 0 && step == 0
      break;
    elseif code == 59
      if k + 1 > n
        cut = true;
        return;
      end
      skip = (bytes(2 * k - 1) + 256 * bytes(2 * k)) * 65536 + bytes(2 * k + 1) + 256 * bytes(2 * k + 2);
      t = t + skip - 2^32 * (skip >= 2^31);
      k = k + 2;
    elseif code == 63
      if 2 * (k - 1) + step > numel(bytes)
        cut = true;
        return;
      end
      aux = char(bytes(2 * (k - 1) + (1:step)));
      aux = aux(1:find([aux char(0)] == char(0), 1) - 1);
      if ~isempty(texts) && ~isempty(aux)
        texts{end} = [texts{end} ' ' aux];
      end
      k = k + ceil(step / 2);
    elseif code == 0
      t = t + step;
    elseif code < 60
      t = t + step;
      onsets(end + 1) = t / fs;
      if code <= numel(symbols) && ~isempty(symbols{code})
        texts{end + 1} = symbols{code};
      else
        texts{end + 1} = sprintf('code %d', code);
      end
    end
  end
end

function rejections()
  % A missing signal file names the header and the file; a field that does
  % not parse, too few signal lines or a file's signals split apart are
  % refused with their identifiers, the message naming the file and field.
  [read, work, cleanup] = scratch();
  header = writeHeader(work, 'rec', {'rec 1 100', 'rec.dat 16'});
  message = expectRejected(read, {header}, 'recordingInfo:dataFile', 'no signal file');
  expectTrue(~isempty(strfind(message, header)) && ~isempty(strfind(message, 'rec.dat')), ...
             'message "%s" does not name both files', message);
  writeBytes(fullfile(work, 'rec.dat'), zeros(1, 12));
  writeBytes(fullfile(work, 'other.dat'), zeros(1, 12));
  cases = {
    {'rec 1 100', 'rec.dat 8'},                                  'recordingInfo:header', 'format 8'
    {'rec 1 100', 'rec.dat 16x0'},                               'recordingInfo:header', 'samples per frame'
    {'rec 1 100', 'rec.dat sixteen'},                            'recordingInfo:header', 'format "sixteen"'
    {'rec 2 100', 'rec.dat 16'},                                 'recordingInfo:header', '2 signals'
    {'rec 1 abc', 'rec.dat 16'},                                 'recordingInfo:header', 'sampling frequency'
    {'rec 1 0', 'rec.dat 16'},                                   'recordingInfo:header', 'sampling frequency'
    {'rec 1 100 x', 'rec.dat 16'},                               'recordingInfo:header', 'number of samples'
    {'rec 1 100 -4', 'rec.dat 16'},                              'recordingInfo:header', 'number of samples'
    {'rec/2 1 100', 'rec.dat 16'},                               'recordingInfo:header', 'segments'
    {'rec 1.5 100', 'rec.dat 16'},                               'recordingInfo:header', 'number of signals'
    {'rec 0 100'},                                               'recordingInfo:meta',   'no signals'
    {'rec'},                                                     'recordingInfo:meta',   'number of signals'
    {'# only a comment'},                                        'recordingInfo:meta',   'record line'
    {'rec 1 100', 'rec.dat 16 x200'},                            'recordingInfo:header', 'gain'
    {'rec 1 100', 'rec.dat 16 200(a)'},                          'recordingInfo:header', 'baseline'
    {'rec 1 100', 'rec.dat 16 200 12 zero'},                     'recordingInfo:header', 'ADC zero'
    {'rec 1 100 3 25:00:00', 'rec.dat 16'},                      'recordingInfo:header', 'base time'
    {'rec 1 100 3 10:00:00 32/13/2020', 'rec.dat 16'},           'recordingInfo:header', 'base date'
    {'rec 3 100', 'rec.dat 16', 'other.dat 16', 'rec.dat 16'},   'recordingInfo:header', 'consecutive'
    {'rec 2 100', 'rec.dat 16', 'rec.dat 212'},                  'recordingInfo:header', 'format or byte offset'
  };
  for k = 1:size(cases, 1)
    header = writeHeader(work, 'rec', cases{k, 1});
    message = expectRejected(read, {header}, cases{k, 2}, sprintf('case %d', k));
    expectTrue(~isempty(strfind(message, header)) && ~isempty(strfind(message, cases{k, 3})), ...
               'case %d: message "%s" does not name the file and %s', k, message, cases{k, 3});
  end
end

function mutatedHeadersGiveADescriptionOrARecordingInfoError()
  % 400 copies of a valid header, each with 1 to 4 random edits (a byte
  % replaced by one of a set that matters to the syntax, a byte removed or
  % doubled, a line removed or doubled), from a fixed seed. Each gives a
  % description whose every channel's last sample lies inside its file, or
  % an error whose identifier starts with recordingInfo:.
  [read, work, cleanup] = scratch();
  writeFuzzFiles(work);
  writeBytes(fullfile(work, 'fz.atr'), [10 4, 3 252, 40 65 70 0, 0 0]);
  lines = fuzzHeader();
  text = sprintf('%s\n', lines{:});
  header = fullfile(work, 'fz.hea');
  alphabet = [' /:+x().#-e0123456789' char(9) char(10) char(13) 'AZ' char([181 194 0 255])];
  state = 20240602;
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
    expectTrue(numel(info.names) == C && numel(info.units) == C && all(isfinite(info.gain)) && ...
               all(isfinite(info.offset)) && isequal(sort([info.layout.channels]), 1:C), ...
               'mutation %d: description of %d channels', m, C);
    for c = 1:C
      if info.samples(c) > 0
        [~, lastByte] = sampleAt(info, c, info.samples(c) - 1);
        for L = info.layout(:)'
          if any(L.channels == c)
            d = dir(L.file);
            expectTrue(lastByte <= d.bytes, 'mutation %d: channel %d ends at byte %d of %d', m, c, lastByte, d.bytes);
          end
        end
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
  % recordingInfo picks this reader for a .hea and gives its description;
  % recordingRead then reads through its layout: the 12-bit fixture with
  % adcgain 1 gives the stored values; the 16-bit pair with adcgain 200
  % (baseline 10) and 100 (ADC zero 5) gives (1 - 10) / 200 = -0.045,
  % (-2 - 10) / 200 = -0.06, (-1 - 5) / 100 = -0.06, (1000 - 5) / 100 = 9.95.
  [read, work, cleanup] = scratch();
  writeBytes(fullfile(work, 'r212.dat'), [1 240 255, 255 135 0, 100 240 156, 0 0 5, 251 15 7, 8 0 9]);
  header = writeHeader(work, 'r212', {'r212 3 100 4', 'r212.dat 212 1', 'r212.dat 212 1', 'r212.dat 212 1'});
  info = recordingInfo(header);
  own = read(header);
  expectTrue(isequal(rmfield(info, 'startTime'), rmfield(own, 'startTime')) && isempty(info.startTime), ...
             'recordingInfo changed the reader''s description');
  x = recordingRead(info, 1, 4);
  expectTrue(isequal(x, [1 -1 2047; -2048 100 -100; 0 5 -5; 7 8 9]), 'recordingRead gave %s', mat2str(x));
  writeBytes(fullfile(work, 'rec16.dat'), [1 0 255 255 254 255 232 3]);
  header = writeHeader(work, 'rec16', {'rec16 2 360', 'rec16.dat 16 200(10)/uV', 'rec16.dat 16 100 12 5'});
  x = recordingRead(recordingInfo(header), 1, 2);
  expectTrue(max(max(abs(x - [-0.045 -0.06; -0.06 9.95]))) < 1e-12, 'recordingRead gave %s', mat2str(x));
end
