function expectBits(actual, expected, what)
% expectBits  Fail unless ACTUAL is a real double array of the size of
% EXPECTED holding the same bits in every element (NaN matches NaN, -0 does
% not match +0).
  if nargin < 3
    what = 'value';
  end
  if ~isa(actual, 'double') || ~isreal(actual)
    error('octaveTests:failed', '%s: got a %s array, expected real double', what, class(actual));
  end
  if ~isequal(size(actual), size(expected))
    error('octaveTests:failed', '%s: size %s, expected %s', what, mat2str(size(actual)), mat2str(size(expected)));
  end
  a = typecast(full(actual(:)), 'uint64');
  e = typecast(full(double(expected(:))), 'uint64');
  bad = find(a ~= e, 1);
  if ~isempty(bad)
    error('octaveTests:failed', '%s: element %d is %.17g, expected %.17g', what, bad, actual(bad), expected(bad));
  end
end
