function tests = testRecordingEdf()
% recordingInfo and recordingRead on EDF, EDF+, BDF and BDF+ files: files
% written by EDFlib (an independent writer, built here from edfWriter.c),
% whose samples EDFlib read back must come out as d*gain + offset;
% fixtures written byte by byte (a record count of -1, EDF+D files with and
% without gaps, start dates, header text); rejections; and headers mutated
% at random, which must give a description or a recordingInfo error.
  toolboxRoot(fileparts(fileparts(fileparts(mfilename('fullpath')))));
  tests = {@edflibEdfPlusFile, @edflibBdfPlusFile, @recordCountOfMinusOne, @contiguousEdfPlusD, ...
           @edfPlusDWithAGapIsRefused, @startDates, @headerTextIsUtf8, @rejections, ...
           @mutatedHeadersGiveADescriptionOrARecordingInfoError};
end

function root = toolboxRoot(set)
% The project folder, set once by the main function.
  persistent saved;
  if nargin > 0
    saved = set;
  end
  root = saved;
end

% ------------------------------------------------------- files from EDFlib

function edflibEdfPlusFile()
  % 1 s records: 256, 64 and 1 samples each (256, 64 and 1 Hz); a
  % negative gain (physical minimum above the maximum) and ranges that
  % give an offset; annotations with and without a duration, one in UTF-8.
  plan.type = 'edf';
  plan.recordDuration = 1;
  plan.records = 10;
  plan.annotationSignals = 1;
  plan.start = [2021 3 4 5 6 7];
  plan.subsecond = 0;
  % (EDFlib writes the physical range with limited precision, 3276.7 as
  % 3276.699, so the ranges asked for are binary fractions it writes exactly.)
  plan.signals = {'EEG Fp1', 'uV', '-3276.75', '3276.5', -32768, 32767, 256;
                  'Resp', 'mV', '500', '-500', -2048, 2047, 64;
                  'Temp', 'degC', '34.5', '40.25', 0, 1000, 1};
  plan.annotations = {0, -1, 'Lights off';
                      12345, 5000, ['Stimulus ' char([194 181]) '-rhythm'];
                      90000, 20000, 'Arousal'};
  checkEdflibFile(plan);
end

function edflibBdfPlusFile()
  % 0.5 s records: 128, 128 and 1 samples each (256, 256 and 2 Hz), 24-bit
  % extremes, two annotation signals, and a start 0.1234 s after the
  % header's start time (EDFlib stamps every record and onset with it).
  plan.type = 'bdf';
  plan.recordDuration = 0.5;
  plan.records = 12;
  plan.annotationSignals = 2;
  plan.start = [2023 7 14 23 59 58];
  plan.subsecond = 0.1234;
  plan.signals = {'Fp1', 'uV', '-187500', '187500', -8388608, 8388607, 128;
                  'EMG', 'uV', '0.125', '-12.5', -1000, 999999, 128;
                  'Slow', 'degC', '40.25', '34.5', 0, 1000, 1};
  plan.annotations = {0, -1, 'start';
                      12345, 5000, ['Stimulus ' char([194 181]) '-rhythm'];
                      15000, -1, 'late';
                      17500, 2500, 'later';
                      55555, 1, ['Caf' char([195 169])]};
  checkEdflibFile(plan);
end

