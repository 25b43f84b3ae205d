function n = processorCount()
% processorCount  The processors this process may run on: Octave's nproc,
% MATLAB's count of cores (MATLAB has no nproc).
  if exist('OCTAVE_VERSION', 'builtin')
    n = nproc();
  else
    n = feature('numcores');
  end
end
