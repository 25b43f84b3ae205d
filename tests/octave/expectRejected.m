function message = expectRejected(plugin, inputs, id, what)
% expectRejected  Call PLUGIN(INPUTS{:}) and fail unless it raises the error
% identifier ID with a message that does not start with the plug-in's name
% (Octave puts "<name>: " in front itself), and unless every input is
% exactly as it was before the call.
  if nargin < 4
    what = id;
  end
  name = func2str(plugin);
  before = cellfun(@snapshot, inputs, 'UniformOutput', false);
  message = '';
  try
    plugin(inputs{:});
  catch err
    message = err.message;
    if ~strcmp(err.identifier, id)
      error('octaveTests:failed', '%s: raised "%s" (%s), expected %s', what, err.identifier, err.message, id);
    end
  end
  if isempty(message)
    error('octaveTests:failed', '%s: the call was accepted, expected %s', what, id);
  end
  body = regexprep(message, ['^' name ': '], '');
  if isempty(body) || strncmp(body, name, numel(name))
    error('octaveTests:failed', '%s: message "%s" is empty or repeats the plug-in name', what, message);
  end
  for k = 1:numel(inputs)
    if ~isequaln(snapshot(inputs{k}), before{k})
      error('octaveTests:failed', '%s: input %d changed although the call was refused', what, k);
    end
  end
end
