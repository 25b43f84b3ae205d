% recordingPass  Read, filter and reduce a channel group of a recording to screen columns, in place, on threads.
%
%   recordingPass(FILE, RECORDING, CHANNELS, FRAMES, B, A, SEG, YHIST, XHIST, WORK, THREADS)
%   STAGES = recordingPass(...)
%   ELEMENTS = recordingPass(FILE, RECORDING, CHANNELS, FRAMES, B, A, SEG, YHIST, XHIST, [], THREADS)
%
%   The compiled loop of recordingEnvelope. FILE is read as a layout, not a
%   format: HEADER bytes, then RECORDS records of RECORDBYTES bytes. Row h
%   of CHANNELS describes channel h of the group (any channels of the file,
%   in any order): it holds COUNT samples a record, the first BYTE bytes
%   into the record, STRIDE bytes apart, each a stored number d of TYPE in
%   byte order ORDER, whose value is d*GAIN, plus OFFSET where OFFSET is
%   not 0. So sample s (counted from 0) lies at byte HEADER +
%   floor(s/COUNT)*RECORDBYTES + BYTE + mod(s, COUNT)*STRIDE, and the
%   channel holds N = RECORDS*COUNT samples. Raw interleaved frames of C
%   int16 channels are RECORDING = [0 2*C T] with rows [2*(c-1) 0 1 1 0
%   GAIN 0]; an EDF signal is a row [its byte offset in a record, 2, its
%   samples a record, 1, 0, GAIN, OFFSET].
%
%   The call's frames are those of the group's fastest channel: a record
%   is F = max(COUNT) frames, and frames FIRST..FIRST+COUNT-1 (counted from
%   1, within RECORDS*F) hold the samples of each channel at those times
%   (frames [f0, f1), counted from 0, hold samples ceil(f0*COUNT/F) ..
%   ceil(f1*COUNT/F)-1). Block by block of about R frames: reads the bytes
%   of the group's samples once (one positioned read of the span they
%   cover, or one per channel when that reads less), converts each sample
%   to its value, filters each channel with recurStream's arithmetic
%   (histories YHIST and XHIST carried in place), and reduces each
%   filtered channel to the minimum and maximum of every screen column of
%   SEG with traceEnvelope's arithmetic (gain 1, offset 0): sample s of N
%   falls in column 1 + floor(s*W/N), so channels of different rates each
%   keep their own time. The column shared with the samples before FIRST
%   is carried as its minimum and maximum so far, so calls over
%   consecutive stretches give the bits of one recurStream call and one
%   traceEnvelope call per channel over all of them, for every R, stretch
%   split and THREADS.
%
%   Inputs (all but FILE real double arrays)
%     FILE       path of the recording, a character row
%     RECORDING  [HEADER RECORDBYTES RECORDS]: whole, HEADER >= 0,
%                RECORDBYTES >= 1, RECORDS >= 1
%     CHANNELS   K-by-7, a row [BYTE STRIDE COUNT TYPE ORDER GAIN OFFSET]
%                per channel: whole BYTE, STRIDE >= 0 and COUNT >= 1 with
%                each sample inside its record; TYPE 1 int16, 2 int24, 3
%                int32, 4 float32, 5 float64 (two's complement integers,
%                IEEE floating point); ORDER 0 little endian, 1 big endian;
%                GAIN and OFFSET finite
%     FRAMES     [FIRST COUNT R]: frames FIRST..FIRST+COUNT-1 in blocks of
%                about R frames
%     B, A       filter coefficients of one length N+1 >= 2, A(1) ~= 0; both
%                empty: no filter (values unchanged)
%     SEG        4K-by-W segment buffer (make it with zeros and NaN in the y
%                rows before the first call)
%     YHIST, XHIST  N-by-K output and input histories (zeros before the
%                first call; unused without a filter)
%     WORK       a reused buffer of the size the call with WORK empty
%                answers (ELEMENTS): it depends on RECORDING, CHANNELS, R,
%                the filter and THREADS, not on FIRST and COUNT
%     THREADS    threads to run on, 1 to 1024 (at most K and R are used).
%                The channels are split among them (contiguous parts of
%                about equal samples), and each works on its channels of
%                every block. The bytes of each block are read once, by
%                one of the threads in turn a few blocks ahead, into WORK,
%                and every thread takes its channels from there. With no
%                filter, integer samples and at least 4 samples a column,
%                each run of samples in one column is reduced from its
%                stored numbers. Every thread count gives the same bits.
%
%   Written in place: SEG's y rows, YHIST, XHIST and WORK. Output STAGES
%   (1-by-4): seconds spent reading, converting, filtering and reducing,
%   summed over the threads. With WORK empty the call only answers the
%   elements WORK needs (ELEMENTS) and reads and writes nothing.
%
%   Memory: WORK only, bounded by the block; the file is never mapped.
%
%   Example
%     C = 4; T = 1000; R = 256; K = 2; W = 50;
%     fid = fopen('rec.raw', 'w'); fwrite(fid, int16(1:C*T), 'int16'); fclose(fid);
%     seg = zeros(4*K, W); seg(2:2:end, :) = NaN;
%     channels = [2 0 1 1 0 1 0; 4 0 1 1 0 1 0];   % channels 2 and 3, gain 1
%     work = zeros(recordingPass('rec.raw', [0 2*C T], channels, [1 0 R], [], [], seg, [], [], [], 2), 1);
%     recordingPass('rec.raw', [0 2*C T], channels, [1 T R], [], [], seg, [], [], work, 2);
%     seg(2:4:end, 1:3)   % channel minima in columns 1..3
%
%   Errors (identifier: cause). A refused call writes nothing, except that a
%   file cut short while the call reads it leaves SEG and the histories
%   part-way (recordingEnvelope then discards them).
%     recordingPass:inputCount     fewer than eleven inputs, or a missing one
%     recordingPass:inputClass     an input after FILE that is not a real full
%                                  double array
%     recordingPass:path           FILE not a non-empty character row (of fewer
%                                  than 4096 characters)
%     recordingPass:inputSize      an input with 2^31 rows or columns or more
%     recordingPass:recording      RECORDING not [HEADER RECORDBYTES RECORDS] with
%                                  whole HEADER >= 0, RECORDBYTES >= 1 and
%                                  RECORDS >= 1
%     recordingPass:channels       CHANNELS not a K-by-7 table of rows [BYTE STRIDE
%                                  COUNT TYPE ORDER GAIN OFFSET] with every sample
%                                  inside its record
%     recordingPass:scale          a GAIN or OFFSET in CHANNELS that is not finite
%     recordingPass:frames         FRAMES not [FIRST COUNT R] with whole FIRST >= 1,
%                                  COUNT >= 0, R >= 1 and the frames within
%                                  RECORDS*F
%     recordingPass:filter         B and A not both empty, or not of one length of
%                                  at least 2 with A(1) ~= 0
%     recordingPass:segments       SEG not 4K rows by at least 1 column
%     recordingPass:history        YHIST or XHIST holding fewer than N*K elements
%                                  while filtering
%     recordingPass:threads        THREADS not a whole number from 1 to 1024
%     recordingPass:workSize       WORK not empty and holding fewer elements than
%                                  the call needs
%     recordingPass:sharedStorage  SEG, YHIST, XHIST or WORK sharing storage with
%                                  another input
%     recordingPass:missing        FILE does not exist
%     recordingPass:directory      FILE is a directory
%     recordingPass:permission     FILE cannot be read with this user's permissions
%     recordingPass:open           FILE cannot be opened for another reason
%     recordingPass:truncated      FILE ends before the last byte the call reads
%                                  (also when cut short during the call)
%     recordingPass:read           reading FILE failed
%
%   See also recordingEnvelope, recordingOverview, recurStream, traceEnvelope.

