function tests = testReadme()
% The README as a newcomer reads it: its script examples run as written (each
% code block between <!-- example: NAME --> and <!-- /example -->, in a fresh
% folder holding toolbox/ and build/octave/ as the README's paths expect) and
% give what they say; its plug-in table is cmake/plugins.txt with each help
% text's first line; a count of plug-ins in its text is the list's length;
% every docs/*.md file is linked from it.
  tests = {@scriptExampleFiltersAndReducesBlockByBlock, @readersExampleReadsTheSecondsAsked, ...
           @overviewExampleGivesEveryColumnsMinAndMax, @pluginTableIsThePluginList, ...
           @pluginCountsInTheTextAreTheListsLength, @everyDocsFileIsLinked};
end

function scriptExampleFiltersAndReducesBlockByBlock()
  requirePlugin('recurStream', 'traceEnvelope');
  v = runExample('script');
  % The same stream in one piece: Octave's filter over every sample, then
  % each column's extremes, with the column of sample s (from 0) 1 + floor(s*W/n).
  y = filter(v.b, v.a, v.x);
  n = size(v.x, 1);
  col = 1 + floor((0:n - 1)' * v.W / n);
  for k = 1:v.K
    lo = accumarray(col, y(:, k), [v.W 1], @min)';
    hi = accumarray(col, y(:, k), [v.W 1], @max)';
    expectTrue(max(abs(v.segments(4*k - 2, :) - lo)) < 1e-12, 'channel %d: minima differ from one filter call', k);
    expectTrue(max(abs(v.segments(4*k, :) - hi)) < 1e-12, 'channel %d: maxima differ from one filter call', k);
  end
  expectTrue(isequal(v.band, v.segments([2 4], :)), 'band is not channel 1''s rows');
  expectTrue(max(abs(v.yHist - y(end, :))) < 1e-12 && isequal(v.xHist, v.x(end, :)), ...
             'the histories do not hold the stream''s last output and input');
end

function readersExampleReadsTheSecondsAsked()
  v = runExample('readers');
  raw = v.rawFile;
  expectTrue(v.info.channels == 8 && v.info.samples == 30000, 'the description does not match the file');
  expectTrue(isequal(size(v.x), [5000 2]), 'x is %s, not 5000-by-2', mat2str(size(v.x)));
  expectTrue(isequal(v.x, raw(10001:15000, [1 3]) * 0.195), 'x is not frames 10001..15000 of channels 1 and 3');
end

function overviewExampleGivesEveryColumnsMinAndMax()
  requirePlugin('recurStream', 'traceEnvelope', 'recordingPass');
  % The overview example reads the file the readers' example writes.
  v = runExample('readers', 'overview');
  raw = v.rawFile * 0.195;
  expectTrue(isequal(size(v.env), [32 600]), 'env is %s, not 32-by-600', mat2str(size(v.env)));
  expectTrue(all(isfinite(v.env(:))), 'the filtered overview holds values that are not finite');
  expectTrue(isfield(v, 'svgFile') && ~isempty(strfind(v.svgFile, '<svg')), 'no SVG picture written to session.svg');
  % The last call, high-passed: Octave's filter over each whole channel, then
  % each column's (50 frames') extremes.
  y = filter([1 -1], [1 -0.99], raw);
  for k = 1:8
    block = reshape(y(:, k), 50, 600);
    expectTrue(max(abs(v.env(4*k - 2, :) - min(block))) < 1e-9 && max(abs(v.env(4*k, :) - max(block))) < 1e-9, ...
               'channel %d: the envelope is not each column''s min and max of the filtered channel', k);
  end
end

function pluginTableIsThePluginList()
  root = repoRoot();
  names = pluginNames(root);
  text = fileread(fullfile(root, 'README.md'));
  table = regexp(text, '<!-- plugins -->\n(.*?)<!-- /plugins -->', 'tokens', 'once');
  expectTrue(~isempty(table), 'README.md has no <!-- plugins --> table');
  rows = regexp(table{1}, '^\| `(\w+)` \| (.*) \|$', 'tokens', 'lineanchors', 'dotexceptnewline');
  listed = cellfun(@(r) r{1}, rows, 'UniformOutput', false);
  expectTrue(isequal(listed(:), names(:)), 'README.md lists the plug-ins %s, cmake/plugins.txt %s (bash tools/readme-tables.sh)', ...
             strjoin(listed, ' '), strjoin(names, ' '));
  for k = 1:numel(names)
    help = strtrim(fgetl_first(fullfile(root, names{k}, [names{k} '.m'])));
    line = strtrim(regexprep(help, ['^%\s*' names{k} '\s*'], ''));
    expectTrue(strcmp(rows{k}{2}, line), 'README.md describes %s as "%s", its help text as "%s" (bash tools/readme-tables.sh)', ...
               names{k}, rows{k}{2}, line);
  end
end

function pluginCountsInTheTextAreTheListsLength()
  root = repoRoot();
  count = numel(pluginNames(root));
  words = {'one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten', 'eleven', 'twelve'};
  text = fileread(fullfile(root, 'README.md'));
  said = regexp(text, '\<(\w+)\s+(?:compiled\s+)?plug-ins\>', 'tokens');
  for k = 1:numel(said)
    n = find(strcmpi(said{k}{1}, words));
    if isempty(n)
      n = str2double(said{k}{1});
    end
    expectTrue(isnan(n) || n == count, 'README.md says "%s plug-ins"; cmake/plugins.txt lists %d', said{k}{1}, count);
  end
end

function everyDocsFileIsLinked()
  root = repoRoot();
  text = fileread(fullfile(root, 'README.md'));
  files = dir(fullfile(root, 'docs', '*.md'));
  expectTrue(~isempty(files), 'no docs/*.md files');
  for k = 1:numel(files)
    expectTrue(~isempty(strfind(text, sprintf('](docs/%s)', files(k).name))), 'README.md does not link docs/%s', files(k).name);
  end
end

% The variables the README's examples NAMES leave, run one after another in
% one workspace in a fresh folder holding toolbox/ and build/octave/ (links
% to the toolbox and the plug-ins under test), as a reader at the
% repository root runs them. Also: rawFile (the 'session.raw' a readers
% example wrote, read here with fread, frames by channels) and svgFile (the
% text of the 'session.svg' an overview example wrote).
function v = runExample(varargin)
  root = repoRoot();
  folder = tempname();
  mkdir(fullfile(folder, 'build'));
  symlink(fullfile(root, 'toolbox'), fullfile(folder, 'toolbox'));
  symlink(getenv('PLUGIN_OCTAVE_DIR'), fullfile(folder, 'build', 'octave'));
  oldPath = path();
  oldDir = pwd();
  cleanup = onCleanup(@() restore(oldPath, oldDir, folder));
  cd(folder);
  code = cellfun(@(name) exampleCode(root, name), varargin, 'UniformOutput', false);
  v = evalExamples(code);
  if exist(fullfile(folder, 'session.svg'), 'file')
    v.svgFile = fileread(fullfile(folder, 'session.svg'));
  end
  if exist(fullfile(folder, 'session.raw'), 'file')
    fid = fopen(fullfile(folder, 'session.raw'), 'r');
    v.rawFile = fread(fid, [8 Inf], 'int16')';
    fclose(fid);
  end
end

function restore(oldPath, oldDir, folder)
  path(oldPath);
  cd(oldDir);
  % The links first, so nothing can reach through them.
  unlink(fullfile(folder, 'toolbox'));
  unlink(fullfile(folder, 'build', 'octave'));
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end

% Runs each piece of code, as written, in this function's own workspace and
% returns every variable it made.
function v = evalExamples(examples__)
  for k__ = 1:numel(examples__)
    evalc(examples__{k__});
  end
  clear k__;
  names__ = who();
  v = struct();
  for k__ = 1:numel(names__)
    if ~any(strcmp(names__{k__}, {'examples__', 'names__'}))
      v.(names__{k__}) = eval(names__{k__});
    end
  end
end

% The code block of the README between <!-- example: NAME --> and <!-- /example -->.
function code = exampleCode(root, name)
  text = fileread(fullfile(root, 'README.md'));
  block = regexp(text, ['<!-- example: ' name ' -->\n```matlab\n(.*?)```\n<!-- /example -->'], 'tokens', 'once');
  expectTrue(~isempty(block), 'README.md has no example "%s" between markers', name);
  code = block{1};
end

function names = pluginNames(root)
  lines = strsplit(fileread(fullfile(root, 'cmake', 'plugins.txt')), "\n");
  names = strtrim(lines(~cellfun(@isempty, regexp(lines, '^[A-Za-z]'))));
end

function line = fgetl_first(file)
  fid = fopen(file, 'r');
  line = fgetl(fid);
  fclose(fid);
end

function root = repoRoot()
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
end
