function requirePlugin(varargin)
% requirePlugin  Skip the calling test unless every named plug-in is built
% and is the one from the folder under test (not a copy found elsewhere).
  dir = getenv('PLUGIN_OCTAVE_DIR');
  for k = 1:numel(varargin)
    name = varargin{k};
    if exist(name) ~= 3
      error('octaveTests:skip', '%s.mex is not built', name);
    end
    where = which(name);
    if ~isempty(dir) && ~strncmp(where, dir, numel(dir))
      error('octaveTests:wrongPlugin', '%s resolves to %s, not to %s', name, where, dir);
    end
  end
end
