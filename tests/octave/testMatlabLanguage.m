function tests = testMatlabLanguage()
% The toolbox in the language MATLAB and Octave share: no Octave-only
% function or syntax in toolbox/, toolbox/private/ and demo/ but where a
% guard keeps MATLAB away from it (matlabLanguageScan, whose table is the
% list of what is scanned for); the scanner finds each construct of its
% table and leaves harmless code alone; the modes that need Octave's
% parallel package say so and stop MATLAB with recordingOverview:parallel.
  ROOT = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  addpath(fullfile(ROOT, 'toolbox'));
  tests = {@toolboxIsInMatlabLanguage, @everyConstructIsFound, @scanCases, @parallelModesNeedOctave};
end

function toolboxIsInMatlabLanguage()
  findings = matlabLanguageScan();
  listed = arrayfun(@(f) sprintf('%s:%d: %s (%s)', f.file, f.line, f.construct, f.reason), findings, ...
                    'UniformOutput', false);
  expectTrue(isempty(findings), '%d Octave-only constructs without a guard:\n  %s', numel(findings), ...
             strjoin(listed, sprintf('\n  ')));
end

function everyConstructIsFound()
  % Each entry's own example, on the second line, after harmless code.
  [~, table] = matlabLanguageScan('text', '');
  for k = 1:numel(table)
    found = matlabLanguageScan('text', sprintf('x = 1;\n%s', table(k).example));
    hit = found(strcmp({found.construct}, table(k).construct));
    expectTrue(numel(hit) >= 1 && all([hit.line] == 2), '%s: not found on line 2 of "x = 1;\\n%s"', ...
               table(k).construct, table(k).example);
  end
end

