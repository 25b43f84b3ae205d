function opt = toolboxOptions(caller, options, args)
% toolboxOptions  Name/value options of the toolbox's functions, through inputParser.
%
%   OPT = toolboxOptions(CALLER, OPTIONS, ARGS)
%
%   Reads the name/value pairs in the cell ARGS (names matched without
%   regard to case) and returns a struct with a field per option: its value
%   given, or its default, and a field given: a struct with one true field
%   per option the caller set. Every function of the toolbox and the Octave
%   demo reads its options through this one parser.
%
%   OPTIONS is the table of the caller's options, a cell array with a row
%   per option:
%     {NAME, DEFAULT, CHECK, MNEMONIC, MESSAGE}
%   CHECK is a function handle, true for a good value, registered with
%   inputParser as the option's validator ([] for an option whose value
%   the caller checks against other inputs); a given value it refuses (or
%   that makes it fail) is the error CALLER:MNEMONIC with text MESSAGE.
%   Defaults are not checked. OPTIONS may also be a struct of defaults, for
%   options none of which is checked here.
%
%   Example:
%     whole = @(v) isnumeric(v) && isscalar(v) && v >= 1 && v == fix(v);
%     opt = toolboxOptions('myScope', {'columns', 640, whole, 'option', 'Columns must be a whole number'; ...
%                                      'gain', 1, [], '', ''}, {'Columns', 800});
%     opt.columns      % 800
%     opt.given        % struct with field columns
%
%   Errors (with CALLER as the prefix):
%     CALLER:inputCount  ARGS not in name/value pairs
%     CALLER:option      a name that is not a character row, or not an
%                        option of OPTIONS (the message lists them)
%     CALLER:MNEMONIC    a value its option's CHECK refuses
%
%   See also inputParser, streamScope, recordingOverview.

  if isstruct(options)
    names = fieldnames(options);
    options = [names, struct2cell(options), cell(numel(names), 3)];
  end
  names = options(:, 1);
  if mod(numel(args), 2) ~= 0
    error([caller ':inputCount'], 'options must come in name/value pairs');
  end
  p = inputParser();
  p.FunctionName = caller;
  for k = 1:numel(names)
    if isempty(options{k, 3})
      p.addParameter(names{k}, options{k, 2});
    else
      % The check as passes() reads it: true only when it gives a true
      % scalar (inputParser alone takes a check giving [1 0] as passed).
      check = options{k, 3};
      p.addParameter(names{k}, options{k, 2}, @(v) passes(check, v));
    end
  end
  for k = 1:2:numel(args)
    name = args{k};
    if ~(ischar(name) && size(name, 1) == 1 && any(strcmpi(name, names)))
      if ischar(name)
        shown = name;
      else
        shown = sprintf('(a %s)', class(name));
      end
      error([caller ':option'], 'unknown option %s (known: %s)', shown, strjoin(names', ', '));
    end
  end
  try
    p.parse(args{:});
  catch err
    % inputParser's error names neither the caller's identifier nor its
    % words: the given value whose check refuses it is reported as the
    % caller's error (inputParser keeps the last of a repeated name).
    for k = numel(args) - 1:-2:1
      row = find(strcmpi(args{k}, names), 1);
      check = options{row, 3};
      if ~isempty(check) && ~passes(check, args{k + 1})
        error([caller ':' options{row, 4}], '%s', options{row, 5});
      end
    end
    rethrow(err);
  end
  given = struct();
  for k = 1:numel(names)
    opt.(names{k}) = p.Results.(names{k});
  end
  for k = 1:2:numel(args)
    given.(names{strcmpi(args{k}, names)}) = true;
  end
  opt.given = given;
end

function ok = passes(check, value)
  try
    ok = check(value);
    ok = (islogical(ok) || isnumeric(ok)) && isscalar(ok) && ok;
  catch
    ok = false;
  end
end

%!test
%! d = struct('columns', 640, 'blockFrames', [], 'filter', {{1, 1}});
%! opt = toolboxOptions('f', d, {'COLUMNS', 800, 'Filter', {[1 2], 1}});
%! assert(opt.columns, 800);
%! assert(isempty(opt.blockFrames));
%! assert(isequal(opt.filter, {[1 2], 1}));
%! assert(sort(fieldnames(opt.given)), {'columns'; 'filter'});
%!test
%! opt = toolboxOptions('f', struct('a', 1), {});
%! assert(opt.a == 1 && isempty(fieldnames(opt.given)));
%!error <unknown option Colums \(known: columns\)> toolboxOptions('f', struct('columns', 1), {'Colums', 2})
%!error id=f:option toolboxOptions('f', struct('columns', 1), {3, 2})
%!error id=f:inputCount toolboxOptions('f', struct('columns', 1), {'columns'})
%!shared table
%! whole = @(v) isnumeric(v) && isscalar(v) && v >= 1 && v == fix(v);
%! table = {'columns', 640, whole, 'columns', 'Columns must be a whole number'; ...
%!          'title', '', @(v) ischar(v), 'option', 'Title must be text'; ...
%!          'gain', 1, [], '', ''};
%!test
%! % Checked values pass; defaults are not checked; an unchecked option
%! % takes anything.
%! opt = toolboxOptions('f', table, {'Columns', 3, 'gain', {'anything'}});
%! assert(opt.columns == 3 && isempty(opt.title) && iscell(opt.gain));
%! opt = toolboxOptions('f', [table(1, 1), {0}, table(1, 3:5)], {});
%! assert(opt.columns, 0);
%!error <Columns must be a whole number> toolboxOptions('f', table, {'Columns', 2.5})
%!error id=f:columns toolboxOptions('f', table, {'title', 'x', 'Columns', {}})
%!error id=f:columns toolboxOptions('f', table, {'Columns', {}, 'title', 'x', 'gain', 2})
%!error id=f:option toolboxOptions('f', table, {'Columns', 2, 'Title', 3})
%!error id=f:option toolboxOptions('f', table, {'Title', 'a', 'Title', 3})
%!shared positive
%! % A check that gives a non-scalar or fails on a value refuses it.
%! positive = {'gain', 1, @(v) v > 0, 'positive', 'Gain must be above 0'};
%!error id=f:positive toolboxOptions('f', positive, {'gain', [1 -1]})
%!error id=f:positive toolboxOptions('f', positive, {'gain', struct()})