% Tests: `test recordingPass` runs the blocks below in Octave; MATLAB reads them as comments.
%!shared file, cleanup, X, raw
%! file = [tempname() '.raw'];
%! cleanup = onCleanup(@() delete(file));
%! X = int16(reshape(mod((0:4*300-1) * 7919, 2001) - 1000, 4, 300));
%! fid = fopen(file, 'w'); fwrite(fid, X, 'int16'); fclose(fid);
%! % Channels 2 and 3 of the 4 interleaved int16 channels, gain 0.5.
%! raw = [2 0 1 1 0 0.5 0; 4 0 1 1 0 0.5 0];
%!test
%! % One column per frame: each column's minimum and maximum are the frame's
%! % value times the gain, for 1 and 2 threads and calls split anywhere.
%! for P = [1 2]
%!   seg = zeros(8, 300); seg(2:2:end, :) = NaN;
%!   work = zeros(recordingPass(file, [0 8 300], raw, [1 0 64], [], [], seg, [], [], [], P), 1);
%!   recordingPass(file, [0 8 300], raw, [1 100 64], [], [], seg, [], [], work, P);
%!   recordingPass(file, [0 8 300], raw, [101 200 64], [], [], seg, [], [], work, P);
%!   assert(seg([2 4], :), repmat(double(X(2, :)) * 0.5, 2, 1));
%!   assert(seg([6 8], :), repmat(double(X(3, :)) * 0.5, 2, 1));
%! end
%!test
%! % With a filter: the bits of recurStream over the whole channel.
%! b = [0.5 0.25]; a = [1 -0.5];
%! seg = zeros(4, 300); seg(2:2:end, :) = NaN; yh = 0; xh = 0;
%! ch = [6 0 1 1 0 1 0];
%! work = zeros(recordingPass(file, [0 8 300], ch, [1 0 7], b, a, seg, yh, xh, [], 1), 1);
%! recordingPass(file, [0 8 300], ch, [1 300 7], b, a, seg, yh, xh, work, 1);
%! y = recurStream(b, a, double(X(4, :))', 0, 0);
%! assert(isequal(seg(2, :)', y) && isequal(seg(4, :)', y));
%!test
%! % Records of two channels of 2 and 1 samples, big endian, after a 3-byte
%! % header: the file's int16 numbers 1..12 read as records [A A B] of
%! % bytes swapped pairs; A's samples 1 2 4 5 7 8 10 11, B's 3 6 9 12 (+100).
%! two = [tempname() '.dat'];
%! removeTwo = onCleanup(@() delete(two));
%! fid = fopen(two, 'w'); fwrite(fid, [7 7 7], 'uint8'); fwrite(fid, 1:12, 'int16', 0, 'ieee-be'); fclose(fid);
%! seg = zeros(8, 8); seg(2:2:end, :) = NaN;
%! ch = [0 2 2 1 1 1 0; 4 0 1 1 1 1 100];
%! work = zeros(recordingPass(two, [3 6 4], ch, [1 0 3], [], [], seg, [], [], [], 2), 1);
%! recordingPass(two, [3 6 4], ch, [1 8 3], [], [], seg, [], [], work, 2);
%! assert(seg(2, :), [1 2 4 5 7 8 10 11]);
%! % B's 4 samples over 8 columns: columns 1 3 5 7, the ones between interpolated.
%! assert(seg(6, [1 3 5 7]), [103 106 109 112]);
%!error id=recordingPass:inputCount recordingPass()
%!error id=recordingPass:path recordingPass(3, [0 8 300], raw(1, :), [1 1 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
%!error id=recordingPass:channels recordingPass(file, [0 8 300], [7 0 1 1 0 1 0], [1 1 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
%!error id=recordingPass:scale recordingPass(file, [0 8 300], [0 0 1 1 0 NaN 0], [1 1 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
%!error id=recordingPass:frames recordingPass(file, [0 8 300], raw(1, :), [300 2 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
%!error id=recordingPass:workSize recordingPass(file, [0 8 300], raw(1, :), [1 1 100], [], [], zeros(4, 1), [], [], zeros(9, 1), 1)
%!error id=recordingPass:truncated recordingPass(file, [0 8 301], raw(1, :), [1 301 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
%!error id=recordingPass:missing recordingPass([file '.none'], [0 8 300], raw(1, :), [1 1 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
%!error id=recordingPass:directory recordingPass(tempdir(), [0 8 300], raw(1, :), [1 1 1], [], [], zeros(4, 1), [], [], zeros(2000, 1), 1)
