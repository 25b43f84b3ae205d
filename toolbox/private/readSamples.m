function x = readSamples(caller, info, channels, s0, n)
% readSamples  Samples s0 .. s0+n-1 (counted from 0) of CHANNELS, as stored
% (before gain and offset), as an n-by-K double matrix, through the
% description's layout: each data file's records are read in one piece
% from the first record the stretch touches to the last, and each
% channel's samples picked out of them. CHANNELS hold the same number of
% samples per record. A file that ends before its records: CALLER:truncated.
  K = numel(channels);
  x = zeros(n, K);
  if n == 0
    return;
  end
  for k = 1:numel(info.layout)
    L = info.layout(k);
    [inFile, where] = ismember(channels, L.channels);
    if ~any(inFile)
      continue;
    end
    fid = fopen(L.file, 'r');
    if fid < 0
      error([caller ':file'], 'cannot open recording "%s"', L.file);
    end
    cleanup = onCleanup(@() fclose(fid));
    if strcmp(L.type, 'pack212')
      x(:, inFile) = packed212(caller, fid, L, where(inFile), s0, n);
    else
      x(:, inFile) = records(caller, fid, L, where(inFile), s0, n);
    end
    clear cleanup;
  end
end

function x = records(caller, fid, L, w, s0, n)
  rs = L.recordSamples(w(1));
  bytes = struct('int16', 2, 'int24', 3, 'int32', 4, 'single', 4, 'double', 8);
  bps = bytes.(L.type);
  r0 = floor(s0 / rs);
  nr = floor((s0 + n - 1) / rs) - r0 + 1;
  start = L.headerBytes + r0 * L.recordBytes;
  order = 'ieee-le';
  if L.byteOrder == 'b'
    order = 'ieee-be';
  end
  first = s0 - r0 * rs;   % the stretch's first sample within the records read
  K = numel(w);
  offsets = L.sampleOffset(w);
  strides = L.sampleStride(w);
  seekTo(caller, fid, L, start);
  if ~strcmp(L.type, 'int24') && mod(L.recordBytes, bps) == 0 && all(mod([offsets strides], bps) == 0)
    % Whole samples: the records as elements of the stored type.
    E = L.recordBytes / bps;
    [raw, got] = fread(fid, [E, nr], [L.type '=>' L.type], 0, order);
    checkRead(caller, L, start, got * bps, nr * L.recordBytes);
    if rs == 1   % one sample a record: the records read are the stretch
      x = double(raw(offsets / bps + 1, :)).';
      return;
    end
    rows = offsets / bps + 1 + (0:rs-1).' * (strides / bps);   % rs-by-K
    picked = reshape(raw(rows(:), :), rs, K, nr);
    x = reshape(permute(picked, [1 3 2]), rs * nr, K);
    x = double(x(first + (1:n), :));
    return;
  end
  % Samples that are not whole elements of a record (24-bit, odd offsets):
  % their bytes gathered, put in little-endian order, and combined.
  [raw, got] = fread(fid, [L.recordBytes, nr], 'uint8=>uint8');
  checkRead(caller, L, start, got, nr * L.recordBytes);
  pos = 1 + reshape(offsets, [1 1 K]) + (0:rs-1) .* reshape(strides, [1 1 K]) + (0:bps-1).';   % bps-by-rs-by-K
  picked = reshape(raw(pos(:), :), bps, rs, K, nr);
  picked = reshape(permute(picked, [1 2 4 3]), bps, rs * nr, K);
  picked = picked(:, first + (1:n), :);
  if L.byteOrder == 'b'
    picked = picked(end:-1:1, :, :);
  end
  if strcmp(L.type, 'int24')
    v = double(picked(1, :, :)) + 256 * double(picked(2, :, :)) + 65536 * double(picked(3, :, :));
    v = v - 16777216 * (v >= 8388608);
  else
    [~, ~, endian] = computer();
    if endian == 'B'
      picked = picked(end:-1:1, :, :);
    end
    v = double(typecast(picked(:), L.type));
  end
  x = reshape(v, n, K);
end

function x = packed212(caller, fid, L, w, s0, n)
  % Two 12-bit two's complement samples in three bytes, frame after frame:
  % the first is byte 0 and the low nibble of byte 1 (its bits 8-11), the
  % second byte 2 and the high nibble of byte 1.
  S = sum(L.recordSamples);
  rs = L.recordSamples(w(1));
  f0 = floor(s0 / rs);
  f1 = floor((s0 + n - 1) / rs);
  t0 = floor(f0 * S / 2);
  t1 = floor(((f1 + 1) * S - 1) / 2);
  start = L.headerBytes + 3 * t0;
  seekTo(caller, fid, L, start);
  want = 3 * (t1 - t0 + 1);
  [b, got] = fread(fid, [1, want], 'uint8=>double');
  if got < want
    % The last triple of a file with an odd sample count holds one sample
    % in two bytes: enough when the stretch ends on that sample.
    last = (f1 + 1) * S - 1 - 2 * t0;   % the last stream sample needed, from 0
    checkRead(caller, L, start, got, 3 * floor(last / 2) + 2 + mod(last, 2));
    b(end + 1:want) = 0;
  end
  b = reshape(b, 3, []);
  first = b(1, :) + 256 * mod(b(2, :), 16);
  second = b(3, :) + 256 * floor(b(2, :) / 16);
  stream = reshape([first; second], 1, []);
  stream = stream - 4096 * (stream >= 2048);
  s = s0 + (0:n-1).';
  index = floor(s / rs) * S + L.sampleOffset(w) + mod(s, rs) .* L.sampleStride(w) - 2 * t0 + 1;   % n-by-K
  x = reshape(stream(index), n, numel(w));
end

function seekTo(caller, fid, L, start)
  if fseek(fid, start, 'bof') ~= 0
    truncated(caller, L, start);
  end
end

function checkRead(caller, L, start, got, want)
  if got < want
    truncated(caller, L, start + got);
  end
end

function truncated(caller, L, reached)
  d = dir(L.file);
  held = NaN;
  if numel(d) == 1
    held = d.bytes;
  end
  error([caller ':truncated'], ...
        'recording "%s" ends at byte %d (the file now holds %d bytes), expected %d bytes: it was cut short after recordingInfo described it', ...
        L.file, reached, held, ceil(L.headerBytes + L.records * L.recordBytes));
end