function scanCases()
  % {code, the constructs found as {construct, line; ...}}
  nl = sprintf('\n');
  guard = 'if exist(''OCTAVE_VERSION'', ''builtin'')';
  cases = {
    % harmless: strings, comments, transposes, fields, own names, test blocks
    'b = a ~= 1 && ~c;',                                             {}
    'disp(''Stop! a != b, #1 "x" printf( nproc() ++'');',            {}
    'y = [x'' x.''] * z'';  s = ''it''''s''; t = {''a'', ''b''}'';',  {}
    'x = 1;  % printf("x") != # ++ nproc()',                         {}
    '%!assert (rows (x) != 2); printf ("ok\n")',                     {}
    ['%{' nl 'printf("x") # !=' nl '%}' nl 'y = 1;'],                {}
    ['x = [1, ... printf # !' nl '     2];'],                        {}
    'y = x'';  n = nproc();  y = [w.'' z''];',                     {'nproc', 1}
    'n = s.rows + s.nproc + s.columns;',                             {}
    ['rows = 3;' nl 'c = rows + 1;'],                                {}
    ['function r = f(e)' nl '  r = e + 1;' nl 'end'],                {}
    'h = @(f, e) disp(e.Key);',                                      {}
    'x = 1e-3 + 2.5e3 + 0.5;',                                       {}
    'z = c{1}(2) + x(end)'';',                                       {}
    'fprintf(1, ''%d\n'', numel(x));',                               {}
    % guards
    [guard nl '  n = nproc();' nl 'else' nl '  n = feature(''numcores'');' nl 'end'], {}
    [guard ', fflush(stdout); end'],                                  {}
    ['if ~exist(''OCTAVE_VERSION'', ''builtin'')' nl '  n = 1;' nl 'else' nl '  fflush(stdout);' nl 'end'], {}
    'n = nproc();   % octave-only: the caller stopped MATLAB before',  {}
    [guard nl '  for k = 1:2' nl '    x(end) = nproc();' nl '  end' nl '  printf(''x'');' nl 'end'], {}
    % where a guard ends
    [guard nl '  n = 1;' nl 'else' nl '  fflush(stdout);' nl 'end' nl 'printf(''x'');'], ...
        {'fflush', 4; 'stdout', 4; 'printf', 6}
    [guard nl '  n = 1;' nl 'end' nl 'n = nproc();'],              {'nproc', 4}
    ['if ~exist(''OCTAVE_VERSION'', ''builtin'')' nl '  n = nproc();' nl 'end'], {'nproc', 2}
    ['% ' guard nl 'n = nproc();'],                                   {'nproc', 2}
    'n = nproc();   % octave-only',                                   {'nproc', 1}
    % several on one line, in the order of the line
    'if x != 1, printf("%d\n", x); x++; endif',                          {'!=', 1; 'printf', 1; '"string"', 1; '++/--', 1; 'endif', 1}
    ['#{' nl 'printf' nl '#}'],                                       {'#{ }# block', 1; '#{ }# block', 3}
    ['rows = 3;' nl 'n = columns(x);'],                               {'columns', 2}
  };
  for k = 1:size(cases, 1)
    found = matlabLanguageScan('text', cases{k, 1});
    got = [{found.construct}', num2cell([found.line]')];
    want = cases{k, 2};
    same = size(got, 1) == size(want, 1) && ...
           (isempty(want) || (isequal(got(:, 1), want(:, 1)) && isequal([got{:, 2}], [want{:, 2}])));
    expectTrue(same, 'case %d:\n%s\nfound {%s}, expected {%s}', k, cases{k, 1}, describe(got), describe(want));
  end
end

function parallelModesNeedOctave()
  % The help says which modes need Octave's parallel package and lists the
  % error; in "MATLAB" (an exist that denies OCTAVE_VERSION, in front of
  % the built-in one) those modes stop with it before any of its calls.
  text = evalc('help recordingOverview');
  mode = regexp(text, 'Mode +''serial''[^\n]*(\n +[^A-Z\n][^\n]*)*', 'match', 'once');
  expectTrue(~isempty(regexp(mode, 'GNU Octave', 'once')) && ~isempty(regexp(mode, 'parallel package', 'once')) ...
             && ~isempty(regexp(mode, 'recordingOverview:parallel', 'once')), ...
             'the help of Mode does not say that local and cluster need Octave''s parallel package: %s', mode);
  expectTrue(~isempty(regexp(text, 'recordingOverview:parallel +''local'' or ''cluster'' without Octave', 'once')), ...
             'the help''s error list has no recordingOverview:parallel');
  file = [tempname() '.raw'];
  fid = fopen(file, 'w');
  fwrite(fid, int16(1:64), 'int16');
  fclose(fid);
  removeFile = onCleanup(@() delete(file));
  info = recordingInfo(file, 'ChannelCount', 2, 'SampleRate', 100);
  fake = tempname();
  mkdir(fake);
  fid = fopen(fullfile(fake, 'exist.m'), 'w');
  fprintf(fid, ['function r = exist(varargin)\n' ...
                '  if nargin >= 1 && strcmp(varargin{1}, ''OCTAVE_VERSION'')\n' ...
                '    r = 0;\n' ...
                '  else\n' ...
                '    r = builtin(''exist'', varargin{:});\n' ...
                '  end\n' ...
                'end\n']);
  fclose(fid);
  for mode = {'local', 'cluster'}
    warned = warning('off', 'all');
    addpath(fake);
    message = '';
    id = '';
    try
      recordingOverview(info, 'Mode', mode{1}, 'Progress', false);
    catch err
      id = err.identifier;
      message = err.message;
    end
    rmpath(fake);
    warning(warned);
    expectTrue(strcmp(id, 'recordingOverview:parallel') && ~isempty(strfind(message, 'MATLAB')), ...
               'Mode ''%s'' outside Octave: raised "%s" (%s), expected recordingOverview:parallel naming MATLAB', ...
               mode{1}, id, message);
  end
  delete(fullfile(fake, 'exist.m'));
  rmdir(fake);
end

function s = describe(pairs)
  if isempty(pairs)
    s = '';
    return;
  end
  s = strjoin(cellfun(@(c, n) sprintf('%s@%d', c, n), pairs(:, 1)', pairs(:, 2)', 'UniformOutput', false), ', ');
end