function checkEdflibFile(plan)
% Has EDFlib write PLAN's file and read it back, then compares what
% recordingInfo says with what was asked (the gain and offset computed as
% (pmax - pmin) / (dmax - dmin) and pmin - gain * dmin) and what
% recordingRead gives with EDFlib's digital samples times gain plus offset,
% bit for bit.
  [work, cleanup] = scratch();
  writer = buildWriter(work);
  file = fullfile(work, ['rec.' plan.type]);
  dump = fullfile(work, 'rec.dump');
  planFile = fullfile(work, 'plan.txt');
  fid = fopen(planFile, 'w');
  fprintf(fid, 'file\t%s\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%d\n', plan.type, round(plan.recordDuration * 1e5), ...
          plan.records, plan.annotationSignals, plan.start, round(plan.subsecond * 1e7));
  for s = 1:rows(plan.signals)
    fprintf(fid, 'signal\t%s\t%s\t%s\t%s\t%d\t%d\t%d\n', plan.signals{s, :});
  end
  for a = 1:rows(plan.annotations)
    fprintf(fid, 'annotation\t%d\t%d\t%s\n', plan.annotations{a, :});
  end
  fclose(fid);
  [status, out] = system(sprintf('"%s" "%s" "%s" "%s" 2>&1', writer, planFile, file, dump));
  expectTrue(status == 0, 'edfWriter failed: %s', out);

  info = recordingInfo(file);
  C = rows(plan.signals);
  perRecord = [plan.signals{:, 7}];
  rates = perRecord / plan.recordDuration;
  pmin = str2double(plan.signals(:, 3))';
  pmax = str2double(plan.signals(:, 4))';
  dmin = [plan.signals{:, 5}];
  dmax = [plan.signals{:, 6}];
  gain = (pmax - pmin) ./ (dmax - dmin);
  offset = pmin - gain .* dmin;
  bps = 2 + strcmp(plan.type, 'bdf');
  d = dir(file);
  expectTrue(strcmp(info.container, plan.type) && info.channels == C, 'container %s, %d channels', ...
             info.container, info.channels);
  expectTrue(isequal(info.names, plan.signals(:, 1)') && isequal(info.units, plan.signals(:, 2)'), ...
             'names %s, units %s', strjoin(info.names, ','), strjoin(info.units, ','));
  expectBits(info.sampleRate, rates, 'sample rates');
  expectBits(info.gain, gain, 'gain');
  expectBits(info.offset, offset, 'offset');
  expectBits(info.samples, plan.records * perRecord, 'samples');
  expectTrue(info.frames == plan.records * perRecord(1) && abs(info.duration - plan.records * plan.recordDuration) < 1e-12, ...
             'frames %d, duration %g', info.frames, info.duration);
  expectBits(info.startTime, [plan.start(1:5) plan.start(6) + plan.subsecond], 'start time');
  type = 'int16';
  if bps == 3
    type = 'int24';
  end
  expectTrue(strcmp(info.format, type) && info.bytesPerSample == bps && info.bytes == d.bytes, ...
             'format %s, %d bytes per sample, %d bytes', info.format, info.bytesPerSample, info.bytes);
  L = info.layout;
  ns = C + plan.annotationSignals;
  expectTrue(isscalar(L) && strcmp(L.file, file) && strcmp(L.type, info.format) && strcmp(L.byteOrder, 'l') && ...
             L.headerBytes == 256 * (ns + 1) && L.records == plan.records && ...
             L.headerBytes + L.records * L.recordBytes == d.bytes, 'layout %s', disp(L));
  expectTrue(isequal(L.channels, 1:C) && isequal(L.recordSamples, perRecord) && ...
             isequal(L.sampleOffset, bps * [0 cumsum(perRecord(1:end - 1))]) && isequal(L.sampleStride, bps * ones(1, C)), ...
             'layout of the channels %s', disp(L));

  % Events: onsets in seconds from the first sample (EDFlib counts the
  % asked onsets from there too), in time order, durations 0 where none.
  want = plan.annotations;
  [~, order] = sort([want{:, 1}]);
  want = want(order, :);
  expectTrue(isequal(size(info.events), [rows(want) 1]), '%d events, expected %d', numel(info.events), rows(want));
  for k = 1:rows(want)
    e = info.events(k);
    duration = max(want{k, 2}, 0) / 1e4;
    expectTrue(abs(e.onset - want{k, 1} / 1e4) < 1e-9 && e.duration == duration && strcmp(e.text, want{k, 3}), ...
               'event %d: %.10g s, %.10g s, "%s"; expected %.10g s, %.10g s, "%s"', k, e.onset, e.duration, e.text, ...
               want{k, 1} / 1e4, duration, want{k, 3});
  end

  % Every channel read whole, as EDFlib read it.
  fid = fopen(dump, 'r');
  digital = fread(fid, Inf, 'int32', 0, 'l');
  fclose(fid);
  expectTrue(numel(digital) == sum(info.samples), 'the dump holds %d samples, expected %d', numel(digital), sum(info.samples));
  last = cumsum(info.samples);
  for c = 1:C
    dc = digital(last(c) - info.samples(c) + 1:last(c));
    expectTrue(dc(1) == dmin(c) && dc(2) == dmax(c), 'channel %d: EDFlib read %d, %d, not the extremes written', c, dc(1:2));
    expectBits(recordingRead(info, 1, info.samples(c), c), dc * gain(c) + offset(c), sprintf('channel %d', c));
  end
  % A stretch across a record boundary, the leading channels of one rate at once.
  group = 1:find(perRecord ~= perRecord(1), 1) - 1;
  if numel(group) > 1
    n = info.samples(1);
    span = perRecord(1) - 1:perRecord(1) + 1;
    want = reshape(digital(1:n * numel(group)), n, numel(group));
    expectBits(recordingRead(info, span(1), 3, group), want(span, :) .* gain(group) + offset(group), 'channels together');
  end
