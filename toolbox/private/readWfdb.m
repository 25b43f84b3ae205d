function info = readWfdb(file)
% readWfdb  The description of a record made of a text header (<rec>.hea),
% the signal files it names and, when there is one, an annotation file
% <rec>.atr beside the header.
%
% The header's first line that is neither empty nor a '#' comment is the
% record line
%   name nsig [fs[/counterfreq][(base)] [nsamp [basetime [basedate]]]]
% (fs 250 when missing; nsamp is the frames per signal, unknown when 0 or
% missing; basetime hh:mm:ss, basedate dd/mm/yyyy), then one line per signal
%   file format[xspf][:skew][+byteoffset] [adcgain[(baseline)][/units]
%     [adcres [adczero [initval [checksum [blocksize [description]]]]]]]
% Signals stored in one file are consecutive lines with one format and
% byte offset; each frame of that file holds spf samples of each of its
% signals in line order. Formats read: 16 (16-bit little endian), 61
% (16-bit big endian), 24 and 32 (24- and 32-bit little endian) and 212
% (pairs of 12-bit samples in three bytes). A value is
% (sample - baseline) / adcgain: gain 1/adcgain (200 when 0 or missing),
% offset -baseline * gain, the baseline being adczero (0) when not given.
% Units are mV when missing; the description, else 'signal <k>', is the
% channel's name. File names are taken relative to the header's folder. A
% skew is not applied: the signal's samples are taken as they lie.

  [folder, base] = fileparts(file);
  lines = headerLines(file);
  if isempty(lines)
    error('recordingInfo:meta', 'WFDB header "%s" has no record line', file);
  end

  % Record line.
  fields = regexp(lines{1}, '\S+', 'match');
  if any(fields{1} == '/')
    error('recordingInfo:header', 'WFDB header "%s": record "%s" has segments, which are not supported', ...
          file, shorten(fields{1}));
  end
  if numel(fields) < 2
    error('recordingInfo:meta', 'WFDB header "%s": the record line gives no number of signals', file);
  end
  [C, ok] = parseNumber(fields{2});
  if ~ok || C < 0 || C ~= fix(C)
    error('recordingInfo:header', 'WFDB header "%s": the number of signals "%s" is not a whole number', ...
          file, shorten(fields{2}));
  end
  if C == 0
    error('recordingInfo:meta', 'WFDB header "%s": the record has no signals', file);
  end
  fs = 250;
  if numel(fields) >= 3
    % fs[/counterfreq][(base)]: only fs matters here.
    token = regexp(fields{3}, '^(?<fs>[^/(]*)(/[^(]*)?(\(.*\))?$', 'names');
    ok = ~isempty(token);
    if ok
      [fs, ok] = parseNumber(token.fs);
    end
    if ~ok || fs <= 0
      error('recordingInfo:header', 'WFDB header "%s": the sampling frequency "%s" is not a number above 0', ...
            file, shorten(fields{3}));
    end
  end
  nsamp = 0;
  if numel(fields) >= 4
    [nsamp, ok] = parseNumber(fields{4});
    if ~ok || nsamp < 0 || nsamp ~= fix(nsamp)
      error('recordingInfo:header', 'WFDB header "%s": the number of samples "%s" is not a whole number', ...
            file, shorten(fields{4}));
    end
  end
  startTime = recordStart(file, fields(5:end));

  % Signal lines.
  if numel(lines) - 1 < C
    error('recordingInfo:header', 'WFDB header "%s": the record line names %d signals but %d signal lines follow', ...
          file, C, numel(lines) - 1);
  end
  sig = struct('file', cell(1, C), 'format', 0, 'spf', 1, 'byteOffset', 0);
  names = cell(1, C);
  units = cell(1, C);
  gain = zeros(1, C);
  offset = zeros(1, C);
  for c = 1:C
    [sig(c), names{c}, units{c}, gain(c), offset(c)] = signalLine(file, lines{c + 1}, c);
  end

  % One layout element per signal file: its signals are consecutive lines.
  fileNames = {sig.file};
  starts = [1, find(~strcmp(fileNames(2:end), fileNames(1:end - 1))) + 1];
  ends = [starts(2:end) - 1, C];
  if numel(unique(fileNames(starts))) < numel(starts)
    error('recordingInfo:header', 'WFDB header "%s": the signals of one file are not on consecutive lines', file);
  end
  types = {16, 'int16', 'l', 2; 61, 'int16', 'b', 2; 24, 'int24', 'l', 3; 32, 'int32', 'l', 4; ...
           212, 'pack212', 'l', 1.5};
  samples = zeros(1, C);
  layout = struct('file', {}, 'type', {}, 'byteOrder', {}, 'headerBytes', {}, 'recordBytes', {}, ...
                  'records', {}, 'channels', {}, 'recordSamples', {}, 'sampleOffset', {}, 'sampleStride', {});
  sizes = zeros(1, numel(starts));
  for g = 1:numel(starts)
    members = starts(g):ends(g);
    name = fileNames{members(1)};
    fmt = unique([sig(members).format]);
    H = unique([sig(members).byteOffset]);
    if numel(fmt) > 1 || numel(H) > 1
      error('recordingInfo:header', 'WFDB header "%s": the signals of file "%s" differ in format or byte offset', ...
            file, name);
    end
    row = find([types{:, 1}] == fmt, 1);
    if isempty(row)
      error('recordingInfo:header', 'WFDB header "%s": signal file "%s" has format %d, which is not supported (16, 61, 24, 32, 212)', ...
            file, name, fmt);
    end
    path = besideHeader(folder, name);
    d = dir(path);
    if strcmp(name, '-') || numel(d) ~= 1 || d.isdir
      error('recordingInfo:dataFile', 'WFDB header "%s": signal file "%s" (%s) does not exist', file, name, path);
    end
    sizes(g) = d.bytes;
    spf = [sig(members).spf];
    S = sum(spf);
    bps = types{row, 4};
    dataBytes = max(d.bytes - H, 0);
    if fmt == 212
      % Three bytes hold two samples; two bytes at the end hold one.
      frames = floor(floor(2 * dataBytes / 3) / S);
      sampleOffset = [0, cumsum(spf(1:end - 1))];
      stride = ones(1, numel(members));
    else
      frames = floor(dataBytes / (S * bps));
      sampleOffset = bps * [0, cumsum(spf(1:end - 1))];
      stride = bps * ones(1, numel(members));
    end
    if nsamp > 0
      frames = min(frames, nsamp);
    end
    samples(members) = frames * spf;
    layout(g) = struct('file', path, 'type', types{row, 2}, 'byteOrder', types{row, 3}, 'headerBytes', H, ...
                       'recordBytes', S * bps, 'records', frames, 'channels', members, 'recordSamples', spf, ...
                       'sampleOffset', sampleOffset, 'sampleStride', stride);
  end

  rates = fs * [sig.spf];
  rate = rates;
  if all(rates == rates(1))
    rate = rates(1);
  end
  row = find([types{:, 1}] == sig(1).format, 1);
  events = readAnnotations(fullfile(folder, [base '.atr']), fs);
  info = struct('file', layout(1).file, 'container', 'wfdb', 'channels', C, 'names', {names}, ...
                'units', {units}, 'sampleRate', rate, 'gain', gain, 'offset', offset, 'samples', samples, ...
                'frames', max(samples), 'duration', max(samples ./ rates), 'startTime', startTime, ...
                'events', events, 'format', layout(1).type, 'bytesPerSample', types{row, 4}, ...
                'bytes', sizes(1), 'layout', layout);
