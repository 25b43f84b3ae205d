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
%   JSON sidecar FILE.json, or else FILE with its extension replaced by .json
%   (rec.json beside rec.raw), when one exists, with the fields channels,
%   format, scale, sampleRate and frames; options given here win over the
%   sidecar. Option names are matched without regard to case.
%
%   Inputs:
%     FILE        path of the recording
%     Channels    channel count C, a whole number of at least 1 (required)
%     Format      'int16' (default), 'single' or 'double'
%     Scale       factor from stored units to values: a scalar, or C factors,
%                 one per channel, as a row or a column (a JSON array such
%                 as [1, 0.5, 2] decodes to a column) (default 1)
%     SampleRate  frames per second (default 0: unknown)
%     Frames      frames the recording should hold (default: whatever the
%                 file holds); a file of another size is refused, so a copy
%                 cut short at a frame boundary is caught too
%
%   Output INFO is a struct with fields file, channels, format, scale (a
%   scalar or a 1-by-C row), sampleRate, bytesPerSample, frames (whole
%   frames in the file) and bytes. The file is opened once to check that it
%   can be read.
%
%   Example:
%     info = recordingInfo('session.raw', 'Channels', 64, 'Format', 'int16', ...
%                          'Scale', 0.195, 'SampleRate', 30000);
%     x = recordingRead(info, 1, 1024);   % first 1024 frames, 1024-by-64
%     % or with session.json beside it:
%     %   {"channels": 64, "format": "int16", "scale": 0.195, "sampleRate": 30000}
%     info = recordingInfo('session.raw');
%
%   Errors:
%     recordingInfo:inputCount   no file given, or options not in name/value pairs
%     recordingInfo:option       unknown option name
%     recordingInfo:file         the file does not exist or cannot be opened for reading
%     recordingInfo:sidecar      the JSON sidecar cannot be read or decoded
%     recordingInfo:channels     channel count missing or not a whole number >= 1
%     recordingInfo:format       format other than int16, single or double
%     recordingInfo:scale        scale not a finite real scalar or C factors
%     recordingInfo:sampleRate   sample rate not a finite real number >= 0
%     recordingInfo:frames       Frames not a whole number >= 0
%     recordingInfo:truncated    the file's size is not a whole number of frames, or
%                                not the size that Frames asks for (the message
%                                says how many bytes were expected)
%
%   See also recordingRead, recordingStream, recordingOverview.

  if nargin < 1
    error('recordingInfo:inputCount', 'needs a file name and name/value pairs');
  end
  opt = toolboxOptions('recordingInfo', ...
                       struct('channels', [], 'format', 'int16', 'scale', 1, 'sampleRate', 0, 'frames', []), varargin);
  if ~ischar(file) || isempty(file)
    error('recordingInfo:file', 'file name must be a non-empty character row');
  end
  d = dir(file);
  if numel(d) ~= 1 || d.isdir
    error('recordingInfo:file', 'recording "%s" does not exist', file);
  end
  opt = withSidecar(opt, findSidecar(file));
  [C, fmt, scale, fs, F] = checkedOptions(opt);
  sizes = struct('int16', 2, 'single', 4, 'double', 8);
  bytesPerSample = sizes.(fmt);
  checkSize(file, d.bytes, C, fmt, bytesPerSample, F);
  fid = fopen(file, 'r');
  if fid < 0
    error('recordingInfo:file', 'recording "%s" (%d bytes) cannot be opened for reading', file, d.bytes);
  end
  fclose(fid);
  info = struct('file', file, 'channels', C, 'format', fmt, 'scale', scale, 'sampleRate', fs, ...
                'bytesPerSample', bytesPerSample, 'frames', d.bytes / (C * bytesPerSample), 'bytes', d.bytes);
end

function sidecar = findSidecar(file)
  % FILE.json, else FILE with its extension replaced: rec.raw.json, rec.json.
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

