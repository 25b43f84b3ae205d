function demoCompare(demoProgram, pluginDir, sizes)
% demoCompare  Run the C++ demo and the Octave demo at small sizes and compare their buffers bit for bit.
%
%   demoCompare(DEMOPROGRAM, PLUGINDIR)
%   demoCompare(DEMOPROGRAM, PLUGINDIR, SIZES)
%
%   For each row [BLOCKS FRAMES WIDTH] of SIZES, runs the C++ scope demo
%   DEMOPROGRAM (on the embedded host) with --dump into a temporary folder,
%   and demo/scopeDemo.m with the plug-ins in PLUGINDIR, both at BLOCKS
%   blocks of FRAMES frames on WIDTH screen columns. The default sizes:
%     4 x 256 on 299   3-4 samples per column, block ends inside columns
%                      (the carried column)
%     3 x 40 on 200    fewer samples than columns, so columns are skipped
%                      across block ends (interpolated on from the carried
%                      column), and the last tick label is held inside the
%                      picture
%   Then compares, as the bits of their doubles (so -0 against 0 and NaN
%   payloads count too):
%     source   the C++ demo's source samples against simulatedBoards' bank
%     stream   the C++ boards' interleaved samples and markers of every
%              block against simulatedBoards' blocks (wiring, frame phases)
%     trace, raw, labels, colours, fill   the buffers after the last block
%              against those scopeDemo returns
%   Prints one line per comparison and fails with demoCompare:differ,
%   naming every buffer that differs with its first differing element.
%
%   Run from the shell (tools/suites/octave.sh does):
%     octave-cli --eval "addpath('tests/octave'); demoCompare('build/demo/demo/scopeDemo', 'build/octave')"

  if nargin < 3
    sizes = [4 256 299; 3 40 200];
  end
  faults = {};
  for k = 1:size(sizes, 1)
    faults = [faults, compareAt(demoProgram, pluginDir, sizes(k, 1), sizes(k, 2), sizes(k, 3))]; %#ok<AGROW>
  end
  if ~isempty(faults)
    error('demoCompare:differ', 'the C++ demo (first) and the toolbox (second) differ:\n  %s', strjoin(faults, '\n  '));
  end
  printf('demoCompare: both demos give the same bits at every size\n');
end

function faults = compareAt(demoProgram, pluginDir, blocks, frames, width)
  % One size: both demos, then every buffer. Returns a line per buffer
  % that differs.
  root = fileparts(fileparts(fileparts(mfilename('fullpath'))));
  work = tempname();
  mkdir(work);
  cleanup = onCleanup(@() removeFolder(work));
  cmd = sprintf('"%s" --blocks %d --frames %d --width %d --no-png --out "%s" --dump "%s"', demoProgram, ...
                blocks, frames, width, fullfile(work, 'scope.svg'), work);
  [status, text] = system(cmd);
  if status ~= 0
    error('demoCompare:cppDemo', 'the C++ demo failed (%s):\n%s', cmd, text);
  end
  addpath(fullfile(root, 'demo'));
  % scopeDemo's summary is kept out of the log; a failing check still raises.
  octaveOut = [];
  evalc(['octaveOut = scopeDemo(''blocks'', blocks, ''frames'', frames, ''width'', width, ' ...
         '''mexdir'', pluginDir, ''out'', fullfile(work, ''octave.svg''));']);

  T = blocks * frames;
  src = simulatedBoards('Channels', 16, 'BoardSize', 8, 'SampleRate', 1000, 'BlockRate', 1000 / frames, ...
                        'Span', T, 'Blocks', blocks);
  stream = zeros(0, 4);
  for k = 1:blocks
    stream = [stream; src.next(k)]; %#ok<AGROW>
  end
  wanted = {'source', src.bank; 'stream', stream; 'trace', octaveOut.trace; 'raw', octaveOut.raw; ...
            'labels', octaveOut.labels; 'colours', octaveOut.colours; 'fill', octaveOut.fill};
  printf('%d blocks x %d frames on %d columns:\n', blocks, frames, width);
  faults = {};
  for k = 1:size(wanted, 1)
    [name, want] = wanted{k, :};
    got = readDump(fullfile(work, [name '.bin']));
    fault = bitDifference(got, want);
    if isempty(fault)
      printf('  same bits  %-8s %d-by-%d\n', name, size(got, 1), size(got, 2));
    else
      printf('  DIFFERENT  %-8s %s\n', name, fault);
      faults{end + 1} = sprintf('%d x %d on %d: %s: %s', blocks, frames, width, name, fault); %#ok<AGROW>
    end
  end
end

function a = readDump(file)
  % Rows and columns as two doubles, then the column-major values, all
  % little-endian (the C++ demo's --dump).
  fid = fopen(file, 'r');
  if fid < 0
    error('demoCompare:dump', 'the C++ demo wrote no %s', file);
  end
  shape = fread(fid, [1 2], 'double', 0, 'ieee-le');
  a = fread(fid, shape, 'double', 0, 'ieee-le');
  fclose(fid);
end

function fault = bitDifference(got, want)
  % '' when GOT and WANT have the same size and the same bits, else what
  % differs: the sizes, or how many elements and the first one.
  fault = '';
  if ~isequal(size(got), size(want))
    fault = sprintf('size %d-by-%d against %d-by-%d', size(got, 1), size(got, 2), size(want, 1), size(want, 2));
    return;
  end
  if isequal(typecast(got(:), 'uint64'), typecast(double(want(:)), 'uint64'))
    return;
  end
  differ = typecast(got(:), 'uint64') ~= typecast(double(want(:)), 'uint64');
  i = find(differ, 1);
  [r, c] = ind2sub(size(got), i);
  fault = sprintf('%d of %d elements differ, first (%d, %d): %.17g against %.17g', nnz(differ), numel(differ), ...
                  r, c, got(i), want(i));
end

function removeFolder(folder)
  confirm_recursive_rmdir(false, 'local');
  rmdir(folder, 's');
end