end

function lines = headerLines(file)
  % The lines that are neither empty nor comments, without surrounding space.
  fid = fopen(file, 'r');
  if fid < 0
    error('recordingInfo:file', 'WFDB header "%s" cannot be opened for reading', file);
  end
  closer = onCleanup(@() fclose(fid));
  bytes = fread(fid, Inf, 'uint8=>uint8')';
  if any(bytes > 127) && ~isUtf8(bytes)
    % Header text is ASCII; other bytes (in a description) are taken as
    % Latin-1, so that the text is UTF-8 as every other name.
    bytes = latin1ToUtf8(bytes);
  end
  lines = strtrim(regexp(char(bytes), '\r?\n', 'split'));
  lines = lines(~cellfun(@isempty, lines));
  lines = lines(cellfun(@(line) line(1) ~= '#', lines));
end

function start = recordStart(file, fields)
  % basetime [basedate]: the start is a date and time, so a time of day
  % alone gives none.
  start = [];
  if isempty(fields)
    return;
  end
  t = regexp(fields{1}, '^(?<h>\d+):(?<m>\d+)(:(?<s>\d+(\.\d*)?))?$', 'names');
  if isempty(t)
    error('recordingInfo:header', 'WFDB header "%s": the base time "%s" is not hh:mm:ss', file, shorten(fields{1}));
  end
  if isempty(t.s)
    t.s = '0';
  end
  clock = [str2double(t.h), str2double(t.m), str2double(t.s)];
  if clock(1) > 23 || clock(2) > 59 || clock(3) >= 61
    error('recordingInfo:header', 'WFDB header "%s": the base time "%s" is not a time of day', file, shorten(fields{1}));
  end
  if numel(fields) < 2
    return;
  end
  d = regexp(fields{2}, '^(\d{1,2})/(\d{1,2})/(\d{1,4})$', 'tokens', 'once');
  if isempty(d)
    error('recordingInfo:header', 'WFDB header "%s": the base date "%s" is not dd/mm/yyyy', file, shorten(fields{2}));
  end
  date = str2double(d);
  if date(1) < 1 || date(1) > 31 || date(2) < 1 || date(2) > 12
    error('recordingInfo:header', 'WFDB header "%s": the base date "%s" is not a date', file, shorten(fields{2}));
  end
  start = [date(3), date(2), date(1), clock];
