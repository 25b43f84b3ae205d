function file = scopeEdfFixture(file, x, fs, names, units, events)
% scopeEdfFixture  Write a small EDF+ recording for the scope's tests and pictures.
%
%   FILE = scopeEdfFixture(FILE, X, FS, NAMES, UNITS, EVENTS)
%
%   X is T-by-C physical values (T a whole number of seconds at FS samples
%   per second), NAMES and UNITS 1-by-C cells of UTF-8 text, EVENTS an
%   E-by-3 cell of {onset (s), duration (s, 0: none), text}. Writes an
%   EDF+C file of one-second records: each signal stored as int16 over
%   -32768..32767 with its physical range the signal's own minimum and
%   maximum (so gain and offset differ from signal to signal), then an
%   annotation signal holding each record's time-keeping TAL and the
%   events whose onsets fall in that record. The start is 02.03.24
%   10.00.00.
  [T, C] = size(x);
  records = T / fs;
  assert(records == fix(records) && records >= 1, 'whole seconds of samples needed');
  % Physical ranges as 8-character fields, rounded outwards, and the
  % stored numbers against the ranges as written.
  pminText = arrayfun(@(v) number(v, -1), min(x, [], 1), 'UniformOutput', false);
  pmaxText = arrayfun(@(v) number(v, 1), max(x, [], 1), 'UniformOutput', false);
  pmin = str2double(pminText);
  pmax = str2double(pmaxText);
  flat = pmax == pmin;
  pmaxText(flat) = arrayfun(@(v) number(v + 1, 1), pmin(flat), 'UniformOutput', false);
  pmax = str2double(pmaxText);
  d = min(32767, max(-32768, round((x - pmin) ./ (pmax - pmin) * 65535 - 32768)));
  tals = cell(1, records);
  X = char(20); Z = char(0);
  for r = 1:records
    tal = [sprintf('+%d', r - 1) X X Z];
    for e = 1:size(events, 1)
      onset = events{e, 1};
      if onset >= r - 1 && onset < r
        tal = [tal sprintf('+%.10g', onset)]; %#ok<AGROW>
        if events{e, 2} > 0
          tal = [tal char(21) sprintf('%.10g', events{e, 2})]; %#ok<AGROW>
        end
        tal = [tal X events{e, 3} X Z]; %#ok<AGROW>
      end
    end
    tals{r} = tal;
  end
  talSamples = ceil(max(cellfun(@numel, tals)) / 2) + 2;
  ns = C + 1;
  labels = [names, {'EDF Annotations'}];
  unit = [units, {''}];
  pminText = [pminText, {'-1'}];
  pmaxText = [pmaxText, {'1'}];
  spr = [repmat({sprintf('%d', fs)}, 1, C), {sprintf('%d', talSamples)}];
  header = [field('0', 8) field('X X X X', 80) field('Startdate 02-MAR-2024 X X X', 80) field('02.03.24', 8) ...
            field('10.00.00', 8) field(sprintf('%d', 256 * (ns + 1)), 8) field('EDF+C', 44) ...
            field(sprintf('%d', records), 8) field('1', 8) field(sprintf('%d', ns), 4)];
  columns = {labels, repmat({''}, 1, ns), unit, pminText, pmaxText, repmat({'-32768'}, 1, ns), ...
             repmat({'32767'}, 1, ns), repmat({''}, 1, ns), spr, repmat({''}, 1, ns)};
  widths = [16 80 8 8 8 8 8 80 8 32];
  for k = 1:numel(columns)
    for s = 1:ns
      header = [header field(columns{k}{s}, widths(k))]; %#ok<AGROW>
    end
  end
  body = zeros(1, 0, 'uint8');
  for r = 1:records
    rows = (r - 1) * fs + (1:fs);
    samples = typecast(int16(reshape(d(rows, :), 1, [])), 'uint8');
    tal = uint8(tals{r});
    body = [body samples tal zeros(1, 2 * talSamples - numel(tal), 'uint8')]; %#ok<AGROW>
  end
  fid = fopen(file, 'w');
  fwrite(fid, [header body], 'uint8');
  fclose(fid);
end

function s = number(v, direction)
  % V rounded away from the data (DIRECTION -1 down, 1 up) to a text of at
  % most 8 characters.
  for digits = 7:-1:1
    q = 10 ^ (digits - 1 - floor(log10(max(abs(v), 1e-300))));
    if direction < 0
      r = floor(v * q) / q;
    else
      r = ceil(v * q) / q;
    end
    s = sprintf('%.10g', r);
    if numel(s) <= 8, return; end
  end
  error('scopeEdfFixture:range', 'no 8-character physical limit for %g', v);
end

function b = field(text, width)
  b = uint8(text);
  assert(numel(b) <= width, 'header field "%s" longer than %d bytes', text, width);
  b = [b repmat(uint8(32), 1, width - numel(b))];
end