end

function writer = buildWriter(work)
% edfWriter.c built with gcc against Debian's EDFlib (libedf-dev).
  source = fullfile(toolboxRoot(), 'tests', 'octave', 'edfWriter.c');
  [status, gcc] = system('command -v gcc');
  if status ~= 0 || exist('/usr/include/edflib.h', 'file') ~= 2
    error('testRecordingEdf:tools', ...
          'gcc and EDFlib''s header /usr/include/edflib.h are needed (Debian packages gcc and libedf-dev)');
  end
  writer = fullfile(work, 'edfWriter');
  [status, out] = system(sprintf('"%s" -std=c99 -O1 -o "%s" "%s" -ledf 2>&1', strtrim(gcc), writer, source));
  if status ~= 0
    error('testRecordingEdf:tools', 'gcc could not build %s against EDFlib: %s', source, out);
  end
end

% ------------------------------------------------------ files made by hand

function recordCountOfMinusOne()
  % A plain EDF still being written: 2 signals of 4 and 1 samples per
  % 0.25 s record (16 and 4 Hz), a record count of -1, two whole records
  % and 3 bytes of a third: two records are described.
  [work, cleanup] = scratch();
  h = plainEdf();
  file = writeEdf(fullfile(work, 'open.edf'), h, [edfRecords(h) uint8([1 2 3])]);
  info = recordingInfo(file);
  % EEG: gain (100 - -100) / (2047 - -2048) = 200/4095, offset -100 - gain * -2048;
  % Temp: gain (42 - 30) / (1200 - 0) = 0.01, offset 30 - 0.01 * 0 = 30.
  gain = [200 / 4095, 12 / 1200];
  offset = [-100 - gain(1) * -2048, 30];
  expectBits(info.gain, gain, 'gain');
  expectBits(info.offset, offset, 'offset');
  expectBits(info.sampleRate, [16 4], 'sample rates');
  expectBits(info.samples, [8 2], 'samples');
  expectTrue(strcmp(info.container, 'edf') && isequal(info.names, {'EEG A', 'Temp'}) && ...
             isequal(info.units, {'uV', 'degC'}) && info.frames == 8 && info.duration == 0.5 && ...
             isempty(info.events) && isstruct(info.events), 'description %s', disp(info));
  L = info.layout;
  % Header 256 * 3 bytes; a record is 2 * (4 + 1) bytes, Temp after EEG's 8.
  expectTrue(L.headerBytes == 768 && L.recordBytes == 10 && L.records == 2 && isequal(L.sampleOffset, [0 8]) && ...
             isequal(L.recordSamples, [4 1]) && isequal(L.sampleStride, [2 2]) && strcmp(L.type, 'int16'), ...
             'layout %s', disp(L));
  expectBits(recordingRead(info, 1, 8, 1), double(h.samples{1}(:)) * gain(1) + offset(1), 'EEG');
  expectBits(recordingRead(info, 1, 2, 2), double(h.samples{2}(:)) * gain(2) + offset(2), 'Temp');