function opt = withSidecar(opt, sidecar)
  % The sidecar's fields stand in for the options not given.
  if isempty(sidecar)
    return;
  end
  try
    meta = jsondecode(fileread(sidecar));
  catch err
    error('recordingInfo:sidecar', 'cannot read the sidecar "%s": %s', sidecar, err.message);
  end
  if ~isstruct(meta)
    error('recordingInfo:sidecar', 'the sidecar "%s" holds no JSON object', sidecar);
  end
  names = {'channels', 'format', 'scale', 'sampleRate', 'frames'};
  for k = 1:numel(names)
    if isfield(meta, names{k}) && ~isfield(opt.given, names{k})
      opt.(names{k}) = meta.(names{k});
    end
  end
end

function [C, fmt, scale, fs, F] = checkedOptions(opt)
  C = opt.channels;
  if ~(isnumeric(C) && isreal(C) && isscalar(C) && isfinite(C) && C >= 1 && C == fix(C))
    error('recordingInfo:channels', 'channel count must be a whole number of at least 1');
  end
  C = double(C);
  fmt = opt.format;
  if ~(ischar(fmt) && any(strcmp(fmt, {'int16', 'single', 'double'})))
    error('recordingInfo:format', 'format must be ''int16'', ''single'' or ''double''');
  end
  scale = opt.scale;
  if ~(isnumeric(scale) && isreal(scale) && all(isfinite(scale(:))) && ...
       (isscalar(scale) || (isvector(scale) && numel(scale) == C)))
    error('recordingInfo:scale', 'scale must be a finite real scalar or %d factors (a row or a column), got %s', ...
          C, mat2str(size(scale)));
  end
  scale = double(scale(:).');
  fs = opt.sampleRate;
  if ~(isnumeric(fs) && isreal(fs) && isscalar(fs) && isfinite(fs) && fs >= 0)
    error('recordingInfo:sampleRate', 'sample rate must be a finite real number of at least 0');
  end
  fs = double(fs);
  F = opt.frames;
  if ~isempty(F) && ~(isnumeric(F) && isreal(F) && isscalar(F) && isfinite(F) && F >= 0 && F == fix(F))
    error('recordingInfo:frames', 'Frames must be a whole number of at least 0');
  end
  F = double(F);
end

function checkSize(file, bytes, C, fmt, bytesPerSample, F)
  frameBytes = C * bytesPerSample;
  if ~isempty(F) && bytes ~= F * frameBytes
    error('recordingInfo:truncated', ...
          'recording "%s" is %d bytes, expected %d bytes (%d frames of %d channels of %s)', ...
          file, bytes, F * frameBytes, F, C, fmt);
  end
  if mod(bytes, frameBytes) ~= 0
    whole = floor(bytes / frameBytes);
    error('recordingInfo:truncated', ...
          'recording "%s" is %d bytes, not a whole number of %d-byte frames (%d channels of %s): expected %d or %d bytes', ...
          file, bytes, frameBytes, C, fmt, whole * frameBytes, (whole + 1) * frameBytes);
  end
end

%!shared file, cleanup
%! file = [tempname() '.raw'];
%! fid = fopen(file, 'w'); fwrite(fid, int16(1:12), 'int16'); fclose(fid);
%! cleanup = onCleanup(@() delete(file));
%!test
%! info = recordingInfo(file, 'Channels', 3, 'Scale', 0.5);
%! assert([info.channels info.frames info.bytes info.bytesPerSample info.scale], [3 4 24 2 0.5]);
%! assert(info.format, 'int16');
%!test
%! % A per-channel scale is C factors as a row or a column.
%! for scale = {[1 0.5 2], [1; 0.5; 2]}
%!   info = recordingInfo(file, 'Channels', 3, 'Scale', scale{1});
%!   assert(info.scale, [1 0.5 2]);
%! end
%!test
%! % FILE.json, options given win over it.
%! json = [file '.json'];
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 4, "format": "int16", "sampleRate": 1000}'); fclose(fid);
%! removeJson = onCleanup(@() delete(json));
%! info = recordingInfo(file);
%! assert([info.channels info.frames info.sampleRate], [4 3 1000]);
%! info = recordingInfo(file, 'Channels', 2);
%! assert([info.channels info.frames info.sampleRate], [2 6 1000]);
%!error id=recordingInfo:truncated recordingInfo(file, 'Channels', 5)
%!error <expected 20 or 30 bytes> recordingInfo(file, 'Channels', 5)
%!error <is 24 bytes, expected 30 bytes> recordingInfo(file, 'Channels', 3, 'Frames', 5)
%!error id=recordingInfo:frames recordingInfo(file, 'Channels', 3, 'Frames', 1.5)
%!assert(recordingInfo(file, 'Channels', 3, 'Frames', 4).frames, 4)
%!error id=recordingInfo:channels recordingInfo(file)
%!error id=recordingInfo:channels recordingInfo(file, 'Channels', 2.5)
%!error id=recordingInfo:format recordingInfo(file, 'Channels', 3, 'Format', 'int32')
%!error <3 factors \(a row or a column\), got \[1 2\]> recordingInfo(file, 'Channels', 3, 'Scale', [1 2])
%!error id=recordingInfo:scale recordingInfo(file, 'Channels', 3, 'Scale', ones(3))
%!error id=recordingInfo:option recordingInfo(file, 'Chanels', 3)
%!error id=recordingInfo:inputCount recordingInfo(file, 'Channels')
%!error id=recordingInfo:file recordingInfo([file '.missing'], 'Channels', 3)
%!error id=recordingInfo:inputCount recordingInfo()

