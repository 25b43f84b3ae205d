function info = readEdf(file)
% readEdf  The description of an EDF, EDF+, BDF or BDF+ recording.
%
%   The file is a 256-byte main header, then 256 bytes of signal fields
%   (each field stored for every signal in turn), then data records: each
%   record holds every signal's samples of that stretch of time, signal
%   after signal, as little-endian two's complement numbers of 16 bits
%   (EDF) or 24 bits (BDF: the first byte is 255, then "BIOSEMI").
%
%   Signals labelled "EDF Annotations" ("BDF Annotations" in BDF) hold
%   time-stamped annotation lists (TALs) instead of samples: they are not
%   channels, and their annotations become events. A TAL is
%   +onset[<21>duration]<20>text<20>[text<20>...]<0>; the first TAL of
%   the first annotation signal in each record carries an empty text and
%   stamps the record's start. An EDF+D (discontinuous) file is read as
%   continuous when every record starts one record duration after the one
%   before, and refused otherwise.
%
%   Errors (recordingInfo:...): file (cannot be opened), header (a field
%   that does not parse, a file shorter than its header), digitalRange
%   (digital minimum equal to the maximum), recordSize (the file's size is
%   not the header's plus the records'), annotation (TAL rules broken),
%   discontinuous (an EDF+D file with a gap between records).

  d = dir(file);
  fid = -1;
  if numel(d) == 1 && ~d.isdir
    fid = fopen(file, 'r');
  end
  if fid < 0
    error('recordingInfo:file', 'recording "%s" cannot be opened for reading', file);
  end
  closeFile = onCleanup(@() fclose(fid));
  bytes = d.bytes;

  main = fread(fid, [1 256], 'uint8=>uint8');
  kind = 'EDF';
  if ~isempty(main) && main(1) == 255
    kind = 'BDF';
  end
  where = sprintf('%s header of "%s"', kind, file);
  if numel(main) < 256
    error('recordingInfo:header', '%s file "%s" is %d bytes, shorter than its 256-byte main header', ...
          kind, file, bytes);
  end
  if strcmp(kind, 'BDF')
    if ~isequal(main(2:8), uint8('BIOSEMI'))
      error('recordingInfo:header', '%s: the version field after byte 255 is "%s", not "BIOSEMI"', ...
            where, headerText(main(2:8)));
    end
    bytesPerSample = 3;
    type = 'int24';
  else
    if ~isequal(main(1:8), uint8('0       '))
      error('recordingInfo:header', '%s: the version field "%s" is not "0"', where, headerText(main(1:8)));
    end
    bytesPerSample = 2;
    type = 'int16';
  end

  ns = wholeField(main(253:256), where, 'the number of signals');
  if ns < 1
    error('recordingInfo:header', '%s: the number of signals is %d, not at least 1', where, ns);
  end
  headerBytes = wholeField(main(185:192), where, 'the number of header bytes');
  if headerBytes ~= 256 * (ns + 1)
    error('recordingInfo:header', '%s: the number of header bytes is %d, not 256 + 256 * %d signals = %d', ...
          where, headerBytes, ns, 256 * (ns + 1));
  end
  if bytes < headerBytes
    error('recordingInfo:header', '%s file "%s" is %d bytes, shorter than its %d-byte header (%d signals)', ...
          kind, file, bytes, headerBytes, ns);
  end
  records = wholeField(main(237:244), where, 'the number of data records');
  if records < -1
    error('recordingInfo:header', '%s: the number of data records is %d, not -1 or at least 0', where, records);
  end
  recordDuration = realField(main(245:252), where, 'the duration of a data record');
  if recordDuration < 0
    error('recordingInfo:header', '%s: the duration of a data record is %.10g s, not at least 0', ...
          where, recordDuration);
  end
  reserved = char(main(193:197));
  discontinuous = any(strcmp(reserved, {'EDF+D', 'BDF+D'}));

  % The signal fields: label 16, transducer 80, physical dimension 8,
  % physical minimum 8, physical maximum 8, digital minimum 8, digital
  % maximum 8, prefiltering 80, samples per record 8, reserved 32 bytes,
  % each field for all signals in turn.
  fields = fread(fid, [1 256 * ns], 'uint8=>uint8');
  widths = [16 80 8 8 8 8 8 80 8 32];
  fieldStart = [0 cumsum(widths(1:end - 1))] * ns;
  field = @(k, s) fields(fieldStart(k) + (s - 1) * widths(k) + (1:widths(k)));
  label = cell(1, ns);
  unit = cell(1, ns);
  recordSamples = zeros(1, ns);
  isAnnotation = false(1, ns);
  for s = 1:ns
    label{s} = headerText(field(1, s));
    unit{s} = headerText(field(3, s));
    isAnnotation(s) = strcmp(label{s}, [kind ' Annotations']);
    recordSamples(s) = wholeField(field(9, s), where, sprintf('signal %d''s number of samples in each data record', s));
    if recordSamples(s) < 1
      error('recordingInfo:header', '%s: signal %d''s number of samples in each data record is %d, not at least 1', ...
            where, s, recordSamples(s));
    end
  end
  signals = find(~isAnnotation);
  C = numel(signals);
  gain = zeros(1, C);
  offset = zeros(1, C);
  for c = 1:C
    s = signals(c);
    pmin = realField(field(4, s), where, sprintf('signal %d''s physical minimum', s));
    pmax = realField(field(5, s), where, sprintf('signal %d''s physical maximum', s));
    dmin = wholeField(field(6, s), where, sprintf('signal %d''s digital minimum', s));
    dmax = wholeField(field(7, s), where, sprintf('signal %d''s digital maximum', s));
    if dmax == dmin
      error('recordingInfo:digitalRange', '%s: signal %d''s digital minimum and maximum are both %d', where, s, dmin);
    end
    gain(c) = (pmax - pmin) / (dmax - dmin);
    offset(c) = pmin - gain(c) * dmin;
    if ~(isfinite(gain(c)) && isfinite(offset(c)))
      error('recordingInfo:header', '%s: signal %d''s physical range %.10g to %.10g over %d to %d gives no finite scale', ...
            where, s, pmin, pmax, dmin, dmax);
    end
  end

  % Where each signal's samples lie in a record, and how many records the
  % file holds: a count of -1 (a file still being written) is taken from
  % the file's size, any other count must match it.
  signalOffset = bytesPerSample * [0 cumsum(recordSamples(1:end - 1))];
  recordBytes = bytesPerSample * sum(recordSamples);
  if records == -1
    records = floor((bytes - headerBytes) / recordBytes);
  elseif bytes ~= headerBytes + records * recordBytes
    error('recordingInfo:recordSize', ...
          '%s file "%s" is %d bytes, expected %d: a %d-byte header and %d data records of %d bytes', ...
          kind, file, bytes, headerBytes + records * recordBytes, headerBytes, records, recordBytes);
  end

  rates = zeros(1, C);
  if recordDuration > 0
    rates = recordSamples(signals) / recordDuration;
    if ~all(isfinite(rates))
      error('recordingInfo:header', '%s: the duration of a data record, %.10g s, gives no finite sample rate', ...
            where, recordDuration);
    end
  end

  % The annotations, and each record's start from the first annotation
  % signal's time-keeping TALs. The recording starts at the first record's
  % start (a fraction of a second after the header's start time, if any):
  % event onsets count from there.
  annotationSignals = find(isAnnotation);
  recordStart = zeros(0, 1);
  events = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  for j = 1:numel(annotationSignals)
    s = annotationSignals(j);
    n = bytesPerSample * recordSamples(s);
    status = fseek(fid, headerBytes + signalOffset(s), 'bof');
    block = zeros(n, 0, 'uint8');
    if records > 0 && status == 0
      block = fread(fid, [n records], sprintf('%d*uint8=>uint8', n), recordBytes - n);
    end
    if ~isequal(size(block), [n records])
      error('recordingInfo:recordSize', '%s file "%s": the annotations of signal %d end before record %d', ...
            kind, file, s, records);
    end
    [stamps, found] = readTals(block, j == 1, sprintf('%s, annotation signal %d', where, s));
    if j == 1
      recordStart = stamps;
    end
    events = [events; found]; %#ok<AGROW>
  end
  t0 = 0;
  if ~isempty(recordStart)
    t0 = recordStart(1);
  end
  if discontinuous && records > 0
    if isempty(annotationSignals)
      error('recordingInfo:annotation', '%s: an %s file without a "%s Annotations" signal has no record start times', ...
            where, reserved, kind);
    end
    expected = (0:records - 1)' * recordDuration;
    late = abs((recordStart - t0) - expected) > 1e-9 * max(1, abs(expected));
    r = find(late, 1);
    if ~isempty(r)
      error('recordingInfo:discontinuous', ...
            '%s file "%s" is discontinuous (%s): record %d starts %.10g s after the first, not %.10g s (records of %.10g s)', ...
            kind, file, reserved, r, recordStart(r) - t0, expected(r), recordDuration);
    end
  end
  if ~isempty(events)
    for k = 1:numel(events)
      events(k).onset = events(k).onset - t0;
    end
    [~, order] = sort([events.onset]);
    events = events(order);
  end

  samples = records * recordSamples(signals);
  sampleRate = rates;
  if C == 0
    sampleRate = 0;
  elseif all(rates == rates(1))
    sampleRate = rates(1);
  end
  frames = max([0 samples]);
  duration = 0;
  if C > 0 && all(rates > 0)
    duration = max(samples ./ rates);
  end
  layout = struct('file', file, 'type', type, 'byteOrder', 'l', 'headerBytes', headerBytes, ...
                  'recordBytes', recordBytes, 'records', records, 'channels', 1:C, ...
                  'recordSamples', recordSamples(signals), 'sampleOffset', signalOffset(signals), ...
                  'sampleStride', bytesPerSample * ones(1, C));
  info = struct('file', file, 'container', lower(kind), 'channels', C, 'names', {label(signals)}, ...
                'units', {unit(signals)}, 'sampleRate', sampleRate, 'gain', gain, 'offset', offset, ...
                'samples', samples, 'frames', frames, 'duration', duration, ...
                'startTime', startTime(main, where, t0), 'events', events, 'format', type, ...
                'bytesPerSample', bytesPerSample, 'bytes', bytes, 'layout', layout);
end

function value = wholeField(bytes, where, what)
  % A whole number in a header field, spaces around it allowed.
  [value, ok] = headerNumber(bytes, '^[+-]?[0-9]+$');
  if ~ok
    error('recordingInfo:header', '%s: %s "%s" is not a whole number', where, what, headerText(bytes));
  end
end

function value = realField(bytes, where, what)
  % A decimal number in a header field, spaces around it allowed.
  [value, ok] = headerNumber(bytes, '^[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?$');
  if ~ok
    error('recordingInfo:header', '%s: %s "%s" is not a number', where, what, headerText(bytes));
  end
end

function [value, ok] = headerNumber(bytes, pattern)
  % Only ASCII text goes to regexp (which refuses bytes that are not UTF-8).
  value = NaN;
  ok = false;
  if any(bytes > 126 | (bytes < 32 & bytes ~= 0))
    return;
  end
  bytes(bytes == 0) = 32;
  text = strtrim(char(bytes));
  if isempty(regexp(text, pattern, 'once'))
    return;
  end
  value = str2double(text);
  ok = isfinite(value);
end

function text = headerText(bytes)
  % Header text without its trailing spaces (and zeros). It should be
  % ASCII; bytes over 127 are kept when they are UTF-8 and otherwise read
  % as Latin-1 (a "µV" written as byte 181) and stored as UTF-8, so the
  % text is always valid UTF-8.
  last = find(bytes ~= 32 & bytes ~= 0, 1, 'last');
  text = utf8Text(bytes(1:max([0 last])));
end

function text = utf8Text(bytes)
  bytes = reshape(uint8(bytes), 1, []);
  if any(bytes > 127) && ~isUtf8(bytes)
    % Each byte over 127 becomes its two-byte UTF-8 form.
    codes = double(bytes);
    high = codes > 127;
    pairs = [codes; 128 + mod(codes, 64)];
    pairs(1, high) = 192 + floor(codes(high) / 64);
    bytes = uint8(pairs([true(size(high)); high])');
  end
  text = char(bytes);
end

function ok = isUtf8(b)
  % Well-formed UTF-8: no stray continuation bytes, no overlong forms, no
  % surrogates, nothing past U+10FFFF.
  b = double(b);
  n = numel(b);
  i = 1;
  ok = false;
  while i <= n
    c = b(i);
    if c < 128
      i = i + 1;
      continue;
    elseif c >= 194 && c <= 223
      len = 2; lo = 128; hi = 191;
    elseif c == 224
      len = 3; lo = 160; hi = 191;
    elseif c == 237
      len = 3; lo = 128; hi = 159;
    elseif c >= 225 && c <= 239
      len = 3; lo = 128; hi = 191;
    elseif c == 240
      len = 4; lo = 144; hi = 191;
    elseif c >= 241 && c <= 243
      len = 4; lo = 128; hi = 191;
    elseif c == 244
      len = 4; lo = 128; hi = 143;
    else
      return;
    end
    if i + len - 1 > n || b(i + 1) < lo || b(i + 1) > hi || any(b(i + 2:i + len - 1) < 128 | b(i + 2:i + len - 1) > 191)
      return;
    end
    i = i + len;
  end
  ok = true;
end

function [recordStart, events] = readTals(block, timeKeeping, where)
  % The TALs of one annotation signal, BLOCK holding its bytes of each
  % record in a column. In each record the TALs follow one another from
  % the first byte, each ending with bytes 20 and 0, and only zeros follow
  % the last. With TIMEKEEPING (the first annotation signal) every record
  % opens with a TAL whose first text is empty and whose onset is the
  % record's start (RECORDSTART, seconds after the header's start time).
  % The other annotations become EVENTS (onsets from the header's start
  % time); one with an empty text carries nothing and is left out.
  % Records with only the time-keeping TAL are handled all at once.
  [n, R] = size(block);
  events = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  recordStart = zeros(R, 1);
  if R == 0
    return;
  end
  first = block(1, :);
  signed = first == 43 | first == 45;
  r = find(~signed & (timeKeeping | first ~= 0), 1);
  if ~isempty(r)
    error('recordingInfo:annotation', '%s: the annotations of record %d start with byte %d, not with ''+'' or ''-''', ...
          where, r, first(r));
  end
  isZero = block == 0;
  isEnd = isZero & [false(1, R); block(1:n - 1, :) == 20];
  [~, fromEnd] = max(flipud(isEnd), [], 1);
  lastEnd = (n + 1 - fromEnd) .* any(isEnd, 1);
  rowIndex = (1:n)';
  broken = (isZero & ~isEnd & bsxfun(@lt, rowIndex, lastEnd)) | (~isZero & bsxfun(@gt, rowIndex, lastEnd));
  [row, r] = find(broken, 1);
  if ~isempty(r)
    error('recordingInfo:annotation', ...
          '%s: record %d''s annotations break off at byte %d: each TAL is +onset[<21>duration]<20>text<20>...<0>, and only zeros follow the last', ...
          where, r, row);
  end

  % Every TAL: from its first byte (START) to its closing zero (FINISH),
  % linear indices into BLOCK, in file order.
  finish = find(isEnd);
  column = ceil(finish / n);
  opens = [true; column(2:end) ~= column(1:end - 1)];
  start = [0; finish(1:end - 1)] + 1;
  start(opens) = (column(opens) - 1) * n + 1;
  bad = find(block(start) ~= 43 & block(start) ~= 45, 1);
  if ~isempty(bad)
    error('recordingInfo:annotation', '%s: a TAL of record %d starts with byte %d, not with ''+'' or ''-''', ...
          where, column(bad), block(start(bad)));
  end

  % The onset ends at the TAL's first byte 21 (a duration follows) or 20;
  % every TAL has one, the 20 before its closing zero.
  marks = find(block == 20 | block == 21);
  [sorted, order] = sort([start; marks]);
  T = numel(start);
  mark = sorted(find(order <= T) + 1);
  onset = talOnsets(block, start, mark, column, where);

  % A TAL that is only +onset<20><20><0> is a time stamp.
  plain = block(mark) == 20 & block(min(mark + 1, numel(block))) == 20 & mark + 2 == finish;
  if timeKeeping
    recordStart = onset(opens);
  end
  for k = find(~plain(:)')
    tal = reshape(block(start(k):finish(k)), 1, []);
    at = mark(k) - start(k) + 1;
    duration = 0;
    if tal(at) == 21
      next = at + find(tal(at + 1:end) == 20, 1);
      [duration, ok] = decimalText(tal(at + 1:next - 1));
      if ~ok
        error('recordingInfo:annotation', '%s: a TAL of record %d has the duration "%s", not a number of seconds', ...
              where, column(k), utf8Text(tal(at + 1:next - 1)));
      end
      at = next;
    end
    texts = tal(at + 1:end - 1);   % each text ends with byte 20
    cut = [0 find(texts == 20)];
    if timeKeeping && opens(k) && (numel(cut) < 2 || cut(2) ~= 1)
      error('recordingInfo:annotation', ...
            '%s: record %d''s first TAL does not start with the empty text that marks the record''s start', ...
            where, column(k));
    end
    for t = 1:numel(cut) - 1
      if cut(t + 1) > cut(t) + 1
        events(end + 1, 1) = struct('onset', onset(k), 'duration', duration, ...
                                    'text', utf8Text(texts(cut(t) + 1:cut(t + 1) - 1))); %#ok<AGROW>
      end
    end
  end
end

function onset = talOnsets(block, start, mark, column, where)
  % Each TAL's onset: a sign, then digits with at most one decimal point,
  % between its first byte and MARK. Short onsets (all but odd ones) are
  % checked and converted together.
  T = numel(start);
  len = mark - start - 1;
  onset = zeros(T, 1);
  short = len >= 1 & len <= 24;
  if any(short)
    width = max(len(short));
    k = find(short);
    place = 0:width - 1;
    inside = bsxfun(@lt, place, len(k));
    index = bsxfun(@plus, start(k) + 1, place);
    index(~inside) = 1;
    text = block(index);
    text = reshape(text, numel(k), width);
    text(~inside) = 32;
    digit = text >= 48 & text <= 57;
    point = text == 46;
    good = all(digit | point | ~inside, 2) & sum(point, 2) <= 1 & any(digit, 2);
    bad = find(~good, 1);
    if ~isempty(bad)
      error('recordingInfo:annotation', '%s: a TAL of record %d has the onset "%s", not a signed number of seconds', ...
            where, column(k(bad)), utf8Text(block(start(k(bad)):mark(k(bad)) - 1)));
    end
    value = str2double(cellstr(char(text)));
    signs = 1 - 2 * double(block(start(k)) == 45);
    onset(k) = signs(:) .* value(:);
  end
  for k = find(~short(:))'
    [value, ok] = decimalText(block(start(k) + 1:mark(k) - 1));
    if ~ok
      error('recordingInfo:annotation', '%s: a TAL of record %d has the onset "%s", not a signed number of seconds', ...
            where, column(k), utf8Text(block(start(k):mark(k) - 1)));
    end
    onset(k) = (1 - 2 * double(block(start(k)) == 45)) * value;
  end
end

function [value, ok] = decimalText(bytes)
  % Digits with at most one decimal point (no sign, no exponent).
  bytes = reshape(bytes, 1, []);
  digit = bytes >= 48 & bytes <= 57;
  point = bytes == 46;
  ok = ~isempty(bytes) && all(digit | point) && sum(point) <= 1 && any(digit);
  value = NaN;
  if ok
    value = str2double(char(bytes));
    ok = isfinite(value);
  end
end

function t = startTime(main, where, t0)
  % [Y M D h m s] of the first record: the header's start date and time
  % (dd.mm.yy, years 85-99 in the 1900s, the others in the 2000s; an EDF+
  % recording field "Startdate dd-MMM-yyyy ..." gives the date with its
  % full year), plus the first record's start T0 (seconds).
  recording = main(89:168);
  months = {'JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'};
  date = [];
  if all(recording(1:21) < 127) && all(recording(1:21) >= 32)
    head = char(recording(1:21));
    parts = regexp(head, '^Startdate ([0-9]{2})-([A-Za-z]{3})-([0-9]{4})$', 'tokens', 'once');
    if ~isempty(parts)
      month = find(strcmpi(parts{2}, months));
      if ~isempty(month)
        date = [str2double(parts{3}) month str2double(parts{1})];
      end
    end
  end
  if isempty(date)
    dmy = clockField(main(169:176), where, 'the start date', 'dd.mm.yy');
    year = dmy(3) + 2000;
    if dmy(3) >= 85
      year = dmy(3) + 1900;
    end
    date = [year dmy(2) dmy(1)];
  end
  if date(2) < 1 || date(2) > 12 || date(3) < 1 || date(3) > 31
    error('recordingInfo:header', '%s: the start date %04d-%02d-%02d is not a date', where, date);
  end
  hms = clockField(main(177:184), where, 'the start time', 'hh.mm.ss');
  if hms(1) > 23 || hms(2) > 59 || hms(3) > 59
    error('recordingInfo:header', '%s: the start time %02d.%02d.%02d is not a time of day', where, hms);
  end
  % Whole seconds carried into minutes, hours and days; the fraction of a
  % second added last.
  whole = floor(t0);
  seconds = hms(1) * 3600 + hms(2) * 60 + hms(3) + whole;
  days = floor(seconds / 86400);
  seconds = seconds - 86400 * days;
  if days ~= 0
    moved = datevec(datenum(date(1), date(2), date(3)) + days);
    date = moved(1:3);
  end
  hour = floor(seconds / 3600);
  minute = floor((seconds - 3600 * hour) / 60);
  second = seconds - 3600 * hour - 60 * minute;
  t = [date hour minute second + (t0 - whole)];
end

function v = clockField(bytes, where, what, form)
  % Three two-digit numbers separated by points: dd.mm.yy or hh.mm.ss.
  digits = bytes([1 2 4 5 7 8]);
  if ~(all(digits >= 48 & digits <= 57) && bytes(3) == 46 && bytes(6) == 46)
    error('recordingInfo:header', '%s: %s "%s" is not %s', where, what, headerText(bytes), form);
  end
  d = double(digits) - 48;
  v = d([1 3 5]) * 10 + d([2 4 6]);
end
