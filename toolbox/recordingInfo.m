function info = recordingInfo(file, varargin)
% recordingInfo  Describe a raw multichannel recording file before reading it.
%
%   INFO = recordingInfo(FILE, 'Channels', C, 'Format', FMT, 'Scale', S, 'SampleRate', FS)
%   INFO = recordingInfo(FILE, ..., 'Frames', F)
%   INFO = recordingInfo(FILE)
%
%   A raw recording holds frames of C interleaved samples (channel 1 to C of
%   frame 1, then of frame 2, ...) as 'int16', 'single' or 'double' in the
%   machine's byte order, with no header. Options not given are read from a
%   JSON sidecar FILE.json (or FILE with its extension replaced by .json)
%   when one exists, with the fields channels, format, scale, sampleRate and
%   frames; options given here win over the sidecar.
%
%   Inputs:
%     FILE        path of the recording
%     Channels    channel count C, a whole number of at least 1 (required)
%     Format      'int16' (default), 'single' or 'double'
%     Scale       factor from stored units to values: a scalar, or a 1-by-C
%                 row with one factor per channel (default 1)
%     SampleRate  frames per second (default 0: unknown)
%     Frames      frames the recording should hold (default: whatever the
%                 file holds); a file of another size is refused, so a copy
%                 cut short at a frame boundary is caught too
%
%   Output INFO is a struct with fields file, channels, format, scale,
%   sampleRate, bytesPerSample, frames (whole frames in the file) and bytes.
%   The file is opened once to check that it can be read.
%
%   Example:
%     info = recordingInfo('session.raw', 'Channels', 64, 'Format', 'int16', ...
%                          'Scale', 0.195, 'SampleRate', 30000);
%     x = recordingRead(info, 1, 1024);   % first 1024 frames, 1024-by-64
%
%   Errors:
%     recordingInfo:inputCount   no file given, or options not in name/value pairs
%     recordingInfo:option       unknown option name
%     recordingInfo:file         the file does not exist or cannot be opened for reading
%     recordingInfo:sidecar      the JSON sidecar cannot be read or decoded
%     recordingInfo:channels     channel count missing or not a whole number >= 1
%     recordingInfo:format       format other than int16, single or double
%     recordingInfo:scale        scale not a finite real scalar or 1-by-C row
%     recordingInfo:sampleRate   sample rate not a finite real number >= 0
%     recordingInfo:frames       Frames not a whole number >= 0
%     recordingInfo:truncated    the file's size is not a whole number of frames, or
%                                not the size that Frames asks for (the message
%                                says how many bytes were expected)
%
%   See also recordingRead.

  if nargin < 1 || mod(numel(varargin), 2) ~= 0
    error('recordingInfo:inputCount', 'needs a file name and name/value pairs');
  end
  if ~ischar(file) || isempty(file)
    error('recordingInfo:file', 'file name must be a non-empty character row');
  end
  d = dir(file);
  if numel(d) ~= 1 || d.isdir
    error('recordingInfo:file', 'recording "%s" does not exist', file);
  end

  opts = struct('channels', [], 'format', 'int16', 'scale', 1, 'sampleRate', 0, 'frames', []);
  given = struct();
  names = {'channels', 'format', 'scale', 'sampleRate', 'frames'};
  for k = 1:2:numel(varargin)
    name = varargin{k};
    hit = [];
    if ischar(name)
      hit = find(strcmpi(name, names), 1);
    end
    if isempty(hit)
      error('recordingInfo:option', 'unknown option (use Channels, Format, Scale, SampleRate, Frames)');
    end
    given.(names{hit}) = varargin{k + 1};
  end

  sidecar = findSidecar(file);
  if ~isempty(sidecar)
    try
      fid = fopen(sidecar, 'r');
      text = fread(fid, [1, Inf], 'char=>char');
      fclose(fid);
      meta = jsondecode(text);
    catch err
      error('recordingInfo:sidecar', 'cannot read the sidecar "%s": %s', sidecar, err.message);
    end
    for k = 1:numel(names)
      if isstruct(meta) && isfield(meta, names{k})
        opts.(names{k}) = meta.(names{k});
      end
    end
  end
  fields = fieldnames(given);
  for k = 1:numel(fields)
    opts.(fields{k}) = given.(fields{k});
  end

  C = opts.channels;
  if ~(isnumeric(C) && isreal(C) && isscalar(C) && C >= 1 && C == fix(C) && isfinite(C))
    error('recordingInfo:channels', 'channel count must be a whole number of at least 1');
  end
  C = double(C);
  fmt = opts.format;
  sizes = struct('int16', 2, 'single', 4, 'double', 8);
  if ~ischar(fmt) || ~isfield(sizes, fmt)
    error('recordingInfo:format', 'format must be ''int16'', ''single'' or ''double''');
  end
  s = opts.scale;
  if ~(isnumeric(s) && isreal(s) && all(isfinite(s(:))) && (isscalar(s) || isequal(size(s), [1, C])))
    error('recordingInfo:scale', 'scale must be a finite real scalar or a 1-by-%d row', C);
  end
  fs = opts.sampleRate;
  if ~(isnumeric(fs) && isreal(fs) && isscalar(fs) && isfinite(fs) && fs >= 0)
    error('recordingInfo:sampleRate', 'sample rate must be a finite real number of at least 0');
  end

  F = opts.frames;
  if ~isempty(F) && ~(isnumeric(F) && isreal(F) && isscalar(F) && isfinite(F) && F >= 0 && F == fix(F))
    error('recordingInfo:frames', 'Frames must be a whole number of at least 0');
  end

  bytesPerSample = sizes.(fmt);
  frameBytes = C * bytesPerSample;
  bytes = d.bytes;
  if ~isempty(F) && bytes ~= double(F) * frameBytes
    error('recordingInfo:truncated', ...
          'recording "%s" is %d bytes, expected %d bytes (%d frames of %d channels of %s)', ...
          file, bytes, double(F) * frameBytes, double(F), C, fmt);
  end
  if mod(bytes, frameBytes) ~= 0
    whole = floor(bytes / frameBytes);
    error('recordingInfo:truncated', ...
          'recording "%s" is %d bytes, not a whole number of %d-byte frames (%d channels of %s): expected %d or %d bytes', ...
          file, bytes, frameBytes, C, fmt, whole * frameBytes, (whole + 1) * frameBytes);
  end
  fid = fopen(file, 'r');
  if fid < 0
    error('recordingInfo:file', 'recording "%s" (%d bytes) cannot be opened for reading', file, bytes);
  end
  fclose(fid);
  info = struct('file', file, 'channels', C, 'format', fmt, 'scale', double(s), ...
                'sampleRate', double(fs), 'bytesPerSample', bytesPerSample, ...
                'frames', bytes / frameBytes, 'bytes', bytes);
