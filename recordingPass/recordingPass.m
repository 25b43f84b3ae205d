% recordingPass  Read, filter and reduce a channel group of a raw recording to screen columns, in place, on threads.
%
%   recordingPass(FILE, RECORDING, SCALE, CHANNELS, FRAMES, B, A, SEG, YHIST, XHIST, WORK, THREADS)
%   STAGES = recordingPass(...)
%
%   The compiled loop of recordingEnvelope. For frames FIRST to FIRST+COUNT-1
%   of the raw recording FILE (interleaved frames of C samples, int16,
%   single or double in the machine's byte order), block by block of R
%   frames: reads the bytes of channels FIRSTCH..LASTCH (K channels) with
%   positioned reads into WORK, converts each to doubles times its scale,
%   filters each channel with recurStream's arithmetic (histories YHIST and
%   XHIST carried in place), and reduces each filtered channel to the
%   minimum and maximum of every screen column of SEG with traceEnvelope's
%   arithmetic (gain 1, offset 0). Frame f (counted from 0) of T falls in
%   column 1 + floor(f*W/T). The column shared with the frame before FIRST
%   is carried as its minimum and maximum so far, so calls over consecutive
%   stretches give the bits of one recurStream call and one traceEnvelope
%   call per channel over all of them, for every R, stretch split, channel
%   split and THREADS.
%
%   Inputs (all but FILE real double arrays)
%     FILE       path of the recording, a character row
%     RECORDING  [C BYTES T]: channels per frame, bytes per sample (2 int16,
%                4 single, 8 double) and frames of the recording (the sweep)
%     SCALE      one factor, or C factors (one per channel of the file)
%     CHANNELS   [FIRSTCH LASTCH], 1 <= FIRSTCH <= LASTCH <= C
%     FRAMES     [FIRST COUNT R]: frames FIRST..FIRST+COUNT-1 (within 1..T)
%                in blocks of R frames
%     B, A       filter coefficients of one length N+1 >= 2, A(1) ~= 0; both
%                empty: no filter (values unchanged)
%     SEG        4K-by-W segment buffer (make it with zeros and NaN in the y
%                rows before the first call)
%     YHIST, XHIST  N-by-K output and input histories (zeros before the
%                first call; unused without a filter)
%     WORK       a reused buffer of at least ceil(R*C*BYTES/8) + R + 2 +
%                2*R*K + 4*P elements, P = min(THREADS, K)
%     THREADS    threads to run the channels on, 1 to 1024 (at most R are
%                used). Each thread works on its own channels of every
%                frame. It gets the frames one of two ways: it reads the
%                group's whole frames itself, in blocks of R/P frames into
%                its own part of WORK; or the threads share the reading,
%                each reading every P-th block of R/(2P) frames into WORK
%                for all. A call of at least 64 blocks times both ways on a
%                sixteenth of its frames each and runs the rest the faster
%                way; a shorter call reads each thread's own. With no filter
%                and int16 samples (at least 4 frames a column) the frames
%                are split among the threads instead, and each run of
%                frames in one column is reduced from its raw samples. Every
%                way gives the same bits.
%
%   Written in place: SEG's y rows, YHIST, XHIST and WORK. Output STAGES
%   (1-by-4): seconds spent reading, converting, filtering and reducing,
%   summed over the threads.
%
%   Memory: WORK only, bounded by the block; the file is never mapped.
%
%   Example
%     C = 4; T = 1000; R = 256; K = 2; W = 50;
%     fid = fopen('rec.raw', 'w'); fwrite(fid, int16(1:C*T), 'int16'); fclose(fid);
%     seg = zeros(4*K, W); seg(2:2:end, :) = NaN;
%     work = zeros(ceil(R*C*2/8) + R + 2 + 2*R*K + 4*2, 1);
%     recordingPass('rec.raw', [C 2 T], 1, [2 3], [1 T R], [], [], seg, [], [], work, 2);
%     seg(2:4:end, 1:3)   % channel minima in columns 1..3
%
%   Errors (identifier: cause). A refused call writes nothing, except that a
%   file cut short while the call reads it leaves SEG and the histories
%   part-way (recordingEnvelope then discards them).
%     recordingPass:inputCount     fewer than twelve inputs, or a missing one
%     recordingPass:inputClass     an input after FILE that is not a real full
%                                  double array
%     recordingPass:path           FILE not a non-empty character row (of fewer
%                                  than 4096 characters)
%     recordingPass:inputSize      an input with 2^31 rows or columns or more
%     recordingPass:recording      RECORDING not [C BYTES T] with whole C >= 1,
%                                  BYTES 2, 4 or 8 and whole T >= 1
%     recordingPass:scale          SCALE neither 1 nor C finite values
%     recordingPass:channels       CHANNELS not [FIRST LAST] with whole 1 <= FIRST
%                                  <= LAST <= C
%     recordingPass:frames         FRAMES not [FIRST COUNT R] with whole FIRST >= 1,
%                                  COUNT >= 0, R >= 1 and the frames within T
%     recordingPass:filter         B and A not both empty, or not of one length of
%                                  at least 2 with A(1) ~= 0
%     recordingPass:segments       SEG not 4K rows (K = LAST-FIRST+1) by at least 1
%                                  column
%     recordingPass:history        YHIST or XHIST holding fewer than N*K elements
%                                  while filtering
%     recordingPass:threads        THREADS not a whole number from 1 to 1024
%     recordingPass:workSize       WORK holding fewer elements than the block needs
%     recordingPass:sharedStorage  SEG, YHIST, XHIST or WORK sharing storage with
%                                  another input
%     recordingPass:missing        FILE does not exist
%     recordingPass:directory      FILE is a directory
%     recordingPass:permission     FILE cannot be read with this user's permissions
%     recordingPass:open           FILE cannot be opened for another reason
%     recordingPass:truncated      FILE ends before the last frame the call reads
%                                  (also when cut short during the call)
%     recordingPass:read           reading FILE failed
%
%   See also recordingEnvelope, recordingOverview, recurStream, traceEnvelope.