end

function [sig, name, unit, gain, offset] = signalLine(file, line, c)
  % One signal line: its file, format and modifiers, and the
  % calibration that turns samples into values.
  [fields, at] = regexp(line, '\S+', 'match', 'start');
  if numel(fields) < 2
    error('recordingInfo:header', 'WFDB header "%s": signal %d has no format', file, c);
  end
  % format[xspf][:skew][+byteoffset]
  token = regexp(fields{2}, '^(?<format>\d+)(x(?<spf>\d+))?(:\d+)?(\+(?<offset>\d+))?$', 'names');
  if isempty(token)
    error('recordingInfo:header', 'WFDB header "%s": the format "%s" of signal %d does not parse', ...
          file, shorten(fields{2}), c);
  end
  sig = struct('file', fields{1}, 'format', str2double(token.format), 'spf', 1, 'byteOffset', 0);
  if ~isempty(token.spf)
    sig.spf = str2double(token.spf);
    if sig.spf < 1
      error('recordingInfo:header', 'WFDB header "%s": signal %d has %d samples per frame', file, c, sig.spf);
    end
  end
  if ~isempty(token.offset)
    sig.byteOffset = str2double(token.offset);
  end
  % adcgain[(baseline)][/units], then adcres, adczero, initval, checksum,
  % blocksize; the rest of the line is the description.
  adcgain = 0;
  baseline = [];
  unit = 'mV';
  if numel(fields) >= 3
    g = regexp(fields{3}, '^(?<gain>[^(/]*)(\((?<baseline>[^)]*)\))?(/(?<unit>.*))?$', 'names');
    ok = ~isempty(g);
    if ok
      [adcgain, ok] = parseNumber(g.gain);
    end
    if ~ok
      error('recordingInfo:header', 'WFDB header "%s": the gain "%s" of signal %d does not parse', ...
            file, shorten(fields{3}), c);
    end
    if ~isempty(strfind(fields{3}, '('))
      [baseline, ok] = parseNumber(g.baseline);
      if ~ok
        error('recordingInfo:header', 'WFDB header "%s": the baseline "(%s)" of signal %d is not a number', ...
              file, shorten(g.baseline), c);
      end
    end
    if ~isempty(g.unit)
      unit = g.unit;
    end
  end
  numbers = {'ADC resolution', 'ADC zero', 'initial value', 'checksum', 'block size'};
  value = zeros(1, 5);
  for k = 1:min(5, numel(fields) - 3)
    [value(k), ok] = parseNumber(fields{k + 3});
    if ~ok
      error('recordingInfo:header', 'WFDB header "%s": the %s "%s" of signal %d is not a number', ...
            file, numbers{k}, shorten(fields{k + 3}), c);
    end
  end
  if isempty(baseline)
    baseline = value(2);
  end
  if adcgain == 0
    adcgain = 200;
  end
  gain = 1 / adcgain;
  offset = -baseline * gain;
  name = sprintf('signal %d', c);
  if numel(fields) >= 9
    name = deblank(line(at(9):end));
  end
end