end

function sidecar = findSidecar(file)
  sidecar = '';
  [folder, base] = fileparts(file);
  candidates = {[file '.json'], fullfile(folder, [base '.json'])};
  for k = 1:numel(candidates)
    if exist(candidates{k}, 'file') == 2
      sidecar = candidates{k};
      return;
    end
  end
end

%!shared file
%! file = [tempname() '.raw'];
%! fid = fopen(file, 'w'); fwrite(fid, int16(1:12), 'int16'); fclose(fid);
%!test
%! info = recordingInfo(file, 'Channels', 3, 'Scale', 0.5);
%! assert(info.frames, 4);
%! assert(info.bytes, 24);
%! assert(info.format, 'int16');
%!test
%! fid = fopen([file '.json'], 'w'); fprintf(fid, '{"channels": 4, "format": "int16", "sampleRate": 1000}'); fclose(fid);
%! info = recordingInfo(file);
%! assert([info.channels info.frames info.sampleRate], [4 3 1000]);
%! info = recordingInfo(file, 'Channels', 2);
%! assert(info.frames, 6);
%! delete([file '.json']);
%!error id=recordingInfo:truncated recordingInfo(file, 'Channels', 5)
%!error <expected 20 or 30 bytes> recordingInfo(file, 'Channels', 5)
%!error id=recordingInfo:truncated recordingInfo(file, 'Channels', 3, 'Frames', 5)
%!error <is 24 bytes, expected 30 bytes> recordingInfo(file, 'Channels', 3, 'Frames', 5)
%!error id=recordingInfo:frames recordingInfo(file, 'Channels', 3, 'Frames', 1.5)
%!test
%! info = recordingInfo(file, 'Channels', 3, 'Frames', 4);
%! assert(info.frames, 4);
%!error id=recordingInfo:channels recordingInfo(file)
%!error id=recordingInfo:channels recordingInfo(file, 'Channels', 2.5)
%!error id=recordingInfo:format recordingInfo(file, 'Channels', 3, 'Format', 'int32')
%!error id=recordingInfo:scale recordingInfo(file, 'Channels', 3, 'Scale', [1 2])
%!error id=recordingInfo:option recordingInfo(file, 'Chanels', 3)
%!error id=recordingInfo:file recordingInfo([file '.missing'], 'Channels', 3)
%!error id=recordingInfo:inputCount recordingInfo()
