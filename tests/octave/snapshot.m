function s = snapshot(x)
% snapshot  A private record of an array's class, size and contents that
% does not share storage with X (so a later write into X cannot reach it).
  s.class = class(x);
  s.size = size(x);
  if isa(x, 'double') && isreal(x) && ~issparse(x)
    s.bits = typecast(x(:), 'uint64');
  else
    s.bits = x * 1;
  end
end
