function restore = keepFreedMemory()
% keepFreedMemory  Keep the memory of freed block-sized arrays in the process while a block loop runs.
%
%   RESTORE = keepFreedMemory()
%
%   A loop that runs block after block (streamScope, the Octave demo)
%   makes and frees arrays of a few MB every block. With heapReuse on the
%   path, this raises the C library allocator's trim and map thresholds to
%   1 GiB, so freed arrays stay in the process for the next block; RESTORE
%   is an onCleanup object that, when it is cleared (at the end of the
%   function holding it, also on an error or Ctrl-C), sets the thresholds
%   back and gives the kept memory back to the system (see heapReuse).
%   Without heapReuse, RESTORE is [] and nothing changes.
%
%   Example:
%     restore = keepFreedMemory();   % held by the function that runs the loop
%     for k = 1:100, y = recurStream(b, a, x, yHist, xHist); end
%     clear restore                  % thresholds back, memory given back
%
%   See also heapReuse, streamScope.
  restore = [];
  if exist('heapReuse') == 3 %#ok<EXIST> a MEX file
    back = heapReuse([2^30 2^30]);
    restore = onCleanup(@() heapReuse(back, 1));
  end
end

%!test
%! % A cleanup object where heapReuse is on the path, else nothing (what it
%! % does to the process: tests/octave/scopeMemoryCheck.m).
%! restore = keepFreedMemory();
%! assert(isa(restore, 'onCleanup') == (exist('heapReuse') == 3));
