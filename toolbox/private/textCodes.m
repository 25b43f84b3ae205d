function [codes, starts] = textCodes(text)
% textCodes  The characters of a text as code points, and where each starts.
%
%   [CODES, STARTS] = textCodes(TEXT)
%
%   TEXT is a character row: in Octave its elements are UTF-8 bytes, in
%   MATLAB UTF-16 code units. CODES(k) is the code point of the text's k-th
%   character and STARTS(k) the index in TEXT of its first element. A valid
%   UTF-8 sequence (2 to 4 elements below 256, the shortest form, no
%   surrogate) is one character; any other element is a character of its
%   own whose code point is its value, so a MATLAB string's µ (181), a
%   Latin-1 byte from a file (0xB5 is µ there too) and a character above
%   255 all come out as themselves.

  u = double(text(:)');
  n = numel(u);
  if all(u < 128)
    codes = u;
    starts = 1:n;
    return;
  end
  codes = zeros(1, n);
  starts = zeros(1, n);
  m = 0;
  k = 1;
  while k <= n
    b = u(k);
    len = 1;
    c = b;
    if b >= 194 && b <= 244
      more = 1 + (b >= 224) + (b >= 240);
      if k + more <= n && all(u(k + 1:k + more) >= 128 & u(k + 1:k + more) <= 191)
        v = mod(b, 2 ^ (6 - more));
        for j = 1:more
          v = v * 64 + (u(k + j) - 128);
        end
        lowest = [128 2048 65536];
        if v >= lowest(more) && v <= 1114111 && ~(v >= 55296 && v <= 57343)
          c = v;
          len = 1 + more;
        end
      end
    end
    m = m + 1;
    codes(m) = c;
    starts(m) = k;
    k = k + len;
  end
  codes = codes(1:m);
  starts = starts(1:m);
end
