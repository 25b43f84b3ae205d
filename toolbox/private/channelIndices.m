function idx = channelIndices(caller, selection, info)
% channelIndices  The channel numbers a selection names, as a row: channel
% numbers (whole, 1..C, in any order), or names (a character row for one,
% a cell array for several), each matched exactly, else without regard to
% case when that matches one channel only. Refused as CALLER:channels.
  C = info.channels;
  if ischar(selection)
    selection = {selection};
  end
  if iscell(selection)
    if isempty(selection) || ~all(cellfun(@(s) ischar(s) && size(s, 1) <= 1, selection(:)))
      error([caller ':channels'], 'Channels must be channel numbers or names (a cell array of texts)');
    end
    idx = zeros(1, numel(selection));
    for k = 1:numel(selection)
      hit = find(strcmp(selection{k}, info.names));
      if isempty(hit)
        hit = find(strcmpi(selection{k}, info.names));
      end
      if numel(hit) ~= 1
        shown = info.names(1:min(C, 12));
        if C > 12
          shown{end + 1} = sprintf('... (%d in all)', C);
        end
        if isempty(hit)
          what = 'no channel is named';
        else
          what = sprintf('%d channels are named', numel(hit));
        end
        error([caller ':channels'], '%s "%s" in "%s" (channels: %s)', what, selection{k}, info.file, ...
              strjoin(shown, ', '));
      end
      idx(k) = hit(1);
    end
    return;
  end
  if ~(isnumeric(selection) && isreal(selection) && ~isempty(selection) && isvector(selection) && ...
       all(selection(:) == fix(selection(:))) && all(selection(:) >= 1) && all(selection(:) <= C))
    error([caller ':channels'], 'Channels must be channel numbers within 1..%d (in any order) or names', C);
  end
  idx = double(selection(:).');
end
