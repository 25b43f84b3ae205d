function opt = parseOptions(caller, defaults, args)
% parseOptions  Name/value pairs ARGS over the struct DEFAULTS, names matched
% without regard to case. Rejects an odd count as CALLER:inputCount and an
% unknown name as CALLER:option. Returns the defaults with the given values
% and a field given (a struct whose fields are the options the caller set).
  if mod(numel(args), 2) ~= 0
    error([caller ':inputCount'], 'options must come in name/value pairs');
  end
  names = fieldnames(defaults);
  opt = defaults;
  given = struct();
  for k = 1:2:numel(args)
    name = args{k};
    hit = [];
    if ischar(name)
      hit = find(strcmpi(name, names), 1);
    end
    if isempty(hit)
      if ischar(name)
        shown = name;
      else
        shown = sprintf('(a %s)', class(name));
      end
      error([caller ':option'], 'unknown option %s (known: %s)', shown, strjoin(names', ', '));
    end
    opt.(names{hit}) = args{k + 1};
    given.(names{hit}) = true;
  end
  opt.given = given;
end
