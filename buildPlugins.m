function [built, commands] = buildPlugins(outdir, names, host)
% buildPlugins  Build the plug-ins for the running host (GNU Octave or MATLAB) into a folder.
%
%   buildPlugins(OUTDIR)
%   buildPlugins(OUTDIR, NAMES)
%   BUILT = buildPlugins(...)
%   [BUILT, COMMANDS] = buildPlugins(OUTDIR, NAMES, HOST)
%
%   Compiles every plug-in that cmake/plugins.txt lists from
%   its source folder beside this file into OUTDIR, and copies each one's help text
%   (<name>.m) beside it, so that after addpath(OUTDIR) both the plug-ins
%   and `help <name>` work. OUTDIR is created when missing; without it the
%   plug-ins go to build/octave or build/matlab beside this file. NAMES, a
%   cell array of plug-in names, builds only those. BUILT is a cell array
%   of the names built. COMMANDS holds, for each of them, the argument
%   lists given to mex (MATLAB) or mkoctfile (Octave), one cell array each.
%   HOST, 'matlab' or 'octave', names the host to build for (default: the
%   running one); naming the other one builds nothing and only returns its
%   COMMANDS, e.g. the mex calls for MATLAB from Octave (assuming GCC on
%   Linux and macOS, Microsoft's compiler on Windows).
%
%   In Octave the files are <name>.mex, made with mkoctfile --mex and
%   -DPLUGIN_HOST_OCTAVE (Octave's own mex.h). In MATLAB they are
%   <name>.<mexext>, made with mex -compatibleArrayDims: the plug-ins use
%   the 32-bit-dimension matrix interface (mxCreateDoubleMatrix_700,
%   mxGetString_700; cmake/hostExports.txt). Both compile C++17 with the
%   flags of cmake/compileFlags.txt (floating-point contraction off, no
%   fast-math), so every result is rounded exactly as the plug-ins state, and
%   without C++ exceptions; on Linux with GCC, mex links the C++ and GCC
%   runtimes in (-static-libstdc++ -static-libgcc), so a .mexa64 never
%   depends on the system's libstdc++, which MATLAB's own, older one shadows
%   (docs/matlab.md).
%
%   On 64-bit ARM (Apple silicon with clang, ARM Linux with GCC) fused
%   multiply-add is part of the base instruction set and the compilers fuse
%   a*b+c unless told not to; the same flags reach them (mkoctfile takes
%   them from CXXFLAGS, mex appends them to its CXXFLAGS), and every kernel
%   turns contraction off in its own source too. To check a build, in
%   Octave: test recurStream; test traceEnvelope; test strokeGlyphs
%   or in either host: u = 1 + 2^-30; recurStream([u -u], [1 0], u, 0, u)
%   gives 0 (a build that fuses products gives 2^-60 or -2^-60).
%
%   Example
%     buildPlugins(fullfile(tempdir, 'plugins'));
%     addpath(fullfile(tempdir, 'plugins'));
%     help traceEnvelope
%
%   See also traceEnvelope, unweave, unweaveMapped, recurStream,
%   strokeGlyphs, bufferLocation, mex, mkoctfile.

  root = fileparts(mfilename('fullpath'));
  isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
  running = 'matlab';
  if isOctave
    running = 'octave';
  end
  if nargin < 3 || isempty(host)
    host = running;
  end
  if ~ischar(host) || ~any(strcmp(host, {'matlab', 'octave'}))
    error('buildPlugins:host', 'HOST must be ''matlab'' or ''octave''');
  end
  dryRun = ~strcmp(host, running);
  if nargin < 1 || isempty(outdir)
    if isOctave
      outdir = fullfile(root, 'build', 'octave');
    else
      outdir = fullfile(root, 'build', 'matlab');
    end
  end
  if ~dryRun && ~exist(outdir, 'dir')
    [ok, msg] = mkdir(outdir);
    if ~ok
      error('buildPlugins:outdir', 'cannot create %s: %s', outdir, msg);
    end
  end

  known = configLines(root, 'plugins.txt');
  flags = compileFlags(root);
  if nargin < 2 || isempty(names)
    names = known;
  end
  if ischar(names)
    names = {names};
  end
  unknown = setdiff(names, known);
  if ~isempty(unknown)
    error('buildPlugins:name', 'no plug-in named %s', unknown{1});
  end
  built = {};
  commands = {};
  for k = 1:numel(names)
    name = names{k};
    folder = fullfile(root, name);
    if ~exist(fullfile(folder, [name '.cpp']), 'file')
      fprintf('buildPlugins: %s skipped (no %s.cpp)\n', name, name);
      continue;
    end
    found = dir(fullfile(folder, '*.cpp'));
    sources = cellfun(@(f) fullfile(folder, f), {found.name}, 'UniformOutput', false);
    if strcmp(host, 'matlab')
      args = matlabArguments(root, name, sources, outdir, flags, dryRun);
      if ~dryRun
        mex(args{:});
      end
      commands{end + 1} = {args}; %#ok<AGROW>
    elseif dryRun
      commands{end + 1} = octaveArguments(root, name, sources, fullfile(outdir, [name '.mex'])); %#ok<AGROW>
    else
      commands{end + 1} = buildForOctave(root, name, sources, outdir, flags); %#ok<AGROW>
    end
    built{end + 1} = name; %#ok<AGROW>
    if dryRun
      continue;
    end
    helpFile = fullfile(folder, [name '.m']);
    if exist(helpFile, 'file')
      copyfile(helpFile, outdir);
    end
    fprintf('buildPlugins: %s built\n', name);
  end
end

function lines = configLines(root, file)
  % The lines of cmake/<file> that are neither empty nor comments: the plug-in
  % names and compiler flags every build of the project shares.
  text = fileread(fullfile(root, 'cmake', file));
  lines = strtrim(regexp(text, '\r?\n', 'split'));
  lines = lines(~cellfun(@isempty, lines) & ~strncmp(lines, '#', 1));
end

function flags = compileFlags(root)
  % The flags of each line "<builds>: <flags>" of cmake/compileFlags.txt, as
  % a struct with one field per kind of build (x86-32 as x86_32); on 32-bit
  % x86 the x86-32 flags join the all line's.
  flags = struct();
  for line = configLines(root, 'compileFlags.txt')
    [builds, rest] = strtok(line{1}, ':');
    flags.(strrep(builds, '-', '_')) = strtrim(rest(2:end));
  end
  host = computer();  % MATLAB: GLNX86, PCWIN, ... ; Octave: i686-pc-linux-gnu, ...
  if any(strcmp(host, {'GLNX86', 'PCWIN', 'MACI'})) || ~isempty(regexp(host, '^i[3-6]86', 'once'))
    flags.all = [flags.all ' ' flags.x86_32];
  end
end

function commands = octaveArguments(root, name, sources, linked)
  % The mkoctfile argument lists for one plug-in: one compile per source
  % (objects named after the link target's folder), then the link. The
  % compiler flags go in CXXFLAGS (octaveFlags).
  commands = cell(1, numel(sources) + 1);
  objects = cell(size(sources));
  for k = 1:numel(sources)
    [~, base] = fileparts(sources{k});
    objects{k} = fullfile(fileparts(linked), [base '.o']);
    commands{k} = {'--mex', '-c', '-DPLUGIN_HOST_OCTAVE', ['-I' root], sources{k}, '-o', objects{k}};
  end
  commands{end} = [{'--mex'}, objects, {'-o', linked}];
end

function value = octaveFlags(flags)
  % CXXFLAGS for mkoctfile: every build's flags and the plug-ins' own.
  value = [flags.standalone ' ' flags.all ' ' flags.exports ' ' flags.plugins];
end

function commands = buildForOctave(root, name, sources, outdir, flags)
  % mkoctfile takes its compiler flags from CXXFLAGS; restore the caller's
  % value afterwards.
  previous = getenv('CXXFLAGS');
  setenv('CXXFLAGS', octaveFlags(flags));
  restore = onCleanup(@() restoreFlags(previous));
  % Objects go to a private folder, never into the source tree.
  objdir = tempname();
  mkdir(objdir);
  removeObjects = onCleanup(@() removeFolder(objdir));
  % Linked in the private folder and then copied: mkoctfile's link step
  % does not cope with a space in the output path.
  linked = fullfile(objdir, [name '.mex']);
  commands = octaveArguments(root, name, sources, linked);
  for k = 1:numel(sources)
    [out, status] = mkoctfile(commands{k}{:});
    if status ~= 0
      error('buildPlugins:compile', 'compiling %s failed:\n%s', sources{k}, out);
    end
    if ~isempty(out)
      fprintf('%s\n', out);
    end
  end
  [out, status] = mkoctfile(commands{end}{:});
  if status ~= 0
    error('buildPlugins:link', 'linking %s failed:\n%s', name, out);
  end
  [ok, msg] = copyfile(linked, fullfile(outdir, [name '.mex']));
  if ~ok
    error('buildPlugins:copy', 'cannot copy %s.mex to %s: %s', name, outdir, msg);
  end
end

function restoreFlags(previous)
  if isempty(previous)
    unsetenv('CXXFLAGS');
  else
    setenv('CXXFLAGS', previous);
  end
end

function removeFolder(folder)
  if exist(folder, 'dir')
    old = confirm_recursive_rmdir(false);
    rmdir(folder, 's');
    confirm_recursive_rmdir(old);
  end
end

function args = matlabArguments(root, name, sources, outdir, flags, dryRun)
  % The mex arguments for one plug-in. The plug-ins declare the host calls
  % themselves, under the names of the 32-bit-dimension API
  % (-compatibleArrayDims). With GCC on Linux the C++ and GCC runtimes are
  % linked in (static-runtime). In a dry run (not in MATLAB) the compiler is
  % assumed: Microsoft's on Windows, else GCC.
  args = {'-compatibleArrayDims', ['-I' root], '-outdir', outdir, '-output', name};
  if dryRun
    msvc = ispc();
  else
    compiler = mex.getCompilerConfigurations('C++', 'Selected');
    msvc = ~isempty(compiler) && ~isempty(strfind(lower(compiler(1).ShortName), 'msvc'));
  end
  if msvc
    args{end + 1} = ['COMPFLAGS=$COMPFLAGS ' flags.msvc];
  else
    args{end + 1} = ['CXXFLAGS=$CXXFLAGS ' flags.standalone ' ' flags.all ' ' flags.exports ' ' flags.plugins];
    if isunix() && ~ismac()
      args{end + 1} = ['LDFLAGS=$LDFLAGS ' flags.static_runtime];
    end
  end
  args = [args, sources];
end
