function t = envelopeOptions(progress)
% envelopeOptions  The option rows (see toolboxOptions) that recordingOverview
% and recordingEnvelope share: Columns, Filter, BlockFrames, Threads,
% Progress (default PROGRESS) and Engine, each with its check, so both
% check them the same way in one place. Errors are CALLER:columns,
% CALLER:filter, CALLER:blockFrames, CALLER:threads, CALLER:progress and
% CALLER:engine.
  whole = @(v) isnumeric(v) && isreal(v) && isscalar(v) && isfinite(v) && v >= 1 && v == fix(v);
  t = {'columns', 1000, @(v) whole(v) && v < 2^31, 'columns', 'Columns must be a whole number from 1 to 2^31-1'
       'filter', 'none', @(v) filterStage.isFilter(v), 'filter', ...
         'Filter must be {B, A} (real finite vectors, A(1) ~= 0; the shorter is padded with zeros at its end) or ''none'''
       'blockFrames', [], @(v) isempty(v) || whole(v), 'blockFrames', 'BlockFrames must be a whole number of at least 1'
       'threads', [], @(v) isempty(v) || (whole(v) && v <= 1024), 'threads', 'Threads must be a whole number from 1 to 1024'
       'progress', progress, @(v) (islogical(v) || isnumeric(v)) && isscalar(v) && any(v == [0 1]), 'progress', ...
         'Progress must be true or false'
       'engine', [], @(v) isempty(v) || (ischar(v) && any(strcmp(v, {'compiled', 'script'}))), 'engine', ...
         'Engine must be ''compiled'' or ''script'''};
end