% Tests: `test recordingPass` runs the blocks below in Octave; MATLAB reads them as comments.
%!shared file, cleanup, X
%! file = [tempname() '.raw'];
%! cleanup = onCleanup(@() delete(file));
%! X = int16(reshape(mod((0:4*300-1) * 7919, 2001) - 1000, 4, 300));
%! fid = fopen(file, 'w'); fwrite(fid, X, 'int16'); fclose(fid);
%!test
%! % One column per frame: each column's minimum and maximum are the frame's
%! % value times the scale, for 1 and 2 threads and calls split anywhere.
%! for P = [1 2]
%!   seg = zeros(8, 300); seg(2:2:end, :) = NaN;
%!   work = zeros(ceil(64*4*2/8) + 66 + 2*64*2 + 8, 1);
%!   recordingPass(file, [4 2 300], 0.5, [2 3], [1 100 64], [], [], seg, [], [], work, P);
%!   recordingPass(file, [4 2 300], 0.5, [2 3], [101 200 64], [], [], seg, [], [], work, P);
%!   assert(seg([2 4], :), repmat(double(X(2, :)) * 0.5, 2, 1));
%!   assert(seg([6 8], :), repmat(double(X(3, :)) * 0.5, 2, 1));
%! end
%!test
%! % With a filter: the bits of recurStream over the whole channel.
%! b = [0.5 0.25]; a = [1 -0.5];
%! seg = zeros(4, 300); seg(2:2:end, :) = NaN; yh = 0; xh = 0;
%! work = zeros(ceil(7*4*2/8) + 9 + 2*7 + 4, 1);
%! recordingPass(file, [4 2 300], 1, [4 4], [1 300 7], b, a, seg, yh, xh, work, 1);
%! y = recurStream(b, a, double(X(4, :))', 0, 0);
%! assert(isequal(seg(2, :)', y) && isequal(seg(4, :)', y));
%!error id=recordingPass:inputCount recordingPass()
%!error id=recordingPass:path recordingPass(3, [4 2 300], 1, [1 1], [1 1 1], [], [], zeros(4, 1), [], [], zeros(99, 1), 1)
%!error id=recordingPass:channels recordingPass(file, [4 2 300], 1, [3 5], [1 1 1], [], [], zeros(12, 1), [], [], zeros(99, 1), 1)
%!error id=recordingPass:frames recordingPass(file, [4 2 300], 1, [1 1], [300 2 1], [], [], zeros(4, 1), [], [], zeros(99, 1), 1)
%!error id=recordingPass:workSize recordingPass(file, [4 2 300], 1, [1 1], [1 1 100], [], [], zeros(4, 1), [], [], zeros(99, 1), 1)
%!error id=recordingPass:truncated recordingPass(file, [4 2 301], 1, [1 1], [1 301 1], [], [], zeros(4, 1), [], [], zeros(99, 1), 1)
%!error id=recordingPass:missing recordingPass([file '.none'], [4 2 300], 1, [1 1], [1 1 1], [], [], zeros(4, 1), [], [], zeros(99, 1), 1)
%!error id=recordingPass:directory recordingPass(tempdir(), [4 2 300], 1, [1 1], [1 1 1], [], [], zeros(4, 1), [], [], zeros(99, 1), 1)
