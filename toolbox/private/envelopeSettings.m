function s = envelopeSettings(caller, info, opt)
% envelopeSettings  Check the envelope options that recordingOverview and
% recordingEnvelope share, and put them in the form the block loop uses:
%   s.columns      screen columns W
%   s.filter       the Filter option, checked by filterStage ({B, A} or 'none')
%   s.blockFrames  frames per block
% Errors are CALLER:columns, CALLER:filter and CALLER:blockFrames.
  W = opt.columns;
  if ~(isnumeric(W) && isreal(W) && isscalar(W) && isfinite(W) && W >= 1 && W == fix(W) && W < 2^31)
    error([caller ':columns'], 'Columns must be a whole number from 1 to 2^31-1');
  end
  filterStage(caller, opt.filter);
  R = opt.blockFrames;
  if isempty(R)
    % About 250000 samples a block: the plug-ins' outputs stay small enough
    % for Octave to reuse their memory instead of mapping fresh pages.
    R = max(256, floor(250000 / info.channels));
  end
  if ~(isnumeric(R) && isreal(R) && isscalar(R) && isfinite(R) && R >= 1 && R == fix(R))
    error([caller ':blockFrames'], 'BlockFrames must be a whole number of at least 1');
  end
  s = struct('columns', double(W), 'filter', {opt.filter}, 'blockFrames', double(R));
end
