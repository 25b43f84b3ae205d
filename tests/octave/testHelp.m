function tests = testHelp()
% Help text: `help <name>` works beside each built plug-in and prints its
% summary line, syntax, the buffer advice, an example, every error
% identifier of the plug-in and See also.
  tests = {@helpPrintsEverySection};
end

function helpPrintsEverySection()
  ids = struct( ...
    'traceEnvelope',  {{'inputCount', 'inputClass', 'bufferShape', 'channel', 'emptyInput', 'listLength', ...
                        'columnValue', 'sharedStorage'}}, ...
    'unweave',        {{'inputCount', 'inputClass', 'emptyInput', 'frameLength', 'rowCount', 'markerLength', ...
                        'dataColumns', 'levelValue', 'outputSize', 'sharedStorage'}}, ...
    'unweaveMapped',  {{'inputCount', 'inputClass', 'emptyInput', 'frameLength', 'rowCount', 'markerLength', ...
                        'dataColumns', 'levelValue', 'outputSize', 'mapLength', 'mapValue', 'sharedStorage'}}, ...
    'recurStream',    {{'inputCount', 'inputClass', 'order', 'coefficientLength', 'historyShape', 'historyLength'}}, ...
    'strokeGlyphs',   {{'inputCount', 'inputClass', 'counter', 'listLength', 'strokeNumber', 'recordIndex', ...
                        'parameterLength', 'sharedStorage'}}, ...
    'bufferLocation', {{'inputCount'}});
  names = fieldnames(ids);
  checked = 0;
  for k = 1:numel(names)
    name = names{k};
    if exist(name) ~= 3
      continue;                                  % not built yet
    end
    helpFile = fullfile(fileparts(which(name)), [name '.m']);
    expectTrue(exist(helpFile, 'file') == 2, '%s.m is not beside %s.mex', name, name);
    lines = strsplit(fileread(helpFile), "\n");
    summary = strtrim(regexprep(lines{1}, '^%\s*', ''));
    expectTrue(strncmp(summary, [name ' '], numel(name) + 1), '%s: the first line does not name it', name);
    text = evalc(sprintf('help %s', name));
    expectTrue(~isempty(strfind(text, summary)), '%s: help does not print the summary line', name);
    expectTrue(~isempty(strfind(text, [name '('])), '%s: help shows no calling syntax', name);
    for section = {'Example', 'See also', 'Errors'}
      expectTrue(~isempty(strfind(text, section{1})), '%s: help has no "%s"', name, section{1});
    end
    if ~strcmp(name, 'bufferLocation')
      for phrase = {'zeros(', 'Written in place', 'range', 'eye(', 'copy'}
        expectTrue(~isempty(strfind(text, phrase{1})), '%s: help does not mention "%s"', name, phrase{1});
      end
    end
    listed = regexp(text, [name ':(\w+)'], 'tokens');
    listed = unique(cellfun(@(t) t{1}, listed, 'UniformOutput', false));
    expected = sort(ids.(name));
    expectTrue(isequal(sort(listed), expected), '%s: help lists identifiers {%s}, expected {%s}', name, ...
               strjoin(sort(listed), ', '), strjoin(expected, ', '));
    % No code: the help file is comments only, so the plug-in is what runs.
    code = lines(~cellfun(@(l) isempty(regexp(l, '^\s*[^%\s]', 'once')), lines));
    expectTrue(isempty(code), '%s.m holds code: %s', name, strjoin(code, ' | '));
    checked = checked + 1;
  end
  if checked == 0
    error('octaveTests:skip', 'no plug-in is built');
  end
end