end

function contiguousEdfPlusD()
  % EDF+D whose records start 0.5 s apart (+2, +2.5, +3 after the header's
  % 31.12.99 23.59.59): read as continuous, from 2000-01-01 00:00:01; the
  % annotation signal lies between the two channels; onsets count from the
  % first sample: -0.25 - 2 = -2.25 s, the spike at 2.75 - 2 = 0.75 s; the
  % TAL with only an empty text is no event.
  [work, cleanup] = scratch();
  h = annotatedEdf('EDF+D', {'+2', '+2.5', '+3'});
  file = writeEdf(fullfile(work, 'plusd.edf'), h, edfRecords(h));
  info = recordingInfo(file);
  expectBits(info.startTime, [2000 1 1 0 0 1], 'start time');
  e = info.events;
  expectTrue(isequal(size(e), [2 1]) && isequal([e.onset], [-2.25 0.75]) && isequal([e.duration], [0 0.25]) && ...
             isequal({e.text}, {'Before', 'Spike'}), 'events %s', disp(struct2cell(e)));
  expectTrue(info.channels == 2 && isequal(info.names, {'EEG A', 'Temp'}) && isequal(info.samples, [12 3]), ...
             'description %s', disp(info));
  L = info.layout;
  % Record: EEG 4 samples (8 bytes), annotations 16 (32 bytes), Temp 1 (2 bytes).
  expectTrue(L.recordBytes == 42 && isequal(L.sampleOffset, [0 40]) && L.records == 3, 'layout %s', disp(L));
  expectBits(recordingRead(info, 1, 3, 2), double(h.samples{3}(:)) * info.gain(2) + info.offset(2), 'Temp');
  expectBits(recordingRead(info, 3, 4, 1), double(h.samples{1}(3:6)) * info.gain(1) + info.offset(1), 'EEG');
end

function edfPlusDWithAGapIsRefused()
  % The third record starts at +3.5, 1.5 s after the first, not 1 s.
  [work, cleanup] = scratch();
  h = annotatedEdf('EDF+D', {'+2', '+2.5', '+3.5'});
  file = writeEdf(fullfile(work, 'gap.edf'), h, edfRecords(h));
  expectRecordingError(file, 'recordingInfo:discontinuous', 'record 3 starts 1.5 s after the first, not 1 s');
end

function startDates()
  % dd.mm.yy: 85-99 in the 1900s, the others in the 2000s; an EDF+
  % "Startdate dd-MMM-yyyy" in the recording field wins, even over a
  % header date of "yy" (a year past 2084).
  cases = {'X', '31.12.99', [1999 12 31];
           'X', '01.02.85', [1985 2 1];
           'X', '01.02.84', [2084 2 1];
           'Startdate X X X X', '02.03.04', [2004 3 2];
           'Startdate 05-MAR-2091 X X X', '05.03.yy', [2091 3 5];
           'Startdate 07-aug-1984 X X X', '07.08.84', [1984 8 7]};
  [work, cleanup] = scratch();
  for k = 1:rows(cases)
    h = plainEdf();
    h.records = '2';
    h.recording = cases{k, 1};
    h.date = cases{k, 2};
    h.time = '13.14.15';
    file = writeEdf(fullfile(work, sprintf('date%d.edf', k)), h, edfRecords(h));
    info = recordingInfo(file);
    expectBits(info.startTime, [cases{k, 3} 13 14 15], sprintf('case %d (%s, %s)', k, cases{k, 1:2}));
  end
