function tests = testInputChecks()
% The checks every plug-in shares, the same way in each: called with no
% inputs it refuses with <name>:inputCount; given the right number of
% inputs, all of them single, each plug-in with typed inputs refuses with
% <name>:inputClass and changes none of them.
  tests = {@noInputsIsInputCount, @allSingleIsInputClass};
end

function noInputsIsInputCount()
  names = {'traceEnvelope', 'unweave', 'unweaveMapped', 'recurStream', 'strokeGlyphs', 'bufferLocation'};
  for k = 1:numel(names)
    requirePlugin(names{k});
    expectRejected(str2func(names{k}), {}, [names{k} ':inputCount'], [names{k} ' with no inputs']);
  end
end

function allSingleIsInputClass()
  % Inputs a call would accept as doubles, so that class is the only fault.
  calls = {
    'traceEnvelope', {zeros(4, 7), [1 1 5 5 7], [-2 6 14 30 2], 1, 0.5, 1}
    'unweave',       {(0:5)', [0 2 0 3 0 0], 3, 4, [1 2]}
    'unweaveMapped', {(0:5)', [0 2 0 3 0 0], 3, 4, [1 2], [3 1 2]}
    'recurStream',   {[0.2 0.3 0.2], [1 -0.5 0.1], ones(4, 1), zeros(2, 1), zeros(2, 1)}
    'strokeGlyphs',  {zeros(4, 10), zeros(6, 10), 0, [0 0 0.25; 0 0 0; 0 0 0.75; 0 0 1], 3, [10 20], [5 100], 2, [1 0 0]}
  };
  for k = 1:rows(calls)
    name = calls{k, 1};
    requirePlugin(name);
    inputs = cellfun(@single, calls{k, 2}, 'UniformOutput', false);
    expectRejected(str2func(name), inputs, [name ':inputClass'], [name ' with every input single']);
  end
end
