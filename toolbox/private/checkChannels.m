function checkChannels(caller, channels, C)
% checkChannels  Refuse, as CALLER:channels, a channel group that is not a
% contiguous increasing range FIRST:LAST within 1..C.
  if ~(isnumeric(channels) && isreal(channels) && ~isempty(channels) && isvector(channels) && ...
       all(diff(channels(:)) == 1) && channels(1) >= 1 && channels(end) <= C && channels(1) == fix(channels(1)))
    error([caller ':channels'], 'CHANNELS must be a contiguous increasing range within 1..%d', C);
  end
end