end

function headerTextIsUtf8()
  % Labels and units without their trailing spaces; a unit written as
  % Latin-1 (byte 181 for the micro sign) comes out as UTF-8, one written
  % as UTF-8 as it is.
  [work, cleanup] = scratch();
  h = plainEdf();
  h.records = '2';
  h.signals(1).label = 'EEG  Fz ';
  h.signals(1).unit = char([181 86]);
  h.signals(2).unit = char([194 181 86]);
  file = writeEdf(fullfile(work, 'text.edf'), h, edfRecords(h));
  info = recordingInfo(file);
  expectTrue(isequal(info.names{1}, 'EEG  Fz') && isequal(double(info.units{1}), [194 181 86]) && ...
             isequal(double(info.units{2}), [194 181 86]), 'names %s, units %s / %s', info.names{1}, ...
             mat2str(double(info.units{1})), mat2str(double(info.units{2})));
  % Labels of other byte sequences: well-formed UTF-8 (3 bytes, one lead
  % 237 below the surrogates, 4 bytes) is kept; a continuation byte out of
  % range (192 after 194, 192 after 240, ASCII 65 third) makes the label
  % Latin-1: a byte b of 128-191 becomes 194 b, one of 192-255 195 b-64.
  cases = {[228 184 173], [228 184 173];
           [237 149 156], [237 149 156];
           [240 159 152 128], [240 159 152 128];
           [194 192], [195 130 195 128];
           [240 192 128 128], [195 176 195 128 194 128 194 128];
           [226 130 65], [195 162 194 130 65]};
  for k = 1:rows(cases)
    h.signals(1).label = char(cases{k, 1});
    file = writeEdf(fullfile(work, sprintf('label%d.edf', k)), h, edfRecords(h));
    info = recordingInfo(file);
    expectTrue(isequal(double(info.names{1}), cases{k, 2}), 'label %s read as %s', mat2str(cases{k, 1}), ...
               mat2str(double(info.names{1})));
  end
end

