function checkInfo(caller, info)
% checkInfo  Refuse, as CALLER:info, a recording description that is not the
% struct recordingInfo returns.
  need = {'file', 'container', 'channels', 'names', 'units', 'sampleRate', 'gain', 'offset', 'samples', ...
          'frames', 'events', 'layout'};
  if ~(isstruct(info) && isscalar(info) && all(isfield(info, need)))
    error([caller ':info'], 'INFO must be the struct that recordingInfo returns (fields %s)', strjoin(need, ', '));
  end
end
