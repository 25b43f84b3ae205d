function [findings, table] = matlabLanguageScan(varargin)
% matlabLanguageScan  Octave-only functions and syntax in the toolbox's code.
%
%   F = matlabLanguageScan()             scans every .m file in toolbox/,
%                                        toolbox/private/ and demo/
%   F = matlabLanguageScan(FILES)        scans the files of the cell array FILES
%   F = matlabLanguageScan('text', TEXT) scans the text TEXT (file name 'text')
%   [F, TABLE] = matlabLanguageScan(...) also returns the table of constructs
%                                        (constructs() below: the one list of
%                                        what is scanned for, each with why)
%   matlabLanguageScan(...)              prints FILE:LINE: CONSTRUCT (reason),
%                                        one line per finding
%
%   F is a struct array with fields file, line, column, construct, reason and
%   text (the line as written).
%
%   What is read. Comments (%, %{ ... %} blocks, and so the lines of
%   Octave's test blocks, %!, which MATLAB reads as comments) and the text inside
%   string literals are not code: '!' or printf( inside a quoted message is
%   harmless. A quote after a name, a number, a closing bracket or another
%   transpose is the transpose operator, elsewhere it opens a string. A
%   comment starting with #, a #{ }# block and every double-quoted string
%   are findings themselves (in MATLAB "..." is a string object that reads
%   no backslash escapes).
%
%   A function of the table is not reported in a file that makes the name
%   its own: assigns it (rows = ...), takes it as an input or output, as a
%   parameter of an anonymous function or as the catch variable, or defines
%   a function of that name. A name after a dot is a field, not a call.
%
%   Guards. A construct is accepted where MATLAB never runs it:
%     - in the branch of  if exist('OCTAVE_VERSION', 'builtin')  up to its
%       else, elseif or end (the condition as written here, on one line);
%     - in the else branch of  if ~exist('OCTAVE_VERSION', 'builtin');
%     - on a line whose comment starts  % octave-only:  followed by why
%       (code that only Octave reaches, such as the calls into Octave's
%       parallel package after a check that stops MATLAB with an error).
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  table = constructs();
  if nargin >= 2 && strcmp(varargin{1}, 'text')
    findings = scanText(varargin{2}, 'text', table);
  else
    if nargin >= 1
      files = varargin{1};
    else
      files = {};
      for folder = {'toolbox', fullfile('toolbox', 'private'), 'demo'}
        listed = dir(fullfile(root, folder{1}, '*.m'));
        files = [files, cellfun(@(n) fullfile(folder{1}, n), {listed.name}, 'UniformOutput', false)];
      end
    end
    findings = emptyFindings();
    for k = 1:numel(files)
      path = files{k};
      if exist(path, 'file') ~= 2
        path = fullfile(root, files{k});
      end
      findings = [findings, scanText(fileread(path), files{k}, table)];
    end
  end
  if nargout == 0
    for k = 1:numel(findings)
      f = findings(k);
      fprintf('%s:%d: %s (%s)\n', f.file, f.line, f.construct, f.reason);
    end
    clear findings;
  end
end

function t = constructs()
  % {construct, kind, pattern, an example the scan finds, why / what MATLAB has}
  % Kinds: 'function' a name MATLAB lacks (not reported where the file makes
  % it its own); 'word' an Octave keyword; 'code' a pattern in the code, with
  % comments and string contents blanked; 'comment' a pattern at the start of
  % a comment; 'string' a pattern at the start of a string literal; 'line' a
  % pattern on the whole line as written. For 'function' and 'word' the
  % pattern is the name itself.
  rows = {
    'nproc',        'function', '', 'n = nproc();',           'MATLAB has no nproc: feature(''numcores''), as toolbox/private/processorCount.m'
    'fflush',       'function', '', 'fflush(f);',             'MATLAB has no fflush; its command window is not buffered'
    'stdout',       'function', '', 'f = stdout;',            'MATLAB has no stdout: file id 1'
    'stderr',       'function', '', 'f = stderr;',            'MATLAB has no stderr: file id 2'
    'printf',       'function', '', 'printf(''%d'', 1);',     'MATLAB has no printf: fprintf'
    'puts',         'function', '', 'puts(''x'');',           'MATLAB has no puts: fprintf'
    'fputs',        'function', '', 'fputs(1, ''x'');',       'MATLAB has no fputs: fprintf'
    'fdisp',        'function', '', 'fdisp(1, x);',           'MATLAB has no fdisp: disp or fprintf'
    'columns',      'function', '', 'n = columns(x);',        'MATLAB has no columns: size(x, 2)'
    'rows',         'function', '', 'n = rows(x);',           'MATLAB has no rows: size(x, 1)'
    'numfields',    'function', '', 'n = numfields(s);',      'MATLAB has no numfields: numel(fieldnames(s))'
    'isargout',     'function', '', 'if isargout(2), end',    'MATLAB has no isargout: nargout'
    'nthargout',    'function', '', 'i = nthargout(2, @max, x);', 'MATLAB has no nthargout: [~, i] = max(x)'
    'index',        'function', '', 'k = index(s, ''a'');',   'MATLAB has no index: strfind'
    'rindex',       'function', '', 'k = rindex(s, ''a'');',  'MATLAB has no rindex: strfind'
    'ifelse',       'function', '', 'y = ifelse(c, 1, 2);',   'MATLAB has no ifelse: if/else or logical indexing'
    'merge',        'function', '', 'y = merge(c, 1, 2);',    'MATLAB has no merge: if/else or logical indexing'
    'print_usage',  'function', '', 'print_usage();',         'MATLAB has no print_usage: error(''<name>:<mnemonic>'', ...)'
    'getpid',       'function', '', 'p = getpid();',          'MATLAB has no getpid: feature(''getpid'')'
    'gethostname',  'function', '', 'h = gethostname();',     'MATLAB has no gethostname: getenv or system(''hostname'')'
    'getuid',       'function', '', 'u = getuid();',          'MATLAB has no getuid'
    'getppid',      'function', '', 'p = getppid();',         'MATLAB has no getppid'
    'canonicalize_file_name', 'function', '', 'p = canonicalize_file_name(p);', 'MATLAB has none: fullfile, pwd, what'
    'make_absolute_filename', 'function', '', 'p = make_absolute_filename(p);', 'MATLAB has none: fullfile(pwd, p)'
    'is_absolute_filename',   'function', '', 'b = is_absolute_filename(p);',   'MATLAB has none'
    'tilde_expand', 'function', '', 'p = tilde_expand(p);',   'MATLAB has none'
    'file_in_loadpath', 'function', '', 'p = file_in_loadpath(f);', 'MATLAB has none: which'
    'unlink',       'function', '', 'unlink(f);',             'MATLAB has no unlink: delete'
    'rename',       'function', '', 'rename(a, b);',          'MATLAB has no rename: movefile'
    'usleep',       'function', '', 'usleep(10);',            'MATLAB has no usleep: pause'
    'kbhit',        'function', '', 'k = kbhit(1);',          'MATLAB has no kbhit: a figure''s KeyPressFcn'
    'glob',         'function', '', 'f = glob(''*.m'');',     'MATLAB has no glob: dir'
    'lookup',       'function', '', 'i = lookup(t, x);',      'MATLAB has no lookup: discretize, histc or interp1'
    'postpad',      'function', '', 'y = postpad(x, 4);',     'MATLAB has no postpad: indexing'
    'prepad',       'function', '', 'y = prepad(x, 4);',      'MATLAB has no prepad: indexing'
    'resize',       'function', '', 'y = resize(x, 2, 2);',   'MATLAB has no resize: indexing'
    'vec',          'function', '', 'y = vec(x);',            'MATLAB has no vec: x(:)'
    'cstrcat',      'function', '', 's = cstrcat(a, b);',     'MATLAB has no cstrcat: [a b]'
    'substr',       'function', '', 's = substr(s, 1, 2);',   'MATLAB has no substr: indexing'
    'ostrsplit',    'function', '', 'c = ostrsplit(s, '':'');', 'MATLAB has no ostrsplit: strsplit'
    'toascii',      'function', '', 'd = toascii(s);',        'MATLAB has no toascii: double'
    'do_string_escapes', 'function', '', 's = do_string_escapes(s);', 'MATLAB has none: sprintf'
    'undo_string_escapes', 'function', '', 's = undo_string_escapes(s);', 'MATLAB has none'
    'isdigit',      'function', '', 'b = isdigit(s);',        'MATLAB has no isdigit: isstrprop(s, ''digit'')'
    'isalpha',      'function', '', 'b = isalpha(s);',        'MATLAB has no isalpha: isletter or isstrprop'
    'isalnum',      'function', '', 'b = isalnum(s);',        'MATLAB has no isalnum: isstrprop(s, ''alphanum'')'
    'isupper',      'function', '', 'b = isupper(s);',        'MATLAB has no isupper: isstrprop(s, ''upper'')'
    'islower',      'function', '', 'b = islower(s);',        'MATLAB has no islower: isstrprop(s, ''lower'')'
    'ispunct',      'function', '', 'b = ispunct(s);',        'MATLAB has no ispunct: isstrprop(s, ''punct'')'
    'is_function_handle', 'function', '', 'b = is_function_handle(f);', 'MATLAB has none: isa(f, ''function_handle'')'
    'isna',         'function', '', 'b = isna(x);',           'MATLAB has no NA values: isnan'
    'NA',           'function', '', 'x = NA;',                'MATLAB has no NA: NaN'
    'e',            'function', '', 'y = e ^ 2;',             'MATLAB has no constant e: exp(1)'
    'I',            'function', '', 'z = 2 * I;',             'MATLAB has no I: 1i'
    'J',            'function', '', 'z = 2 * J;',             'MATLAB has no J: 1i'
    'time',         'function', '', 't = time();',            'MATLAB has no time: clock, now, tic/toc'
    'strftime',     'function', '', 's = strftime(''%H'', t);', 'MATLAB has no strftime: datestr'
    'localtime',    'function', '', 't = localtime(0);',      'MATLAB has no localtime: datevec'
    'gmtime',       'function', '', 't = gmtime(0);',         'MATLAB has no gmtime: datevec'
    'mktime',       'function', '', 't = mktime(s);',         'MATLAB has no mktime: datenum'
    'asctime',      'function', '', 's = asctime(t);',        'MATLAB has no asctime: datestr'
    'ctime',        'function', '', 's = ctime(0);',          'MATLAB has no ctime: datestr'
    'fskipl',       'function', '', 'fskipl(f, 2);',          'MATLAB has no fskipl: fgetl'
    'freport',      'function', '', 'freport();',             'MATLAB has no freport: fopen(''all'')'
    'is_valid_file_id', 'function', '', 'b = is_valid_file_id(f);', 'MATLAB has none: ~isempty(fopen(f))'
    'sizeof',       'function', '', 'n = sizeof(x);',         'MATLAB has no sizeof: whos'
    'isguirunning', 'function', '', 'b = isguirunning();',    'MATLAB has no isguirunning: usejava(''desktop'')'
    'popen',        'function', '', 'f = popen(c, ''r'');',   'MATLAB has no popen: system'
    'pclose',       'function', '', 'pclose(f);',             'MATLAB has no pclose'
    'fork',         'function', '', 'p = fork();',            'MATLAB has no fork'
    'waitpid',      'function', '', 'waitpid(p);',            'MATLAB has no waitpid'
    'mkstemp',      'function', '', '[f, n] = mkstemp(t);',   'MATLAB has no mkstemp: tempname'
    'P_tmpdir',     'function', '', 'd = P_tmpdir;',          'MATLAB has no P_tmpdir: tempdir'
    'stat',         'function', '', 's = stat(f);',           'MATLAB has no stat: dir'
    'lstat',        'function', '', 's = lstat(f);',          'MATLAB has no lstat: dir'
    'uname',        'function', '', 'u = uname();',           'MATLAB has no uname: computer'
    'getrusage',    'function', '', 'r = getrusage();',       'MATLAB has no getrusage: cputime'
    'yes_or_no',    'function', '', 'b = yes_or_no(''go'');', 'MATLAB has no yes_or_no: input'
    'accumdim',     'function', '', 'y = accumdim(i, x);',    'MATLAB has no accumdim: accumarray'
    'argv',         'function', '', 'a = argv();',            'MATLAB has no argv'
    'program_name', 'function', '', 'n = program_name();',    'MATLAB has no program_name'
    'OCTAVE_VERSION', 'function', '', 'v = OCTAVE_VERSION;',  'MATLAB has no OCTAVE_VERSION: ask exist(''OCTAVE_VERSION'', ''builtin'')'
    'OCTAVE_HOME',  'function', '', 'h = OCTAVE_HOME;',       'MATLAB has no OCTAVE_HOME: matlabroot'
    'page_screen_output', 'function', '', 'page_screen_output(false);', 'MATLAB has no pager setting'
    'page_output_immediately', 'function', '', 'page_output_immediately(true);', 'MATLAB has no pager setting'
    'graphics_toolkit', 'function', '', 'graphics_toolkit(''qt'');', 'MATLAB has one graphics system'
    'pkg',          'function', '', 'pkg load parallel',      'Octave''s package manager; MATLAB has none'
    'parcellfun',   'function', '', 'y = parcellfun(2, f, c);', 'Octave''s parallel package: MATLAB has no such workers'
    'pararrayfun',  'function', '', 'y = pararrayfun(2, f, x);', 'Octave''s parallel package'
    'pconnect',     'function', '', 'c = pconnect(h);',       'Octave''s parallel package'
    'pserver',      'function', '', 'pserver();',             'Octave''s parallel package'
    'netcellfun',   'function', '', 'y = netcellfun(c, f, x);', 'Octave''s parallel package'
    'reval',        'function', '', 'reval(s, c);',           'Octave''s parallel package'
    'network_get_info', 'function', '', 'n = network_get_info(c);', 'Octave''s parallel package'
    'endfunction',  'word', '', 'endfunction',                'end'
    'endif',        'word', '', 'endif',                      'end'
    'endwhile',     'word', '', 'endwhile',                   'end'
    'endfor',       'word', '', 'endfor',                     'end'
    'endparfor',    'word', '', 'endparfor',                  'end'
    'endswitch',    'word', '', 'endswitch',                  'end'
    'end_try_catch', 'word', '', 'end_try_catch',             'end'
    'unwind_protect', 'word', '', 'unwind_protect',           'try/catch with onCleanup'
    'unwind_protect_cleanup', 'word', '', 'unwind_protect_cleanup', 'onCleanup'
    'end_unwind_protect', 'word', '', 'end_unwind_protect',   'end'
    'do',           'word', '', 'do',                         'while true ... if cond, break; end ... end'
    'until',        'word', '', 'until k > 3',                'while with a break'
    '!=',           'code', '!=', 'b = a != 1;',              '~='
    '!',            'code', '!(?!=)', 'b = !a;',              '~'
    '++/--',        'code', '(?:^|[;,])[ \t]*(?:\+\+|--)[ \t]*[A-Za-z_]|[\w)\]}][ \t]*(?:\+\+|--)[ \t]*(?=$|[;,])', 'k++;', 'k = k + 1'
    'x op= y',      'code', '[\w)\]}][ \t]*(?:\+|-|\*|/|\^|\.\*|\./|\.\^)=(?!=)', 'k += 2;', 'k = k + 2'
    '**',           'code', '\*\*', 'y = x ** 2;',            '^ or .^'
    'indexing a result', 'code', '[)\]][({]', 'n = size(x)(1);', 'MATLAB indexes variables only: assign the result first'
    '\ continuation', 'code', '\\[ \t]*$', 'x = [1, \', '...'
    'hex/binary literal', 'code', '(?<![\w.])0[xXbB][0-9a-fA-F]+', 'x = 0x1F;', 'an integer class in MATLAB (R2019b on), a double in Octave: hex2dec or bin2dec'
    '# comment',    'comment', '^#', 'x = 1;  # one',         '%'
    '#{ }# block',  'line', '^[ \t]*#[{}][ \t]*$', '#{',      '%{ %}'
    '"string"',     'string', '^"', 's = "a\n";',             'a string object in MATLAB, with no backslash escapes: ''...'', and sprintf(''\n'')'
  };
  t = cell2struct(rows, {'construct', 'kind', 'pattern', 'example', 'reason'}, 2);
  for k = 1:numel(t)
    if any(strcmp(t(k).kind, {'function', 'word'}))
      t(k).pattern = t(k).construct;
    end
  end
end

function f = emptyFindings()
  f = struct('file', {}, 'line', {}, 'column', {}, 'construct', {}, 'reason', {}, 'text', {});
end

function findings = scanText(text, name, table)
  findings = emptyFindings();
  lines = regexp(text, '\r?\n', 'split');
  hits = zeros(0, 3);                 % [table row, line, column]

  % Whole lines: block comments blanked, after the 'line' patterns saw them.
  lineRows = find(strcmp({table.kind}, 'line'));
  depth = 0;
  for n = 1:numel(lines)
    s = lines{n};
    for r = lineRows
      c = regexp(s, table(r).pattern, 'once');
      if ~isempty(c)
        hits(end + 1, :) = [r, n, c];
      end
    end
    if ~isempty(regexp(s, '^[ \t]*[%#]\{[ \t]*$', 'once'))
      depth = depth + 1;
      lines{n} = '';
    elseif depth > 0
      if ~isempty(regexp(s, '^[ \t]*[%#]\}[ \t]*$', 'once'))
        depth = depth - 1;
      end
      lines{n} = '';
    end
  end
  body = strjoin(lines, char(10));
  lineStarts = [1, find(body == char(10)) + 1];

  % Tokens that are not code: a continuation's comment, a comment, a
  % double-quoted string; a name or number, or a closing bracket, with the
  % transposes after it; a single-quoted string.
  pattern = ['\.\.\.[^\n]*|[%#][^\n]*|"(?:[^"\\\n]|\\.|"")*"|(?:\w|\.(?!\.\.))+''*|[)\]}]''*|' ...
             '''(?:[^''\n]|'''')*'''];
  [tokens, starts] = regexp(body, pattern, 'match', 'start');
  first = cellfun(@(t) t(1), tokens);
  isString = first == '''' | first == '"';
  isComment = first == '%' | first == '#' | strncmp(tokens, '...', 3);
  code = body;
  for k = find(isString)
    code(starts(k):starts(k) + numel(tokens{k}) - 1) = ['''' repmat(' ', 1, numel(tokens{k}) - 2) ''''];
  end
  for k = find(isComment)
    code(starts(k):starts(k) + numel(tokens{k}) - 1) = ' ';
  end

  % Comment and string patterns.
  for r = find(strcmp({table.kind}, 'comment') | strcmp({table.kind}, 'string'))
    if strcmp(table(r).kind, 'comment')
      picked = find(isComment);
    else
      picked = find(isString);
    end
    for k = picked
      if ~isempty(regexp(tokens{k}, table(r).pattern, 'once'))
        hits(end + 1, :) = [r, offsetAt(starts(k), lineStarts)];
      end
    end
  end

  % Code patterns, names and keywords.
  own = ownNames(code);
  for r = find(strcmp({table.kind}, 'function') | strcmp({table.kind}, 'word') | strcmp({table.kind}, 'code'))
    if strcmp(table(r).kind, 'code')
      at = regexp(code, table(r).pattern, 'start', 'lineanchors');
    else
      if strcmp(table(r).kind, 'function') && any(strcmp(table(r).construct, own))
        continue;
      end
      at = regexp(code, ['(?<![\w.])' table(r).pattern '(?!\w)'], 'start');
    end
    for o = at
      hits(end + 1, :) = [r, offsetAt(o, lineStarts)];
    end
  end
  if isempty(hits)
    return;
  end

  % What a guard accepts.
  marked = false(1, numel(lines));
  for k = find(isComment)
    if ~isempty(regexp(tokens{k}, '^%[ \t]*octave-only:', 'once'))
      marked(offsetAt(starts(k), lineStarts)) = true;
    end
  end
  guarded = guardedRanges(body, code);
  keep = true(size(hits, 1), 1);
  for h = 1:size(hits, 1)
    o = lineStarts(hits(h, 2)) + hits(h, 3) - 1;
    keep(h) = ~marked(hits(h, 2)) && ~any(o >= guarded(:, 1) & o < guarded(:, 2));
  end
  hits = sortrows(hits(keep, :), [2, 3, 1]);
  for h = 1:size(hits, 1)
    t = table(hits(h, 1));
    findings(end + 1) = struct('file', name, 'line', hits(h, 2), 'column', hits(h, 3), ...
                               'construct', t.construct, 'reason', t.reason, 'text', lines{hits(h, 2)});
  end
end

function lc = offsetAt(o, lineStarts)
  % [line, column] of offset O.
  n = find(lineStarts <= o, 1, 'last');
  lc = [n, o - lineStarts(n) + 1];
end

function names = ownNames(code)
  % The names the file makes its own: assigned, inputs and outputs,
  % parameters of anonymous functions, catch variables, functions defined.
  names = {};
  lists = [regexp(code, '(?<![\w.])function[ \t]+(?:\[([^\]]*)\][ \t]*=[ \t]*|(\w+)[ \t]*=[ \t]*)?(\w+)[ \t]*(?:\(([^)]*)\))?', 'tokens'), ...
           regexp(code, '\[([^\[\]\n]*)\][ \t]*=(?!=)', 'tokens'), ...
           regexp(code, '@[ \t]*\(([^)]*)\)', 'tokens'), ...
           regexp(code, '(?<![\w.])catch[ \t]+(\w+)', 'tokens'), ...
           regexp(code, '(?<![\w.])(\w+)[ \t]*(?:\([^()\n]*\)[ \t]*)?=(?!=)', 'tokens')];
  for k = 1:numel(lists)
    for part = lists{k}
      names = [names, regexp(part{1}, '\w+', 'match')];
    end
  end
  names = unique(names);
end

function ranges = guardedRanges(body, code)
  % [from, to) offsets of code MATLAB never runs: the branch of
  % if exist('OCTAVE_VERSION', 'builtin'), the else of its negation.
  ranges = zeros(0, 2);
  [guardAt, guardEnd, negated] = regexp(body, ...
      '(?<![\w.])if[ \t]*\(?[ \t]*([~!]?)[ \t]*exist[ \t]*\([ \t]*''OCTAVE_VERSION''[ \t]*(?:,[ \t]*''builtin''[ \t]*)?\)[ \t]*\)?', ...
      'start', 'end', 'tokens');
  if isempty(guardAt)
    return;
  end
  opens = {'if', 'for', 'parfor', 'while', 'switch', 'try', 'function', 'do', 'unwind_protect'};
  closes = {'end', 'endif', 'endfor', 'endparfor', 'endwhile', 'endswitch', 'end_try_catch', 'endfunction', ...
            'end_unwind_protect', 'until'};
  [words, at] = regexp(code, ['(?<![\w.])(' strjoin([opens, closes, {'else', 'elseif'}], '|') ')(?!\w)'], 'match', 'start');
  nesting = cumsum(ismember(code, '([{') - ismember(code, ')]}'));
  inBrackets = nesting(at) > 0 & ~ismember(words, opens);   % x(end), a{end}
  words = words(~inBrackets);
  at = at(~inBrackets);
  for g = 1:numel(guardAt)
    k = find(at == guardAt(g), 1);
    if isempty(k)
      continue;                        % in a comment or a string
    end
    depth = 0;
    elseAt = [];
    closeAt = numel(code) + 1;
    for j = k:numel(words)
      if any(strcmp(words{j}, opens))
        depth = depth + 1;
      elseif any(strcmp(words{j}, closes))
        depth = depth - 1;
        if depth == 0
          closeAt = at(j);
          break;
        end
      elseif depth == 1 && isempty(elseAt)
        elseAt = at(j);
        elseWord = words{j};
      end
    end
    if isempty(negated{g}{1})
      if isempty(elseAt)
        elseAt = closeAt;
      end
      ranges(end + 1, :) = [guardEnd(g) + 1, elseAt];
    elseif ~isempty(elseAt) && strcmp(elseWord, 'else')
      ranges(end + 1, :) = [elseAt, closeAt];
    end
  end
end
