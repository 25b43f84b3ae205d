function info = recordingDescription(caller, recording, opt)
% recordingDescription  The description of the recording a function was
% given: RECORDING is a file name, described by recordingInfo with the file
% options that OPT.given names (those of fileOptions below that OPT has),
% or the struct recordingInfo returned, which takes no file options
% (CALLER:option). Errors of recordingInfo come through as they are.
  fileOptions = {'channelCount', 'format', 'scale', 'offset', 'sampleRate', 'frames', 'headerBytes', ...
                 'byteOrder', 'names', 'units'};
  fileOptions = fileOptions(isfield(opt, fileOptions));
  given = fileOptions(isfield(opt.given, fileOptions));
  if isstruct(recording)
    checkInfo(caller, recording);
    if ~isempty(given)
      error([caller ':option'], 'option %s describes a file: give it to recordingInfo, not with INFO', given{1});
    end
    info = recording;
    return;
  end
  args = [given; cellfun(@(name) opt.(name), given, 'UniformOutput', false)];
  info = recordingInfo(recording, args{:});
end
