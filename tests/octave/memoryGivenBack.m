function kB = memoryGivenBack(bytes)
% memoryGivenBack  Kilobytes the process gives back to the system when an
% array of BYTES (a multiple of 8) that it has just made and filled is
% freed: about BYTES/1024 when the C library's allocator maps the array on
% its own or trims its heap after it, about 0 when it keeps the memory for
% reuse (the thresholds heapReuse sets). Measured with residentKB (Linux).
  a = zeros(bytes / 8, 1);
  a(end) = 1;                  % made and filled: every page is in memory
  filled = residentKB();
  clear a;
  kB = filled - residentKB();
end