function rejections()
  % Each a near-copy of a valid EDF+ file; the message names the file and
  % the field at fault.
  X = char(20);
  Z = char(0);
  cases = {'a physical maximum that is not a number', @(h) withSignal(h, 3, 'pmax', 'abc'), [], ...
           'recordingInfo:header', 'signal 3''s physical maximum "abc" is not a number';
           'a record count that is not a whole number', @(h) setfield(h, 'records', '3x'), [], ...
           'recordingInfo:header', 'the number of data records "3x" is not a whole number';
           'no record duration', @(h) setfield(h, 'duration', ''), [], ...
           'recordingInfo:header', 'the duration of a data record "" is not a number';
           'samples per record in words', @(h) withSignal(h, 1, 'spr', 'four'), [], ...
           'recordingInfo:header', 'signal 1''s number of samples in each data record "four"';
           'a header size that is not 256 per signal more', @(h) setfield(h, 'headerBytes', '1000'), [], ...
           'recordingInfo:header', 'the number of header bytes is 1000, not 256 + 256 * 3 signals = 1024';
           'an unknown version', @(h) setfield(h, 'version', '1'), [], ...
           'recordingInfo:header', 'the version field "1" is not "0"';
           'a start date that is not dd.mm.yy', @(h) setfield(setfield(h, 'recording', 'X'), 'date', '3l.12.99'), [], ...
           'recordingInfo:header', 'the start date "3l.12.99" is not dd.mm.yy';
           'a start date of month 0', @(h) setfield(setfield(h, 'recording', 'X'), 'date', '05.00.21'), [], ...
           'recordingInfo:header', 'the start date 2021-00-05 is not a date';
           'a file shorter than its header', [], @(b) b(1:600), ...
           'recordingInfo:header', 'is 600 bytes, shorter than its 1024-byte header';
           'digital minimum equal to the maximum', @(h) withSignal(withSignal(h, 1, 'dmin', '5'), 1, 'dmax', '5'), [], ...
           'recordingInfo:digitalRange', 'signal 1''s digital minimum and maximum are both 5';
           'a byte more than the records', [], @(b) [b uint8(0)], ...
           'recordingInfo:recordSize', 'is 1151 bytes, expected 1150';
           'a record more in the header than in the file', @(h) setfield(h, 'records', '4'), [], ...
           'recordingInfo:recordSize', 'expected 1192';
           'a record''s annotations not starting with a sign', @(h) withTal(h, 2, ['x0.5' X X Z]), [], ...
           'recordingInfo:annotation', 'the annotations of record 2 start with byte 120';
           'no byte 20 after an onset', @(h) withTal(h, 2, ['+0.5' Z]), [], ...
           'recordingInfo:annotation', 'record 2''s annotations break off at byte 1';
           'an onset that is not a number', @(h) withTal(h, 3, ['+1.0.1' X X Z]), [], ...
           'recordingInfo:annotation', 'record 3 has the onset "+1.0.1"';
           'an onset with a letter after its digit', @(h) withTal(h, 3, ['+1a' X X Z]), [], ...
           'recordingInfo:annotation', 'record 3 has the onset "+1a"';
           'a duration marked but empty', @(h) withTal(h, 2, ['+0.5' X X Z '+0.75' char(21) X Z]), [], ...
           'recordingInfo:annotation', 'a TAL of record 2 has the duration ""';
           'a record without its time stamp', @(h) withTal(h, 1, ['+0' X 'Go' X Z]), [], ...
           'recordingInfo:annotation', 'record 1''s first TAL does not start with the empty text';
           'a TAL cut off at the record''s end', @(h) withTal(h, 3, ['+1' X X Z '+1.25' X repmat('a', 1, 21)]), [], ...
           'recordingInfo:annotation', 'record 3''s annotations break off at byte 6'};
  [work, cleanup] = scratch();
  for k = 1:rows(cases)
    h = annotatedEdf('EDF+C', {'+0', '+0.5', '+1'});
    if ~isempty(cases{k, 2})
      h = cases{k, 2}(h);
    end
    bytes = [edfHeader(h) edfRecords(h)];
    if ~isempty(cases{k, 3})
      bytes = cases{k, 3}(bytes);
    end
    file = fullfile(work, sprintf('case%d.edf', k));
    writeBytes(file, bytes);
    expectRecordingError(file, cases{k, 4}, cases{k, 5}, sprintf('case %d (%s)', k, cases{k, 1}));
  end
end