%!shared folder, raw, json, cleanup
%! % rec.json beside rec.raw: 3 channels of single, 4 frames, a scale per
%! % channel (a JSON array, which decodes to a column).
%! folder = tempname(); mkdir(folder);
%! raw = fullfile(folder, 'rec.raw'); json = fullfile(folder, 'rec.json');
%! cleanup = onCleanup(@() cellfun(@feval, {@delete, @rmdir}, {fullfile(folder, '*'), folder}));
%! fid = fopen(raw, 'w'); fwrite(fid, single(1:12), 'single'); fclose(fid);
%! fid = fopen(json, 'w');
%! fputs(fid, '{"channels": 3, "format": "single", "scale": [1, 0.5, 2], "sampleRate": 250, "frames": 4}');
%! fclose(fid);
%!test
%! info = recordingInfo(raw);
%! assert(info.format, 'single');
%! assert([info.channels info.bytesPerSample info.frames info.bytes info.sampleRate], [3 4 4 48 250]);
%! assert(info.scale, [1 0.5 2]);
%! assert(recordingRead(info, 2, 2), [4 2.5 12; 7 4 18]);
%!test
%! % Options win over the sidecar, each on its own.
%! info = recordingInfo(raw, 'Scale', 3, 'SampleRate', 0);
%! assert([info.scale info.sampleRate info.frames], [3 0 4]);
%! info = recordingInfo(raw, 'Format', 'double', 'Channels', 2, 'Frames', 3, 'Scale', 1);
%! assert([info.channels info.bytesPerSample info.frames], [2 8 3]);
%!test
%! % The sidecar's frames are checked against the file's size.
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3, "format": "single", "frames": 5}'); fclose(fid);
%! try
%!   recordingInfo(raw);
%!   error('the sidecar''s frames were not checked');
%! catch err
%!   assert(err.identifier, 'recordingInfo:truncated');
%!   assert(err.message, sprintf('recording "%s" is 48 bytes, expected 60 bytes (5 frames of 3 channels of single)', raw));
%! end
%! assert(recordingInfo(raw, 'Frames', 4).frames, 4);
%!test
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3, "scale": [1, 2]}'); fclose(fid);
%! try, recordingInfo(raw); error('no error'); catch err, assert(err.identifier, 'recordingInfo:scale'); end
%! fid = fopen(json, 'w'); fputs(fid, '{"channels": 3,'); fclose(fid);
%! try, recordingInfo(raw); error('no error'); catch err, assert(err.identifier, 'recordingInfo:sidecar'); end
