function tests = testBufferLocation()
% bufferLocation in Octave: what shares storage and what does not, the
% form of the number, any class of input, rejections.
  tests = {@sharedStorageGivesTheSameNumber, @numberIsA32BitInteger, @inPlaceWritesKeepTheLocation, ...
           @acceptsAnyArray, @noDataArraysDoNotCrashOctave, @rejectsMissingInput};
end

function sharedStorageGivesTheSameNumber()
  requirePlugin('bufferLocation');
  a = zeros(3, 4);
  b = a;  s.field = a;  c = {a};
  loc = bufferLocation(a);
  expectTrue(bufferLocation(a) == loc, 'the same array gave two numbers');
  expectTrue(bufferLocation(b) == loc, 'b = a has its own storage');
  expectTrue(bufferLocation(a(:)) == loc, 'a(:) has its own storage');
  expectTrue(bufferLocation(reshape(a, 2, 6)) == loc, 'reshape(a) has its own storage');
  expectTrue(bufferLocation(s.field) == loc, 'a structure field has its own storage');
  expectTrue(bufferLocation(c{1}) == loc, 'a cell element has its own storage');
  expectTrue(bufferLocation(a * 1) ~= loc, 'a * 1 shares storage');
  other = zeros(3, 4);
  expectTrue(bufferLocation(other) ~= loc, 'two zeros(3, 4) share storage');
  b(1) = 1;                                      % assigning unshares b
  expectTrue(bufferLocation(b) ~= loc && bufferLocation(a) == loc, 'b kept a''s storage after assignment');
end

function numberIsA32BitInteger()
  requirePlugin('bufferLocation');
  for v = {zeros(5), 1, int16([1 2]), 'text'}
    loc = bufferLocation(v{1});
    expectTrue(isa(loc, 'double') && isreal(loc) && isequal(size(loc), [1 1]), 'not a real 1-by-1 double');
    expectTrue(loc == fix(loc) && loc >= -2^31 && loc <= 2^31 - 1, 'number %.17g out of range', loc);
  end
end

function inPlaceWritesKeepTheLocation()
  requirePlugin('bufferLocation', 'traceEnvelope');
  seg = zeros(4, 3);
  before = bufferLocation(seg);
  traceEnvelope(seg, 2, 5, 1, 1, 0);
  expectTrue(seg(2, 2) == 5 && bufferLocation(seg) == before, 'the write moved the buffer');
end

function acceptsAnyArray()
  requirePlugin('bufferLocation');
  values = {int8(1), 'abc', true(2), single(1:3), sparse(eye(2)), complex(1, 2), 1:3, eye(3), ...
            zeros(0, 3), [], {1, 2}, struct('a', 1)};
  for k = 1:numel(values)
    v = values{k};
    loc = bufferLocation(v);
    expectTrue(isequal(size(loc), [1 1]) && loc == fix(loc), 'input %d', k);
    if isa(v, 'double') && ~issparse(v)
      expectTrue(isequal(v, values{k}), 'input %d changed', k);
    end
  end
end

function noDataArraysDoNotCrashOctave()
  requirePlugin('bufferLocation');
  % A function handle or an object has no data storage; the call must end
  % normally (a number or a bufferLocation error), never take Octave down.
  % Run in a separate octave-cli so a crash fails this test only.
  for expr = {'@sin', 'containers.Map()'}
    code = sprintf(['addpath(''%s''); try, v = bufferLocation(%s); printf(''number %%d\\n'', v); ' ...
                    'catch err, printf(''error %%s\\n'', err.identifier); end'], ...
                   fileparts(which('bufferLocation')), expr{1});
    [status, out] = system(sprintf('"%s" --no-gui --norc -q --eval "%s" 2>&1', octaveCli(), code));
    ok = status == 0 && ~isempty(regexp(out, '^(number -?\d+|error bufferLocation:\w+)\s*$', 'lineanchors', 'once'));
    expectTrue(ok, 'bufferLocation(%s): status %d, output: %s', expr{1}, status, strtrim(out));
  end
end

function rejectsMissingInput()
  requirePlugin('bufferLocation');
  expectRejected(@bufferLocation, {}, 'bufferLocation:inputCount');
end
