% bufferLocation  Return a number formed from the storage address of an array's data.
%
%   LOC = bufferLocation(X)
%
%   LOC is a 1-by-1 double: the low 32 bits of the address of the first
%   element of X's data, read as a signed 32-bit integer (-2^31 .. 2^31-1).
%   X may be any array; its contents, shape and class are not looked at,
%   and nothing is written.
%
%   Use it to see whether two arrays share one data storage, e.g. to check
%   that a buffer reaches the other plug-ins without a copy.
%
%   Inputs
%     X      any array.
%
%   Output
%     LOC    1-by-1 double location number.
%
%   Limits
%     It is not the full address: on a 64-bit system the upper 32 bits are
%     dropped, so two locations that differ only above bit 31 give the same
%     number. A null data location gives 0.
%     In Octave a range (1:8), a diagonal matrix (eye(4)), a complex array and
%     other compact forms reach a plug-in as a temporary full copy, so their
%     number is that of the copy and may change from call to call. The other
%     plug-ins' writes into such an array are lost; create buffers with
%     zeros(...).
%
%   Example
%     a = zeros(4, 7);  b = a;
%     bufferLocation(a) == bufferLocation(b)      % 1: b shares a's storage
%     c = a * 1;
%     bufferLocation(a) == bufferLocation(c)      % 0: c has its own
%
%   Errors (identifier: cause)
%     bufferLocation:inputCount  no input
%
%   See also traceEnvelope, unweave, unweaveMapped, recurStream, strokeGlyphs.

% Tests: `test bufferLocation` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! a = zeros (4, 7);  b = a;
%! assert (bufferLocation (a) == bufferLocation (b));
%! c = a * 1;
%! assert (bufferLocation (a) != bufferLocation (c));
%!assert (isscalar (bufferLocation (zeros (2, 2))))
%!error id=bufferLocation:inputCount bufferLocation ()
