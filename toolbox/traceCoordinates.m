function P = traceCoordinates(seg, columnX, gain, offset)
% traceCoordinates  A segment buffer's envelopes in picture coordinates, for drawing.
%
%   P = traceCoordinates(SEG, COLUMNX, GAIN, OFFSET)
%
%   SEG is a 4K-by-W segment buffer as envelopeStage keeps it (rows 4h-2
%   and 4h: channel h's minimum and maximum per column). P has its shape:
%   the x rows (4h-3, 4h-1) hold COLUMNX (1-by-W, the picture x of each
%   column) and the y rows hold SEG's values times GAIN(h) plus OFFSET(h)
%   (1-by-K each), each product rounded before the sum. Columns no sample
%   reached stay NaN. This is the drawing stage's one piece of arithmetic:
%   the scope's figure lines and the SVG pictures both come from it.
%
%   Example:
%     env = envelopeStage(1, 3, 3);
%     env.step([1; -1; 2]);
%     P = traceCoordinates(env.segments(), [10.5 11.5 12.5], -20, 100)
%     % P(2, :) is [80 120 60]
%
%   See also envelopeStage, traceSvg, streamScope.

  K = size(seg, 1) / 4;
  P = seg;
  P(1:2:end, :) = repmat(columnX, 2 * K, 1);
  P(2:4:end, :) = seg(2:4:end, :) .* gain(:) + offset(:);
  P(4:4:end, :) = seg(4:4:end, :) .* gain(:) + offset(:);
end

%!test
%! seg = [0 0; 1 NaN; 0 0; 2 NaN; 0 0; -1 3; 0 0; 5 4];
%! P = traceCoordinates(seg, [7.5 8.5], [-10 0.5], [100 200]);
%! assert(P, [7.5 8.5; 90 NaN; 7.5 8.5; 80 NaN; 7.5 8.5; 199.5 201.5; 7.5 8.5; 202.5 202]);
