function [y, yh, xh] = literalRecur(b, a, x, yh, xh, same)
% literalRecur  The direct form I filter written the plain way, step by
% step in the stated order, as the oracle for recurStream. With SAME true
% the two histories are one array (the caller passed one matrix twice):
% every write to one is a write to the other.
  if nargin < 6
    same = false;
  end
  N = rows(yh);
  [R, C] = size(x);
  y = zeros(R, C);
  for i = 1:R
    for j = 1:C
      h = (j - 1) * N;
      v = b(1) * x(i, j);
      for k = 1:N
        v = v + b(k + 1) * xh(h + k);
      end
      for k = 1:N
        v = v - a(k + 1) * yh(h + k);
      end
      if a(1) ~= 1
        v = v / a(1);
      end
      y(i, j) = v;
      for m = N - 1:-1:1
        xh(h + m + 1) = xh(h + m);
        if same, yh = xh; end
        yh(h + m + 1) = yh(h + m);
        if same, xh = yh; end
      end
      xh(h + 1) = x(i, j);
      if same, yh = xh; end
      yh(h + 1) = v;
      if same, xh = yh; end
    end
  end
end
