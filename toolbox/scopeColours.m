function c = scopeColours(K)
% scopeColours  The default trace colours of streamScope.
%
%   C = scopeColours(K)
%
%   Returns K-by-3 RGB colours (0..1) for K channels, the 16 rows of the
%   table scopeColours.txt beside this file taken in turn: eight hues
%   around the colour circle, then the same eight shifted a little and
%   lighter; all are bright enough to read on the scope's dark background.
%   streamScope cycles scopeColours(16) over its channels unless given
%   'Colours'. The C++ demo reads the same table.
%
%   Example:
%     c = scopeColours(16);
%     streamScope(simulatedBoards('Channels', 64), 'Colours', c(1:4, :));
%
%   Errors:
%     scopeColours:count   K not a whole number of at least 0
%     scopeColours:file    the table cannot be read, or is not rows of
%                          three numbers in 0..1
%
%   See also streamScope.

  if nargin < 1 || ~(isnumeric(K) && isreal(K) && isscalar(K) && K >= 0 && K == fix(K) && isfinite(K))
    error('scopeColours:count', 'K must be a whole number of at least 0');
  end
  table = readTable(fullfile(fileparts(mfilename('fullpath')), 'scopeColours.txt'));
  c = table(mod(0:K-1, size(table, 1)) + 1, :);
end

function table = readTable(file)
  % Lines of three numbers; lines starting with # are comments.
  fid = fopen(file, 'r');
  if fid < 0
    error('scopeColours:file', 'cannot open the colour table "%s"', file);
  end
  table = zeros(0, 3);
  while true
    line = fgetl(fid);
    if ~ischar(line), break; end
    line = strtrim(line);
    if isempty(line) || line(1) == '#', continue; end
    v = sscanf(line, '%f')';
    if numel(v) ~= 3 || any(~(v >= 0 & v <= 1))
      fclose(fid);
      error('scopeColours:file', '"%s": colour %d of the table needs three numbers in 0..1', file, size(table, 1) + 1);
    end
    table(end + 1, :) = v; %#ok<AGROW>
  end
  fclose(fid);
  if isempty(table)
    error('scopeColours:file', '"%s" holds no colours', file);
  end
end

%!assert(scopeColours(2), [1 0.35 0.35; 1 0.8375 0.35], 1e-12)
%!assert(scopeColours(32)(17:32, :), scopeColours(16))
%!assert(size(scopeColours(0)), [0 3])
%!test
%! c = scopeColours(16);
%! assert(size(unique(c, 'rows'), 1), 16);
%! assert(all(c(:) >= 0.35 & c(:) <= 1));
%! % The table's digits give back the doubles they were written from.
%! assert(isequal(str2num(sprintf('%.17g ', c)), c(:)'));
%!error id=scopeColours:count scopeColours(-1)
%!error id=scopeColours:count scopeColours(2.5)
