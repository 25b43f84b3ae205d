% unweaveMapped  Split interleaved data columns like unweave, placing each aligned sample in the column a map names.
%
%   OUT = unweaveMapped(DATA, MARKERS, B, W, LEVELS, MAP)
%
%   Works exactly as unweave (see help unweave) - the same levels, weights,
%   frame alignment and marker updates - but sends the sample at aligned
%   position q of a frame (q = 1 is the sample at the frame offset) to
%   column fix(MAP(q)) of its group of B output columns, instead of column
%   q. With MAP = 1:B the results equal those of unweave. A column that no
%   map element names stays zero; when two elements name the same column,
%   the sample of the later data row stands.
%
%   Inputs (real double arrays)
%     DATA, MARKERS, B, W, LEVELS  as for unweave.
%     MAP      B elements, any shape, each above 0 and below B+1 (whole
%              numbers 1 to B); read only when a level selects a column.
%
%   Output
%     OUT      R-by-n*B, R = fix(M/B), as for unweave.
%
%   Written in place
%     MARKERS, exactly as unweave does; MAP has no influence on it. To reuse
%     the original markers, keep a private copy (saved = MARKERS * 1).
%
%   Creating the marker array
%     Make it with zeros(...) and fill it by assignment, or as the result of
%     a computation; the plug-in writes into the storage of the array it is
%     given, so every variable that shares that storage sees the write too:
%     after M2 = MARKERS both change, and so does a matrix literal such as
%     [0 2 0 3 0 0] in a function body, which Octave reuses on the next call.
%     In Octave a range (1:6), a diagonal matrix (eye(3)) and other compact
%     forms arrive as a temporary full copy: the call succeeds but the
%     marker updates are lost. Single, integer, logical, sparse or complex
%     arrays are refused (unweaveMapped:inputClass) instead of being written
%     through a copy.
%
%   Example
%     data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
%     markers = zeros(6, 1);  markers([2 4]) = [2 3];
%     out = unweaveMapped(data, markers, 3, 4, [1 2], [3 1 2])
%     %  out =  2   0   1  11  12  10
%     %         4   5   3  14  15  13
%     markers'
%     %  ans = -1   0   0   0   0   0
%
%   Errors (identifier: cause). A refused call changes none of its inputs.
%     unweaveMapped:inputCount       fewer inputs than the call reads, or a
%                                    missing one
%     unweaveMapped:inputClass       an input that is not a real full double
%                                    array
%     unweaveMapped:parameterLength  B or W empty
%     unweaveMapped:frameLength      B not a whole number of at least 1 (or
%                                    NaN, Inf)
%     unweaveMapped:inputSize        DATA with 2^31 rows or LEVELS with 2^31
%                                    columns or more
%     unweaveMapped:outputSize       n*B of 2^31 or more
%     unweaveMapped:listLength       LEVELS holding fewer elements than its
%                                    column count
%     unweaveMapped:levelValue       a level of 2^31 or more
%     unweaveMapped:rowCount         M not a multiple of B with more than one
%                                    level entry
%     unweaveMapped:markerLength     MARKERS holding fewer than R*B elements
%     unweaveMapped:dataColumns      a selected column beyond the columns of
%                                    DATA
%     unweaveMapped:sharedStorage    MARKERS sharing storage with another input
%     unweaveMapped:mapLength        MAP holding fewer than B elements
%     unweaveMapped:mapValue         a MAP element not above 0 and below B+1
%
%   See also unweave, recurStream, traceEnvelope, bufferLocation.

% Tests: `test unweaveMapped` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
%! markers = zeros (6, 1);  markers([2 4]) = [2 3];
%! out = unweaveMapped (data, markers, 3, 4, [1 2], [3 1 2]);
%! assert (out, [2 0 1 11 12 10; 4 5 3 14 15 13]);
%! assert (markers', [-1 0 0 0 0 0]);
%!error id=unweaveMapped:inputCount unweaveMapped ()
%!error id=unweaveMapped:inputClass unweaveMapped (single (1:6)', single (zeros (6, 1)), single (3), single (4), single ([1 2]), single ([1 2 3]))
%!error id=unweaveMapped:mapLength unweaveMapped ((1:6)', zeros (6, 1), 3, 4, 1, [1 2])
%!error id=unweaveMapped:mapValue unweaveMapped ((1:6)', zeros (6, 1), 3, 4, 1, [1 2 4])
