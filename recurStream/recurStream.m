% recurStream  Filter every channel of a block with one recursive filter, carrying the histories in place.
%
%   Y = recurStream(B, A, X, YHIST, XHIST)
%
%   Filters each column of X with the direct form I difference equation
%
%     a0*y(n) = b0*x(n) + b1*x(n-1) + ... + bN*x(n-N)
%                       - a1*y(n-1) - ... - aN*y(n-N)
%
%   evaluated in exactly this order, one rounded operation at a time (no
%   fused multiply-add; the division by a0 is skipped when a0 is exactly 1).
%   The last N inputs and outputs of every channel are kept in XHIST and
%   YHIST, which the call updates in place, so a stream filtered block by
%   block with the same two histories gives bit for bit the outputs of one
%   call over the whole stream.
%
%   Inputs (real double arrays)
%     B      numerator coefficients b0 .. bN: at least N+1 elements, any shape.
%     A      denominator coefficients a0 .. aN: at least N+1 elements.
%     X      R-by-C block: R samples (oldest first) of C channels.
%     YHIST  N-by-C output history: column j holds channel j's last N
%            outputs, newest in row 1. Its row count is the filter order N
%            (at least 1).
%     XHIST  input history: channel j's last N inputs, newest first, at
%            elements (j-1)*N+1 .. j*N (an N-by-C matrix).
%
%   Output
%     Y      R-by-C filtered block.
%
%   Written in place
%     YHIST and XHIST: after the call they hold each channel's last N outputs
%     and inputs, newest in row 1 (after a block shorter than N, the older
%     rows hold what the newer rows held before). Pass the same two arrays
%     to every call of a stream; set them to zero to restart it.
%
%   Creating the histories
%     Make each with its own zeros call: YHIST = zeros(N, C); XHIST =
%     zeros(N, C). The plug-in writes into the storage of the array it is
%     given, so every variable that shares that storage sees the write too:
%     after XHIST = YHIST both are one array (the call then works, but on
%     one history for inputs and outputs), and a matrix literal such as
%     [0; 0] in a function body is reused, changed, on the next call.
%     In Octave a range (1:2), a diagonal matrix (eye(2)) and other compact
%     forms arrive as a temporary full copy: the call succeeds but the
%     history updates are lost. Single, integer, logical, sparse or complex
%     arrays are refused (recurStream:inputClass) instead of being written
%     through a copy.
%
%   Example
%     b = [0.2 0.3 0.2];  a = [1 -0.5 0.1];
%     x = sin((1:100)' / 5);
%     yh = zeros(2, 1);  xh = zeros(2, 1);
%     y1 = recurStream(b, a, x(1:40), yh, xh);
%     y2 = recurStream(b, a, x(41:100), yh, xh);
%     isequal([y1; y2], recurStream(b, a, x, zeros(2, 1), zeros(2, 1)))
%     %  ans = 1
%
%   Errors (identifier: cause). A refused call changes none of its inputs.
%     recurStream:inputCount         fewer than five inputs, or a missing one
%     recurStream:inputClass         an input that is not a real full double
%                                    array
%     recurStream:order              YHIST with no rows (N = 0)
%     recurStream:inputSize          X with 2^31 rows or columns or more
%     recurStream:coefficientLength  B or A holding fewer than N+1 elements
%     recurStream:historyShape       YHIST with fewer than C columns
%     recurStream:historyLength      XHIST holding fewer than N*C elements
%
%   See also filter, unweave, traceEnvelope, bufferLocation.

% Tests: `test recurStream` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! b = [0.2 0.3 0.2];  a = [1 -0.5 0.1];
%! x = sin ((1:100)' / 5);
%! yh = zeros (2, 1);  xh = zeros (2, 1);
%! y1 = recurStream (b, a, x(1:40), yh, xh);
%! y2 = recurStream (b, a, x(41:100), yh, xh);
%! assert (isequal ([y1; y2], recurStream (b, a, x, zeros (2, 1), zeros (2, 1))));
%!test
%! assert (recurStream ([1 0], [1 -0.5], [1; 0; 0], zeros (1, 1), zeros (1, 1)), [1; 0.5; 0.25]);
%!test
%! % Products rounded before they are summed: u*u = (1 + 2^-30)^2 rounds to
%! % 1 + 2^-29, so u*x - u*xh cancels exactly; a fused multiply-add, whichever
%! % product it fuses, would leave 2^-60 or -2^-60.
%! u = 1 + 2^-30;
%! assert (recurStream ([u -u], [1 0], repmat (u, 1, 5), zeros (1, 5), repmat (u, 1, 5)), zeros (1, 5));
%!error id=recurStream:inputCount recurStream ()
%!error id=recurStream:inputClass recurStream (single ([1 0]), single ([1 0]), single ([1; 2]), single (0), single (0))
%!error id=recurStream:order recurStream ([1 0], [1 0], [1; 2], zeros (0, 1), 0)
%!error id=recurStream:coefficientLength recurStream (1, [1 0], [1; 2], 0, 0)
%!error id=recurStream:historyShape recurStream ([1 0], [1 0], [1 2], 0, [0 0])
%!error id=recurStream:historyLength recurStream ([1 0], [1 0], [1 2], [0 0], 0)
