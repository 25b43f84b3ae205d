function [out, mk] = literalUnweave(data, mk, B, W, levels, map)
% literalUnweave  The demultiplexer written the plain way, one step at a
% time, as the oracle for unweave (MAP empty: aligned position q goes to
% column q of the group) and unweaveMapped (column fix(MAP(q+1) - 1)).
  M = rows(data);
  n = columns(levels);
  R = fix(M / B);
  out = zeros(R, fix(n * B));
  L = 0;
  for j = 1:n
    if levels(j) > L
      L = fix(levels(j));
    end
  end
  w = W;
  for e = 1:L
    w = w * 0.5;
    g = -1;
    for j = 1:n
      if levels(j) == e
        g = j - 1;
      end
    end
    f = 0;
    for k = 0:R - 1
      s = fix(k * B);
      if w > mk(s + f + 1)
        for p = 0:B - 1
          if mk(s + p + 1) >= w
            f = p;
          end
        end
      end
      if g >= 0
        for j = 0:B - 1
          if j >= f
            q = j - f;
          else
            q = fix((j - f) + B);
          end
          if isempty(map)
            c = q;
          else
            c = fix(map(q + 1) - 1);
          end
          out(k + 1, g * B + c + 1) = data(s + j + 1, g + 1);
        end
      end
      mk(s + f + 1) = mk(s + f + 1) - w;
    end
  end
end