function mutatedHeadersGiveADescriptionOrARecordingInfoError()
  % 400 near-copies of a valid EDF+ file, each with 1 to 4 header bytes
  % replaced (a digit, a space, a sign, a point, or any byte; half of them
  % in the fields that are read: version, dates, numbers, labels, units,
  % ranges, samples per record), from a fixed seed: each is described or
  % refused with a recordingInfo error, and a description never reaches
  % past the file's end; no file is left open.
  [work, cleanup] = scratch();
  h = annotatedEdf('EDF+C', {'+0', '+0.5', '+1'});
  base = [edfHeader(h) edfRecords(h)];
  headerBytes = 1024;
  read = [0:7, 168:191, 236:255, 256:303, 544:663, 904:927];   % from 0
  state = 20240;
  likely = double('0123456789 -+.eE');
  accepted = 0;
  ids = {};
  file = fullfile(work, 'mutant.edf');
  open = numel(fopen('all'));
  for trial = 1:400
    bytes = base;
    [count, state] = draw(state, 4);
    for m = 0:count
      [at, state] = draw(state, headerBytes);
      [inField, state] = draw(state, 2);
      if inField
        [at, state] = draw(state, numel(read));
        at = read(at + 1);
      end
      [kind, state] = draw(state, 2);
      if kind
        [v, state] = draw(state, numel(likely));
        bytes(at + 1) = likely(v + 1);
      else
        [bytes(at + 1), state] = draw(state, 256);
      end
    end
    writeBytes(file, bytes);
    try
      info = recordingInfo(file);
      L = info.layout;
      expectTrue(L.headerBytes + L.records * L.recordBytes <= info.bytes && ...
                 all(L.sampleOffset + L.recordSamples .* L.sampleStride <= L.recordBytes), ...
                 'trial %d: the layout reaches past the file: %s', trial, disp(L));
      accepted = accepted + 1;
    catch err
      if strcmp(err.identifier, 'octaveTests:failed')
        rethrow(err);
      end
      expectTrue(strncmp(err.identifier, 'recordingInfo:', 14), 'trial %d: error "%s": %s', trial, ...
                 err.identifier, err.message);
      ids{end + 1} = err.identifier; %#ok<AGROW>
    end
  end
  expectTrue(numel(fopen('all')) == open, '%d files left open', numel(fopen('all')) - open);
  % Not vacuous: many copies still read, many are refused, for more than one reason.
  kinds = unique(ids);
  expectTrue(accepted >= 50 && numel(ids) >= 50 && numel(kinds) >= 2, '%d accepted, %d refused (%s)', ...
             accepted, numel(ids), strjoin(kinds, ', '));
end

function [v, state] = draw(state, n)
% Park-Miller, exact in doubles: the next state, and from it a whole
% number from 0 to N-1.
  state = mod(16807 * state, 2147483647);
  v = mod(state, n);
end

% ---------------------------------------------------------------- fixtures

function [work, cleanup] = scratch()
% The toolbox on the path and an empty work folder, taken away by CLEANUP
% also when the test fails.
  addpath(fullfile(toolboxRoot(), 'toolbox'));
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() removeFolder(work));
end

function removeFolder(work)
  confirm_recursive_rmdir(false, 'local');
  rmdir(work, 's');
end

