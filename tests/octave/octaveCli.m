function path = octaveCli()
% octaveCli  The octave-cli program of the running Octave, for tests that
% need a separate process.
  path = fullfile(OCTAVE_HOME(), 'bin', 'octave-cli');
  if ~exist(path, 'file')
    path = 'octave-cli';
  end
end
