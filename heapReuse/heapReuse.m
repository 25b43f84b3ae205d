% heapReuse  Keep freed memory in the process while a block loop runs, then put the allocator back.
%
%   BACK = heapReuse()
%   [BACK, SET] = heapReuse(THRESHOLDS)
%   [BACK, SET] = heapReuse(THRESHOLDS, GIVEBACK)
%
%   A loop that runs block after block (streamScope, the overview's script
%   engine, the Octave demo) makes and frees arrays of a few MB every
%   block. The GNU C library's allocator maps every array above its map
%   threshold on its own and unmaps it when freed, and gives the free
%   memory at the top of its heap back to the system once that exceeds its
%   trim threshold; each page given back is faulted in again by the next
%   array that uses it. Both thresholds start at 128 KiB. heapReuse sets
%   them, so that freed arrays stay in the process and the next block
%   reuses their pages, and later sets them back:
%
%     back = heapReuse([2^30 2^30]);                 % trim and map at 1 GiB
%     restore = onCleanup(@() heapReuse(back, 1));  % also on error or Ctrl-C
%     ... the loop ...
%
%   What "back" can mean. The library has no call that reads the
%   thresholds, and setting one fixes both for good: no call turns the
%   library's own adaptation back on. So BACK is
%     - when the process started with fixed thresholds (its environment
%       sets glibc.malloc.trim_threshold, mmap_threshold, top_pad or
%       mmap_max in GLIBC_TUNABLES, or MALLOC_TRIM_THRESHOLD_,
%       MALLOC_MMAP_THRESHOLD_, MALLOC_TOP_PAD_ or MALLOC_MMAP_MAX_): the
%       values it gives (128 KiB where it gives none), exactly as before;
%     - otherwise (the usual case) the thresholds start at 128 KiB and the
%       library raises them each time it unmaps a freed array larger than
%       the map threshold, the map threshold to that array's size, at most
%       32 MiB (512 KiB in a 32-bit process), the trim threshold to twice
%       that. BACK is where that adaptation ends, [64 MiB, 32 MiB]
%       ([1 MiB, 512 KiB] in a 32-bit process): what a process reaches by
%       itself once it has freed a mapped array of about 32 MB. It stays
%       there: arrays up to 32 MB come from the heap, those above are
%       mapped, and up to 64 MiB of free memory is kept at the heap's top.
%   The environment is read when heapReuse is called (a change made with
%   setenv counts). A threshold someone else set with mallopt is not seen.
%   Where the interpreter runs in a thread of its own (Octave with its Qt
%   window toolkit), that thread's heaps hold at most 64 MiB each: a larger
%   array is mapped whatever the thresholds say.
%
%   Inputs (both optional)
%     THRESHOLDS  1-by-2 or 2-by-1 real double: the trim threshold and the
%                 map threshold, in bytes, whole numbers from 0 to
%                 2147483647 (the most the library takes). A threshold the
%                 process fixed higher at its start stays as it is.
%     GIVEBACK    1-by-1 real double: nonzero gives the free memory of the
%                 heap back to the system after the thresholds are set
%                 (malloc_trim), as the end of a loop does.
%   Outputs
%     BACK  1-by-2 double: the trim and map thresholds to put back after a
%           loop (see above). The same for every call of a process whose
%           environment does not change.
%     SET   1-by-1 double: 1 when the library took both thresholds, 0 when
%           no THRESHOLDS were given or the library has no such settings.
%   Nothing is written in place: the inputs are only read.
%
%   Other C libraries. Windows' and macOS's C libraries (and any that is
%   not the GNU C library) have no such thresholds: there every call checks
%   its inputs, returns the same BACK and SET = 0, and changes nothing.
%
%   Example
%     back = heapReuse([2^30 2^30]);
%     restore = onCleanup(@() heapReuse(back, 1));
%     for k = 1:100
%       y = recurStream(b, a, x, yHist, xHist);   % block-sized arrays reuse pages
%     end
%     clear restore                                % thresholds back, memory given back
%
%   Errors (identifier: cause). A refused call changes nothing.
%     heapReuse:inputCount       a missing input
%     heapReuse:inputClass       an input that is not a real full double array
%     heapReuse:parameterLength  THRESHOLDS not 2 elements, or GIVEBACK not 1
%     heapReuse:threshold        a threshold that is not a whole number of
%                                bytes from 0 to 2^31-1
%
%   See also streamScope, recurStream, unweave, bufferLocation.

% Tests: `test heapReuse` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! % BACK is the same for every call; an empty call sets nothing.
%! [back, set] = heapReuse ();
%! assert (size (back), [1 2]);
%! assert (set, 0);
%! assert (all (back >= 0 & back <= 2147483647 & back == fix (back)));
%! assert (heapReuse (), back);
%!test
%! % Setting the thresholds back to BACK returns BACK; on the GNU C library the library takes them.
%! [back, set] = heapReuse (heapReuse (), 1);
%! assert (back, heapReuse ());
%! assert (set == 1 || ! isempty (strfind (computer (), 'mingw')) || ! isempty (strfind (computer (), 'apple')));
%!error id=heapReuse:inputClass heapReuse (single ([1 2]))
%!error id=heapReuse:inputClass heapReuse ([1 2], true)
%!error id=heapReuse:parameterLength heapReuse ([1 2 3])
%!error id=heapReuse:parameterLength heapReuse ([1 2], [])
%!error id=heapReuse:threshold heapReuse ([1 -1])
%!error id=heapReuse:threshold heapReuse ([0.5 1])
%!error id=heapReuse:threshold heapReuse ([2^31 1])
%!error id=heapReuse:threshold heapReuse ([NaN 1])
