function s = envelopeSettings(caller, info, opt)
% envelopeSettings  Check the envelope options that recordingOverview and
% recordingEnvelope share, and put them in the form the block loop uses:
%   s.columns      screen columns W
%   s.b, s.a       filter coefficients, zero-padded to one length of at least 2
%   s.blockFrames  frames per block
% Errors are CALLER:<mnemonic>.
  W = opt.columns;
  if ~(isnumeric(W) && isreal(W) && isscalar(W) && isfinite(W) && W >= 1 && W == fix(W) && W < 2^31)
    error([caller ':columns'], 'Columns must be a whole number from 1 to 2^31-1');
  end
  f = opt.filter;
  if ~(iscell(f) && numel(f) == 2 && all(cellfun(@(v) isnumeric(v) && isreal(v) && isvector(v) && ...
                                                   all(isfinite(v)), f)))
    error([caller ':filter'], 'Filter must be {B, A}: two vectors of finite real coefficients');
  end
  if f{2}(1) == 0
    error([caller ':filter'], 'Filter {B, A} needs A(1) other than 0');
  end
  L = max([numel(f{1}), numel(f{2}), 2]);
  b = zeros(1, L); a = zeros(1, L);
  b(1:numel(f{1})) = double(f{1});
  a(1:numel(f{2})) = double(f{2});
  R = opt.blockFrames;
  if isempty(R)
    % About 250000 samples a block: the plug-ins' outputs stay small enough
    % for Octave to reuse their memory instead of mapping fresh pages.
    R = max(256, floor(250000 / info.channels));
  end
  if ~(isnumeric(R) && isreal(R) && isscalar(R) && isfinite(R) && R >= 1 && R == fix(R))
    error([caller ':blockFrames'], 'BlockFrames must be a whole number of at least 1');
  end
  s = struct('columns', double(W), 'b', b, 'a', a, 'blockFrames', double(R));
end
