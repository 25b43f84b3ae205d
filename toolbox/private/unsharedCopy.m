function y = unsharedCopy(x, varargin)
% unsharedCopy  X, or X(I, J, ...), in storage of its own, for a stage handing out its buffers.
%   Octave and MATLAB share an array's storage among its copies until one
%   of them is assigned into, and Octave's indexing (a colon, a contiguous
%   range of columns) can return a view of the same storage. A plug-in
%   writes into the storage it is given, so a getter that handed out such
%   a copy would let a caller's plug-in call write into the stage's own
%   buffer. Assigning an element unshares it: Y is then X's values in new
%   storage, bit for bit (no arithmetic touches them).
  if isempty(varargin)
    y = x;
  else
    y = x(varargin{:});
  end
  if ~isempty(y)
    y(1) = y(1);
  end
end