function h = plainEdf()
% A plain EDF: EEG A (4 samples per 0.25 s record, -100..100 uV over
% -2048..2047) and Temp (1 sample, 30..42 degC over 0..1200), two records
% counted as -1.
  h = struct('version', '0', 'patient', 'X X X X', 'recording', 'X', 'date', '01.02.03', 'time', '04.05.06', ...
             'headerBytes', '', 'reserved', '', 'records', '-1', 'duration', '0.25');
  h.signals = struct('label', {'EEG A', 'Temp'}, 'unit', {'uV', 'degC'}, 'pmin', {'-100', '30'}, ...
                     'pmax', {'100', '42'}, 'dmin', {'-2048', '0'}, 'dmax', {'2047', '1200'}, 'spr', {'4', '1'});
  h.samples = {int16([-2048 2047 1000 -1; 0 -7 300 -300]'), int16([0 1200])};
  h.perRecord = [4 1];
end

function h = annotatedEdf(reserved, stamps)
% An EDF+ file of 3 records of 0.5 s: EEG A (4 samples per record), an
% annotation signal (16 samples, 32 bytes per record) and Temp (1 sample).
% STAMPS are the records' start onsets; the first record also holds an
% annotation at -0.25 s (before the header's start time), the second a
% spike 0.25 s after its start, 0.25 s long, and the third a TAL 0.1 s
% after its start with only an empty text (no event).
  h = plainEdf();
  h.recording = 'Startdate 31-DEC-1999 X X X';
  h.date = '31.12.99';
  h.time = '23.59.59';
  h.reserved = reserved;
  h.records = '3';
  h.duration = '0.5';
  h.signals = [h.signals(1), struct('label', 'EDF Annotations', 'unit', '', 'pmin', '-1', 'pmax', '1', ...
                                    'dmin', '-32768', 'dmax', '32767', 'spr', '16'), h.signals(2)];
  X = char(20);
  Z = char(0);
  spike = sprintf('%+.10g', str2double(stamps{2}) + 0.25);
  later = sprintf('%+.10g', str2double(stamps{3}) + 0.1);
  h.tals = {[stamps{1} X X Z '-0.25' X 'Before' X Z], [stamps{2} X X Z spike char(21) '0.25' X 'Spike' X Z], ...
            [stamps{3} X X Z later X X Z]};
  h.samples = {int16([-2048 2047 1000 -1 0 -7 300 -300 5 6 7 8]'), [], int16([0 1200 600])};
  h.perRecord = [4 16 1];
end

function h = withSignal(h, s, name, value)
  h.signals(s).(name) = value;
end

function h = withTal(h, r, bytes)
  h.tals{r} = bytes;
end

function bytes = edfHeader(h)
% The main header and the signal fields, each field for every signal in turn.
  ns = numel(h.signals);
  headerBytes = h.headerBytes;
  if isempty(headerBytes)
    headerBytes = sprintf('%d', 256 * (ns + 1));
  end
  bytes = [field(h.version, 8) field(h.patient, 80) field(h.recording, 80) field(h.date, 8) field(h.time, 8) ...
           field(headerBytes, 8) field(h.reserved, 44) field(h.records, 8) field(h.duration, 8) ...
           field(sprintf('%d', ns), 4)];
  names = {'label', 'transducer', 'unit', 'pmin', 'pmax', 'dmin', 'dmax', 'prefilter', 'spr', 'reserved'};
  widths = [16 80 8 8 8 8 8 80 8 32];
  for k = 1:numel(names)
    for s = 1:ns
      text = '';
      if isfield(h.signals, names{k})
        text = h.signals(s).(names{k});
      end
      bytes = [bytes field(text, widths(k))]; %#ok<AGROW>
    end
  end
end

function bytes = edfRecords(h)
% The data records: in each, every signal's samples of that record
% (h.perRecord of them, whatever the header says) as little-endian int16,
% an annotation signal's TALs padded with zeros.
  ns = numel(h.signals);
  R = numel(h.samples{1}) / h.perRecord(1);
  bytes = uint8([]);
  for r = 1:R
    for s = 1:ns
      n = h.perRecord(s);
      if strcmp(h.signals(s).label, 'EDF Annotations')
        tal = uint8(h.tals{r});
        bytes = [bytes tal zeros(1, 2 * n - numel(tal), 'uint8')]; %#ok<AGROW>
      else
        d = h.samples{s}((r - 1) * n + (1:n));
        bytes = [bytes typecast(int16(d(:)'), 'uint8')]; %#ok<AGROW>
      end
    end
  end
end

function file = writeEdf(file, h, records)
  writeBytes(file, [edfHeader(h) records]);
end

function b = field(text, width)
  b = uint8(text);
  b = [b(1:min(end, width)) repmat(uint8(32), 1, width - numel(b))];
end

function writeBytes(file, bytes)
  fid = fopen(file, 'w');
  fwrite(fid, bytes, 'uint8');
  fclose(fid);
end

function expectRecordingError(file, id, text, what)
% recordingInfo(FILE) must raise ID with a message naming FILE and holding TEXT.
  if nargin < 4
    what = file;
  end
  try
    recordingInfo(file);
  catch err
    expectTrue(strcmp(err.identifier, id), '%s: raised "%s" (%s), expected %s', what, err.identifier, err.message, id);
    expectTrue(~isempty(strfind(err.message, ['"' file '"'])) && ~isempty(strfind(err.message, text)), ...
               '%s: message "%s" does not name the file or say "%s"', what, err.message, text);
    return;
  end
  error('octaveTests:failed', '%s: accepted, expected %s', what, id);
end