function events = readAnnotations(atr, fs)
  % MIT-format annotations: 16-bit little-endian words, the code in the top
  % 6 bits and the time from the previous annotation in the low 10. SKIP
  % (59) is followed by a 32-bit interval, its high 16-bit word first; NUM,
  % SUB and CHN (60-62) set fields kept here; AUX (63) is followed by as
  % many bytes as its low 10 bits say (padded to even), text of the
  % annotation before it; code 0 with time 0 ends the file. Each
  % annotation is an event of no duration at its sample / fs, its text the
  % code's mnemonic followed by the AUX text.
  events = struct('onset', cell(0, 1), 'duration', cell(0, 1), 'text', cell(0, 1));
  d = dir(atr);
  if numel(d) ~= 1 || d.isdir
    return;
  end
  fid = fopen(atr, 'r');
  if fid < 0
    error('recordingInfo:file', 'WFDB annotation file "%s" cannot be opened for reading', atr);
  end
  closer = onCleanup(@() fclose(fid));
  bytes = double(fread(fid, Inf, 'uint8=>uint8'));
  n = floor(numel(bytes) / 2);
  if n == 0
    return;
  end
  words = reshape(bytes(1:2:2 * n) + 256 * bytes(2:2:2 * n), n, 1);
  A = floor(words / 1024);
  I = words - 1024 * A;
  % The words that follow a SKIP (its interval) or an AUX (its bytes) are
  % no annotation words. Only the SKIP and AUX words, few in a file, are
  % walked one by one to mark them, in order (a word inside an earlier one's
  % bytes is no SKIP or AUX), up to the end mark (code 0, time 0) that is
  % no such word.
  payload = false(n, 1);
  ends = find(A == 0 & I == 0);
  e = 1;
  for p = find(A == 59 | A == 63)'
    while e <= numel(ends) && ends(e) < p && payload(ends(e))
      e = e + 1;
    end
    if e <= numel(ends) && ends(e) < p
      break;
    end
    if payload(p)
      continue;
    end
    if A(p) == 59
      if p + 2 > n
        error('recordingInfo:annotation', 'WFDB annotation file "%s": the SKIP at byte %d runs past the end', ...
              atr, 2 * (p - 1));
      end
      payload(p + 1:p + 2) = true;
    else
      if 2 * p + I(p) > numel(bytes)
        error('recordingInfo:annotation', 'WFDB annotation file "%s": AUX text of %d bytes at byte %d runs past the end', ...
              atr, I(p), 2 * p);
      end
      payload(p + 1:min(p + ceil(I(p) / 2), n)) = true;
    end
  end
  last = find(A == 0 & I == 0 & ~payload, 1) - 1;
  if isempty(last)
    last = n;
  end
  A = A(1:last);
  I = I(1:last);
  word = ~payload(1:last);
  % Times: each annotation word (codes 1 to 58) and each code-0 word moves
  % on by its low 10 bits, a SKIP by its 32-bit interval (high word first,
  % two's complement); NUM, SUB and CHN (60-62) set fields kept nowhere here.
  step = zeros(last, 1);
  timed = word & A <= 58;
  step(timed) = I(timed);
  skips = find(word & A == 59);
  interval = words(skips + 1) * 65536 + words(skips + 2);
  step(skips) = interval - 2^32 * (interval >= 2^31);
  t = cumsum(step);
  annotation = word & A >= 1 & A <= 58;
  at = find(annotation);
  mnemonics = {'N', 'L', 'R', 'a', 'V', 'F', 'J', 'A', 'S', 'E', 'j', '/', 'Q', '~', '', '|', '', 's', 'T', ...
               '*', 'D', '"', '=', 'p', 'B', '^', 't', '+', 'u', '?', '!', '[', ']', 'e', 'n', '@', 'x', ...
               'f', '(', ')', 'r'};
  names = arrayfun(@(code) sprintf('code %d', code), 1:58, 'UniformOutput', false);
  known = ~cellfun(@isempty, mnemonics);
  names(known) = mnemonics(known);
  texts = names(A(at, 1));
  % AUX text belongs to the annotation before it: its text follows the
  % mnemonic, up to the first NUL.
  owners = cumsum(annotation);
  for p = find(word & A == 63)'
    aux = char(bytes(2 * p + 1:2 * p + I(p))');
    aux = aux(1:find([aux char(0)] == 0, 1) - 1);
    if owners(p) > 0 && ~isempty(aux)
      texts{owners(p)} = [texts{owners(p)} ' ' aux];
    end
  end
  count = numel(at);
  events = struct('onset', num2cell(t(at, 1) / fs), 'duration', num2cell(zeros(count, 1)), ...
                  'text', reshape(texts, count, 1));
end

function path = besideHeader(folder, name)
  % A name is relative to the header's folder unless it is absolute.
  if ~isempty(regexp(name, '^([\\/]|[A-Za-z]:[\\/])', 'once'))
    path = name;
  else
    path = fullfile(folder, name);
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
