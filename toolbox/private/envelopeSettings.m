function s = envelopeSettings(info, opt)
% envelopeSettings  The envelope options that recordingOverview and
% recordingEnvelope share (checked by toolboxOptions with the rows of
% envelopeOptions), in the form the block loop uses:
%   s.columns      screen columns W
%   s.filter       the Filter option ({B, A} or 'none')
%   s.blockFrames  frames per block (when not given: about 250000 samples
%                  a block, so the plug-ins' outputs stay small enough for
%                  Octave to reuse their memory instead of mapping fresh pages)
  R = opt.blockFrames;
  if isempty(R)
    R = max(256, floor(250000 / info.channels));
  end
  s = struct('columns', double(opt.columns), 'filter', {opt.filter}, 'blockFrames', double(R));
end
