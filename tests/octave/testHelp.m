function tests = testHelp()
% Help text: `help <name>` works beside each built plug-in and prints its
% summary line, syntax, the buffer advice, an example, every error
% identifier of the plug-in's error table and See also.
  tests = {@helpPrintsEverySection};
end

function helpPrintsEverySection()
  % The identifiers each help text must list: the plug-in's error table,
  % read from <name>/<name>Errors.h in the source tree.
  names = {'traceEnvelope', 'unweave', 'unweaveMapped', 'recurStream', 'strokeGlyphs', 'bufferLocation', 'heapReuse'};
  ids = struct();
  for k = 1:numel(names)
    ids.(names{k}) = errorTable(names{k});
  end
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
    if ~any(strcmp(name, {'bufferLocation', 'heapReuse'}))   % these write into no buffer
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

function mnemonics = errorTable(name)
% The mnemonics of NAME's error table, in order: the X(mnemonic, ...) rows of
% the list macro named after the plug-in (unweaveMapped -> UNWEAVE_MAPPED_ERRORS)
% in the source tree's */*Errors.h, following a list that includes another.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  headers = dir(fullfile(root, '*', '*Errors.h'));
  text = '';
  for h = 1:numel(headers)
    text = [text fileread(fullfile(headers(h).folder, headers(h).name)) "\n"];
  end
  mnemonics = macroRows(text, [upper(regexprep(name, '([a-z])([A-Z])', '$1_$2')) '_ERRORS']);
  if isempty(mnemonics)
    error('testHelp:table', 'no error table for %s under %s', name, root);
  end
end

function rows = macroRows(text, macro)
  body = regexp(text, ['#define ' macro '\(X\)((?:[^\n]*\\\n)*[^\n]*)'], 'tokens', 'once');
  rows = {};
  if isempty(body)
    return;
  end
  for line = strsplit(body{1}, "\n")
    included = regexp(line{1}, '^\s*(\w+_ERRORS)\(X\)', 'tokens', 'once');
    if ~isempty(included)
      rows = [rows macroRows(text, included{1})];
    end
    row = regexp(line{1}, '^\s*X\((\w+),', 'tokens', 'once');
    if ~isempty(row)
      rows{end + 1} = row{1};
    end
  end
end
