function opt = toolboxOptions(caller, defaults, args)
% toolboxOptions  Name/value options of the toolbox's functions, through inputParser.
%
%   OPT = toolboxOptions(CALLER, DEFAULTS, ARGS)
%
%   Reads the name/value pairs in the cell ARGS over the struct DEFAULTS,
%   whose field names are the option names (matched without regard to
%   case). Returns DEFAULTS with the given values, and a field given: a
%   struct with one true field per option the caller set. Values are not
%   checked here: each function checks its own, with its own identifiers.
%   Every function of the toolbox and the Octave demo reads its options
%   through this one parser.
%
%   Example:
%     opt = toolboxOptions('myScope', struct('columns', 640, 'gain', 1), {'Columns', 800});
%     opt.columns      % 800
%     opt.given        % struct with field columns
%
%   Errors (with CALLER as the prefix):
%     CALLER:inputCount  ARGS not in name/value pairs
%     CALLER:option      a name that is not a character row, or not an
%                        option of DEFAULTS (the message lists them)
%
%   See also inputParser, streamScope, recordingOverview.

  if mod(numel(args), 2) ~= 0
    error([caller ':inputCount'], 'options must come in name/value pairs');
  end
  names = fieldnames(defaults);
  p = inputParser();
  p.FunctionName = caller;
  p.KeepUnmatched = false;
  for k = 1:numel(names)
    p.addParameter(names{k}, defaults.(names{k}));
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
  p.parse(args{:});
  opt = defaults;
  given = struct();
  for k = 1:numel(names)
    opt.(names{k}) = p.Results.(names{k});
  end
  for k = 1:2:numel(args)
    given.(names{strcmpi(args{k}, names)}) = true;
  end
  opt.given = given;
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
