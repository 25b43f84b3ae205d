% unweave  Split interleaved data columns into marker-aligned sub-channel columns.
%
%   OUT = unweave(DATA, MARKERS, B, W, LEVELS)
%
%   Every data column holds frames of B consecutive rows, one sample of each
%   of B sub-channels per frame. Data column j becomes the B columns
%   (j-1)*B+1 .. j*B of OUT, one row per frame, with each frame rotated so
%   that the sample at its marker position lands in the first column.
%
%   Levels: column j has level LEVELS(j). Level e works with the weight
%   w = W*2^-e and selects the last data column whose level equals e. Frame
%   by frame it keeps the offset of the previous frame while the marker
%   there is at least w; otherwise it takes the last position of the frame
%   whose marker reaches w (or keeps the offset when none does). It then
%   subtracts w from the marker it aligned on. Levels run 1, 2, ... up to
%   the highest level, each on what the lower levels left in MARKERS, and
%   each level starts again from offset 0.
%
%   Inputs (real double arrays)
%     DATA     M-by-n data matrix, M = R*B rows (R frames).
%     MARKERS  one marker value per data row (R*B elements, any shape).
%     B        frame length: a whole number, at least 1.
%     W        initial weight, halved before each level.
%     LEVELS   1-by-n row: the level (1, 2, ...) of each data column. Only
%              its column count counts, so pass it as a row. Entries of 0
%              or fractions select no column; a level that no entry equals
%              still updates MARKERS.
%
%   Output
%     OUT      R-by-n*B, R = fix(M/B). Groups of columns that no level
%              selects stay zero.
%
%   Written in place
%     MARKERS: at every level up to the highest, one marker of every frame
%     loses that level's weight. A later call works on what this call left;
%     to reuse the original markers, keep a private copy
%     (saved = MARKERS * 1) and pass a fresh copy each time.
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
%     arrays are refused (unweave:inputClass) instead of being written
%     through a copy.
%
%   Example
%     data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
%     markers = zeros(6, 1);  markers([2 4]) = [2 3];
%     out = unweave(data, markers, 3, 4, [1 2])
%     %  out =  1   2   0  10  11  12
%     %         3   4   5  13  14  15
%     markers'
%     %  ans = -1   0   0   0   0   0
%
%   Errors (identifier: cause). A refused call changes none of its inputs.
%     unweave:inputCount       fewer inputs than the call reads, or a missing
%                              one
%     unweave:inputClass       an input that is not a real full double array
%     unweave:parameterLength  B or W empty
%     unweave:frameLength      B not a whole number of at least 1 (or NaN, Inf)
%     unweave:inputSize        DATA with 2^31 rows or LEVELS with 2^31 columns
%                              or more
%     unweave:outputSize       n*B of 2^31 or more
%     unweave:listLength       LEVELS holding fewer elements than its column
%                              count
%     unweave:levelValue       a level of 2^31 or more
%     unweave:rowCount         M not a multiple of B with more than one level
%                              entry
%     unweave:markerLength     MARKERS holding fewer than R*B elements
%     unweave:dataColumns      a selected column beyond the columns of DATA
%     unweave:sharedStorage    MARKERS sharing storage with another input
%
%   See also unweaveMapped, recurStream, traceEnvelope, bufferLocation.

% Tests: `test unweave` runs the blocks below in Octave; MATLAB reads them as comments.
%!test
%! data = [0 10; 1 11; 2 12; 3 13; 4 14; 5 15];
%! markers = zeros (6, 1);  markers([2 4]) = [2 3];
%! out = unweave (data, markers, 3, 4, [1 2]);
%! assert (out, [1 2 0 10 11 12; 3 4 5 13 14 15]);
%! assert (markers', [-1 0 0 0 0 0]);
%!test
%! markers = zeros (6, 1);
%! assert (unweave ([0 10; 1 11; 2 12; 3 13; 4 14; 5 15], markers, 3, 4, zeros (1, 0)), zeros (2, 0));
%!error id=unweave:inputCount unweave ()
%!error id=unweave:inputClass unweave (single (1:6)', single (zeros (6, 1)), single (3), single (4), single ([1 2]))
%!error id=unweave:parameterLength unweave ((1:6)', zeros (6, 1), [], 4, 1)
%!error id=unweave:frameLength unweave ((1:6)', zeros (6, 1), 1.5, 4, 1)
%!error id=unweave:outputSize unweave ((1:6)', zeros (6, 1), 2^31, 4, 1)
%!error id=unweave:markerLength unweave ((1:6)', zeros (5, 1), 3, 4, 1)
