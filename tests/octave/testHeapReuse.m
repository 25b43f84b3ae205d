function tests = testHeapReuse()
% heapReuse in Octave, seen through the memory the process gives back to
% the system when it frees a 100 MB array (memoryGivenBack): kept while the
% thresholds are raised, given back once they are put back; the memory kept
% given back on request; what is put back, from the environment the
% process started with.
  tests = {@keptWhileRaisedGivenBackOncePutBack, @giveBackReturnsWhatWasKept, @backFollowsTheEnvironment, ...
           @fixedThresholdsAreNeverLowered};
end

% 100 MB: 97656 kB. Kept: less than a quarter of it given back when freed;
% given back: more than three quarters.
function b = bytes(), b = 1e8; end
function kB = quarter(), kB = bytes() / 1024 / 4; end

function requireThresholds()
  requirePlugin('heapReuse');
  [~, set] = heapReuse(heapReuse());
  if ~(isunix() && ~ismac())
    error('octaveTests:skip', 'only the GNU C library has the thresholds');
  end
  expectTrue(set == 1, 'the C library did not take the thresholds');
end

function keptWhileRaisedGivenBackOncePutBack()
  requireThresholds();
  back = heapReuse();
  restore = onCleanup(@() heapReuse(back, 1));
  % Put back (trim 64 MiB, map 32 MiB): the array is mapped on its own and
  % unmapped when freed.
  heapReuse(back, 1);
  given = memoryGivenBack(bytes());
  expectTrue(given > 3 * quarter(), 'put back: %d kB of 97656 given back', given);
  % Raised to 1 GiB: the array comes from the heap and stays there.
  [~, set] = heapReuse([2^30 2^30]);
  given = memoryGivenBack(bytes());
  expectTrue(set == 1 && given < quarter(), 'raised: %d kB of 97656 given back', given);
  % Put back again.
  heapReuse(back, 1);
  given = memoryGivenBack(bytes());
  expectTrue(given > 3 * quarter(), 'put back again: %d kB of 97656 given back', given);
end

function giveBackReturnsWhatWasKept()
  % 40 MB (39062 kB), below the trim threshold put back (64 MiB): once
  % kept, only giving back returns it; the library's own trimming would not.
  requireThresholds();
  back = heapReuse();
  restore = onCleanup(@() heapReuse(back, 1));
  heapReuse(back, 1);
  before = residentKB();
  heapReuse([2^30 2^30]);
  memoryGivenBack(4e7);                          % kept in the heap
  kept = residentKB() - before;
  expectTrue(kept > 3e7 / 1024, 'the heap kept %d kB of 39062', kept);
  % Thresholds back without giving back: the free memory stays.
  heapReuse(back, 0);
  memoryGivenBack(8e5);                          % frees that could trim the heap
  stays = residentKB() - before;
  expectTrue(stays > 3e7 / 1024, 'GIVEBACK 0 gave back: %d kB of 39062 left', stays);
  heapReuse(back, 1);
  left = residentKB() - before;
  expectTrue(left < 1e7 / 1024, 'GIVEBACK 1 left %d kB of 39062 in the process', left);
end

function backFollowsTheEnvironment()
  % What is put back: the adaptive thresholds' end (64 and 32 MiB in a
  % 64-bit process, 1 MiB and 512 KiB in a 32-bit one) unless the
  % environment fixes them; then its values, 128 KiB where it names none.
  requireThresholds();
  names = {'GLIBC_TUNABLES', 'MALLOC_TRIM_THRESHOLD_', 'MALLOC_MMAP_THRESHOLD_', 'MALLOC_TOP_PAD_', 'MALLOC_MMAP_MAX_'};
  saved = cellfun(@getenv, names, 'UniformOutput', false);
  restore = onCleanup(@() putEnvironment(names, saved));
  putEnvironment(names, repmat({''}, size(names)));
  [~, maxSize] = computer();
  adaptive = [2^26 2^25];
  if maxSize < 2^32, adaptive = [2^20 2^19]; end
  cases = {
    % GLIBC_TUNABLES, MALLOC_TRIM_THRESHOLD_, MALLOC_MMAP_THRESHOLD_, MALLOC_TOP_PAD_, BACK
    '', '', '', '', adaptive
    'glibc.malloc.arena_max=2', '', '', '', adaptive
    'glibc.malloc.trim_threshold=0x100000', '', '', '', [2^20 2^17]
    'glibc.malloc.mmap_threshold=040000000', '', '100', '', [2^17 2^23]         % octal 4*8^7; GLIBC_TUNABLES first
    '', '2000000', '3000000', '', [2000000 3000000]
    '', '', '', '0', [2^17 2^17]                                                % a top pad fixes both
    'glibc.malloc.trim_threshold=5000000000', '', '', '', [2147483647 2^17]    % the most mallopt takes
  };
  for k = 1:size(cases, 1)
    putEnvironment(names(1:4), cases(k, 1:4));
    expectBits(heapReuse(), cases{k, 5}, sprintf('BACK with %s', strjoin(cases(k, 1:4), ' | ')));
  end
end

function putEnvironment(names, values)
  % Each variable set to its value, or unset where the value is empty.
  for n = 1:numel(names)
    if isempty(values{n}), unsetenv(names{n}); else, setenv(names{n}, values{n}); end
  end
end

function fixedThresholdsAreNeverLowered()
  % A process started with both thresholds fixed at 128 MiB keeps a freed
  % 100 MB array from the start; asked for less, heapReuse leaves them, and
  % putting back sets them to 128 MiB again.
  requireThresholds();
  here = fileparts(mfilename('fullpath'));
  code = sprintf(['addpath(''%s''); addpath(''%s''); g0 = memoryGivenBack(1e8); [back, set] = heapReuse([2^20 2^20]); ' ...
                  'g1 = memoryGivenBack(1e8); heapReuse(back, 1); g2 = memoryGivenBack(1e8); ' ...
                  'printf(''result %%d %%d %%d %%d %%d %%d\\n'', back, set, g0, g1, g2);'], fileparts(which('heapReuse')), here);
  [status, out] = system(sprintf(['GLIBC_TUNABLES=glibc.malloc.trim_threshold=0x8000000:glibc.malloc.mmap_threshold=0x8000000 ' ...
                                  '"%s" --no-gui --norc -q --eval "%s" 2>&1'], octaveCli(), code));
  got = sscanf(regexp(out, 'result [-\d ]+', 'match', 'once')(8:end), '%d')';
  expectTrue(status == 0 && numel(got) == 6, 'the child process failed: %s', out);
  expectBits(got(1:3), [2^27 2^27 1], 'BACK and SET in the child');
  expectTrue(got(4) < quarter(), 'fixed at 128 MiB by the environment, %d kB of 97656 given back', got(4));
  expectTrue(got(5) < quarter(), 'after asking for 1 MiB: %d kB of 97656 given back', got(5));
  expectTrue(got(6) < quarter(), 'after putting back: %d kB of 97656 given back', got(6));
end
