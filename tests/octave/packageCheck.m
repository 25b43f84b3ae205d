function packageCheck(tarball, workdir)
% packageCheck  Install the Octave package TARBALL into WORKDIR (its own
% prefix and package lists, so the user's packages are not touched), load
% it, and call every plug-in it holds with a worked example. Prints
% "package: N passed, M failed" and exits Octave with status 0 only when
% nothing failed.
%
%   octave-cli --eval "addpath('tests/octave'); packageCheck('build/octave-pkg/streamplugins-0.1.0.tar.gz', tempname())"

  mkdir(workdir);
  pkg('prefix', fullfile(workdir, 'share'), fullfile(workdir, 'lib'));
  pkg('local_list', fullfile(workdir, 'octave_packages'));
  pkg('global_list', fullfile(workdir, 'octave_packages_global'));
  pkg('install', '-local', tarball);
  pkg('load', 'streamplugins');

  passed = 0; failed = 0;
  % Every plug-in of the project's list (cmake/plugins.txt) must be in the
  % package and have a worked example here (<name>Runs below).
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  names = strtrim(regexp(fileread(fullfile(root, 'cmake', 'plugins.txt')), '\r?\n', 'split'));
  names = names(~cellfun(@isempty, names) & ~strncmp(names, '#', 1));
  for k = 1:numel(names)
    name = names{k};
    try
      where = which(name);
      expectTrue(~isempty(strfind(where, workdir)) && ~isempty(regexp(where, '\.mex$', 'once')), ...
                 '%s resolves to "%s", not to a .mex in the package', name, where);
      text = evalc(sprintf('help %s', name));
      expectTrue(~isempty(strfind(text, [name '  '])), 'help %s does not print its summary', name);
      feval([name 'Runs']);
      passed = passed + 1;
      printf('  pass  package/%s\n', name);
    catch err
      failed = failed + 1;
      printf('  FAIL  package/%s: %s\n', name, err.message);
    end
  end
  pkg('unload', 'streamplugins');
  printf('package: %d passed, %d failed\n', passed, failed);
  exit(double(failed > 0 || passed == 0));
end

function traceEnvelopeRuns()
  seg = zeros(4, 7);
  traceEnvelope(seg, [1 1 5 5 7], [-2 6 14 30 2], 1, 0.5, 1);
  expectBits(seg([2 4], :), [0 2 4 6 8 5 2; 4 7 10 13 16 9 2], 'envelope');
end

function unweaveRuns()
  markers = zeros(6, 1);  markers([2 4]) = [2 3];
  out = unweave([0 10; 1 11; 2 12; 3 13; 4 14; 5 15], markers, 3, 4, [1 2]);
  expectBits(out, [1 2 0 10 11 12; 3 4 5 13 14 15], 'output');
  expectBits(markers, [-1; 0; 0; 0; 0; 0], 'markers');
end

function unweaveMappedRuns()
  markers = zeros(6, 1);  markers([2 4]) = [2 3];
  out = unweaveMapped([0 10; 1 11; 2 12; 3 13; 4 14; 5 15], markers, 3, 4, [1 2], [3 1 2]);
  expectBits(out, [2 0 1 11 12 10; 4 5 3 14 15 13], 'output');
  expectBits(markers, [-1; 0; 0; 0; 0; 0], 'markers');
end

function recurStreamRuns()
  yh = zeros(1, 2);  xh = zeros(1, 2);
  y = recurStream([1 0], [1 0], [1 -2; 3 4], yh, xh);
  expectBits(y, [1 -2; 3 4], 'identity filter');
  expectBits([yh xh], [3 4 3 4], 'histories');
end

function strokeGlyphsRuns()
  seg = zeros(4, 2);  col = zeros(6, 2);  count = zeros(1, 1);
  table = zeros(4, 3);  table(:, 3) = [0.25; 0; 0.75; 1];
  strokeGlyphs(seg, col, count, table, 3, [10 20], [5 100], 2, [1 2 3]);
  expectBits(seg(:, 1), [17.5; 100; 22.5; 120], 'segment record');
  expectBits(col(:, 1), [1; 2; 3; 1; 2; 3], 'colour record');
  expectBits(count, 1, 'counter');
end

function bufferLocationRuns()
  a = zeros(3);  b = a;
  expectTrue(bufferLocation(a) == bufferLocation(b) && bufferLocation(a) ~= bufferLocation(a * 1), ...
             'location numbers');
end

function heapReuseRuns()
  % What is put back, then put back: the same two thresholds either way.
  back = heapReuse();
  expectTrue(isequal(size(back), [1 2]) && all(back == fix(back) & back >= 0), 'BACK %s', mat2str(back));
  expectBits(heapReuse(back, 1), back, 'BACK after putting it back');
end

function recordingPassRuns()
  % Channels 2..3 of a 4-channel int16 file, one column per frame: each
  % column's minimum and maximum are the frame's sample times the scale.
  file = [tempname() '.raw'];
  remove = onCleanup(@() delete(file));
  X = int16(reshape(0:4*9-1, 4, 9) - 20);
  fid = fopen(file, 'w'); fwrite(fid, X, 'int16'); fclose(fid);
  seg = zeros(8, 9);  seg(2:2:end, :) = NaN;
  % Frames of 8 bytes; channels 2 and 3 at bytes 2 and 4, gain 0.5; the
  % work size as the pass answers it.
  channels = [2 0 1 1 0 0.5 0; 4 0 1 1 0 0.5 0];
  work = zeros(recordingPass(file, [0 8 9], channels, [1 0 4], [], [], seg, [], [], [], 2), 1);
  recordingPass(file, [0 8 9], channels, [1 9 4], [], [], seg, [], [], work, 2);
  expectBits(seg([2 4 6 8], :), 0.5 * double(X([2 2 3 3], :)), 'channel envelopes');
end
