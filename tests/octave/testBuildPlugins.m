function tests = testBuildPlugins()
% buildPlugins, the build script for users inside Octave: it builds into a
% folder the user names, copies the help text, and the plug-ins built there
% run (checked in a separate octave-cli that has only that folder on its path).
  tests = {@buildsIntoAFolderAndRunsFromThere, @matlabBuildNeedsNoCxxRuntime, @noFlagChangesAValue};
end

% What buildPlugins asks MATLAB's mex for (its dry run from Octave): the
% 32-bit compatible API, no exceptions, and on Linux the C++ and GCC runtimes
% linked in, so a .mexa64 never needs the system's libstdc++.
function matlabBuildNeedsNoCxxRuntime()
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  if ~any(strcmp(strsplit(path(), pathsep()), root)) && ~strcmp(canonicalize_file_name(pwd()), root)
    addpath(root);
    cleanup = onCleanup(@() rmpath(root));
  end
  out = tempname();
  [built, commands] = buildPlugins(out, {'recordingPass', 'traceEnvelope'}, 'matlab');
  expectTrue(isequal(built, {'recordingPass', 'traceEnvelope'}), 'listed %s', strjoin(built, ', '));
  expectTrue(~exist(out, 'dir'), 'a dry run for MATLAB made %s', out);
  for k = 1:numel(built)
    args = commands{k}{1};
    text = strjoin(args, ' ');
    expectTrue(any(strcmp(args, '-compatibleArrayDims')), '%s: no -compatibleArrayDims in %s', built{k}, text);
    cxx = args(strncmp(args, 'CXXFLAGS=', 9));
    expectTrue(numel(cxx) == 1 && ~isempty(strfind(cxx{1}, '-fno-exceptions')), '%s: CXXFLAGS %s', built{k}, text);
    if isunix() && ~ismac()
      ld = args(strncmp(args, 'LDFLAGS=', 8));
      expectTrue(numel(ld) == 1 && ~isempty(strfind(ld{1}, '-static-libstdc++')) && ...
                 ~isempty(strfind(ld{1}, '-static-libgcc')), '%s: LDFLAGS in %s', built{k}, text);
    end
  end
end

% Every build's flags (cmake/compileFlags.txt, which CMake, the Octave
% builds and buildPlugins read) keep each double operation rounded on its
% own: GCC and Clang with contraction off and no fast-math, Microsoft's
% compiler with /fp:strict (its /fp:precise contracts before Visual Studio
% 2022), and no flag anywhere that allows a value-changing optimisation.
function noFlagChangesAValue()
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  text = fileread(fullfile(root, 'cmake', 'compileFlags.txt'));
  lines = regexp(text, '^(\S+):\s*(.*?)\s*$', 'tokens', 'lineanchors');
  flags = struct();
  for k = 1:numel(lines)
    flags.(strrep(lines{k}{1}, '-', '_')) = strsplit(lines{k}{2}, ' ');
  end
  every = [lines{:}];
  every = strjoin(every(2:2:end), ' ');
  unsafe = {'-ffast-math', '-Ofast', '-ffp-contract=fast', '-ffp-contract=on', '-funsafe-math-optimizations', ...
            '-fassociative-math', '-freciprocal-math', '/fp:fast', '/fp:precise', '/fp:contract'};
  for k = 1:numel(unsafe)
    expectTrue(isempty(strfind(every, unsafe{k})), 'compileFlags.txt holds %s', unsafe{k});
  end
  expectTrue(all(ismember({'-ffp-contract=off', '-fno-fast-math'}, flags.all)), 'all: %s', strjoin(flags.all, ' '));
  expectTrue(any(strcmp(flags.msvc, '/fp:strict')), 'msvc: %s', strjoin(flags.msvc, ' '));
end

function buildsIntoAFolderAndRunsFromThere()
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  if ~exist(fullfile(root, 'traceEnvelope', 'traceEnvelope.cpp'), 'file')
    error('octaveTests:skip', 'no traceEnvelope source');
  end
  out = fullfile(tempname(), 'plugins folder');    % a space in the path on purpose
  if ~any(strcmp(strsplit(path(), pathsep()), root)) && ~strcmp(canonicalize_file_name(pwd()), root)
    addpath(root);
    cleanup = onCleanup(@() rmpath(root));
  end
  % Two plug-ins keep the test short; the script builds all six the same way.
  built = {};
  evalc('built = buildPlugins(out, {''traceEnvelope'', ''bufferLocation''});');
  expectTrue(isequal(built, {'traceEnvelope', 'bufferLocation'}), 'built %s', strjoin(built, ', '));
  for name = built
    expectTrue(isfile(fullfile(out, [name{1} '.mex'])), '%s.mex missing', name{1});
    expectTrue(isfile(fullfile(out, [name{1} '.m'])), '%s.m missing', name{1});
  end
  code = sprintf(['addpath(''%s''); seg = zeros(4, 7); ' ...
                  'traceEnvelope(seg, [1 1 5 5 7], [-2 6 14 30 2], 1, 0.5, 1); ' ...
                  'printf(''%%s\\n'', mat2str(seg([2 4], :))); ' ...
                  'printf(''%%d\\n'', bufferLocation(seg) == bufferLocation(seg)); ' ...
                  'printf(''%%s\\n'', which(''traceEnvelope'')); help traceEnvelope'], out);
  [status, text] = system(sprintf('"%s" --no-gui --norc -q --eval "%s" 2>&1', octaveCli(), code));
  expectTrue(status == 0, 'octave-cli failed: %s', text);
  expectTrue(~isempty(strfind(text, '[0 2 4 6 8 5 2;4 7 10 13 16 9 2]')), 'wrong result: %s', text);
  expectTrue(~isempty(strfind(text, fullfile(out, 'traceEnvelope.mex'))), 'not the built file: %s', text);
  expectTrue(~isempty(strfind(text, 'traceEnvelope  Write the minimum')), 'no help: %s', text);
  confirm_recursive_rmdir(false, 'local');
  rmdir(fileparts(out), 's');
end
