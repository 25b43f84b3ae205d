% traceEnvelope  Write the minimum and maximum of each column's samples into a segment buffer, in place.
%
%   traceEnvelope(SEGMENTS, COLUMNS, SAMPLES, CHANNEL, GAIN, OFFSET)
%
%   Reduces a run of samples of one channel, each tagged with the column it
%   falls in, to one segment record per column: the smallest value goes into
%   the record's y1 field and the largest into its y2 field. Columns skipped
%   between two runs get y1 and y2 on the straight line between their
%   neighbours. The x fields are never touched. Nothing is returned.
%
%   Inputs (real double arrays)
%     SEGMENTS  4*K-by-C segment buffer: one column per trace column and four
%               rows (x1; y1; x2; y2) per channel, for K channels.
%     COLUMNS   1-by-n row: the column of each sample, counted from 1. A value
%               that is not a whole number closes the current run and opens a
%               new one in its truncated column.
%     SAMPLES   1-by-n row of sample values s; each becomes s*GAIN + OFFSET
%               (the product rounded before the sum).
%     CHANNEL   channel number, 1 to K.
%     GAIN, OFFSET  scalars.
%   n is the column count of COLUMNS, so pass COLUMNS and SAMPLES as rows.
%
%   Written in place
%     SEGMENTS rows 4*CHANNEL-2 (y1) and 4*CHANNEL (y2), in the columns of
%     the runs and the columns between them. Every call starts afresh: no
%     interpolation links its first column to the last column of the call
%     before.
%
%   Creating the buffer
%     Make SEGMENTS with zeros, e.g. SEGMENTS = zeros(4*K, C), once, and keep
%     passing that variable. The plug-in writes into the storage of the array
%     it is given, so every variable that shares that storage sees the write
%     too: after B = SEGMENTS both change (take a private copy with
%     B = SEGMENTS * 1), and so does a matrix literal such as [0 0; 0 0] in a
%     function body, which Octave reuses on the next call.
%     In Octave a range (1:8), a diagonal matrix (eye(4)) and other compact
%     forms arrive as a temporary full copy: the call succeeds but the writes
%     are lost. Single, integer, logical, sparse or complex arrays are refused
%     (traceEnvelope:inputClass) instead of being written through a copy.
%
%   Example
%     seg = zeros(4, 7);
%     traceEnvelope(seg, [1 1 5 5 7], [-2 6 14 30 2], 1, 0.5, 1);
%     seg([2 4], :)
%     %  ans =  0   2   4   6   8   5   2
%     %         4   7  10  13  16   9   2
%
%   Errors (identifier: cause). A refused call changes none of its inputs.
%     traceEnvelope:inputCount       fewer than six inputs, or a missing one
%     traceEnvelope:inputClass       an input that is not a real full double
%                                    array
%     traceEnvelope:bufferShape      SEGMENTS with fewer than 4 rows
%     traceEnvelope:parameterLength  CHANNEL, GAIN or OFFSET empty
%     traceEnvelope:channel          CHANNEL - 1 not truncating to 0 .. K-1
%     traceEnvelope:sharedStorage    an input that shares storage with SEGMENTS
%     traceEnvelope:listLength       COLUMNS or SAMPLES holding fewer than n
%                                    elements
%     traceEnvelope:columnValue      a column value that is NaN, infinite or
%                                    names a record outside SEGMENTS
%
%   See also strokeGlyphs, unweave, recurStream, bufferLocation.

% Tests: `test traceEnvelope` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! seg = zeros (4, 7);
%! traceEnvelope (seg, [1 1 5 5 7], [-2 6 14 30 2], 1, 0.5, 1);
%! assert (seg([2 4], :), [0 2 4 6 8 5 2; 4 7 10 13 16 9 2]);
%! assert (seg([1 3], :), zeros (2, 7));
%!test
%! seg = zeros (8, 3);
%! traceEnvelope (seg, [1 2 3], [1 2 3], 2, 1, 0);
%! assert (seg([6 8], :), [1 2 3; 1 2 3]);
%! assert (seg([2 4], :), zeros (2, 3));
%!test
%! % s*GAIN rounded before OFFSET is added: (1 + 2^-30)^2 rounds to 1 + 2^-29,
%! % which OFFSET cancels; a fused multiply-add would leave 2^-60.
%! u = 1 + 2^-30;  seg = ones (4, 2);
%! traceEnvelope (seg, [2 2 2 2 2], repmat (u, 1, 5), 1, u, -(1 + 2^-29));
%! assert (seg([2 4], 2), [0; 0]);
%!error id=traceEnvelope:inputCount traceEnvelope ()
%!error id=traceEnvelope:inputCount traceEnvelope (zeros (4, 2), 1, 1, 1, 1)
%!error id=traceEnvelope:inputClass traceEnvelope (single (zeros (4, 2)), single (1), single (1), single (1), single (1), single (1))
%!error id=traceEnvelope:inputClass traceEnvelope (zeros (4, 2), 1, 1, int32 (1), 1, 1)
%!error id=traceEnvelope:bufferShape traceEnvelope (zeros (3, 2), 1, 1, 1, 1, 1)
%!error id=traceEnvelope:parameterLength traceEnvelope (zeros (4, 2), 1, 1, [], 1, 1)
%!error id=traceEnvelope:channel traceEnvelope (zeros (4, 2), 1, 1, 2, 1, 1)
%!error id=traceEnvelope:listLength traceEnvelope (zeros (4, 2), [1 2], 1, 1, 1, 1)
%!error id=traceEnvelope:columnValue traceEnvelope (zeros (4, 2), 3, 1, 1, 1, 1)
