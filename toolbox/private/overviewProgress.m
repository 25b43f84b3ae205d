function meter = overviewProgress(action, meter, done)
% overviewProgress  One progress line in the command window, rewritten in place.
%
%   M = overviewProgress('start', TOTAL, ON)   a meter for TOTAL samples x channels
%   M = overviewProgress('update', M, DONE)    DONE of them so far
%   overviewProgress('stop', M)                ends the line, if one was shown
%
%   Nothing is shown in the first 2 s (a short run stays quiet), nor when
%   ON is false; after that the line (fraction done, samples x channels per
%   second, time left) is rewritten with a carriage return at most 4 times
%   a second. 'stop' works from the meter as 'start' made it (onCleanup
%   holds that copy), so it ends the line also when the run is interrupted.
  switch action
    case 'start'
      meter = struct('total', meter, 'on', logical(done), 'started', tic, 'shown', -Inf);
    case 'update'
      if ~meter.on
        return;
      end
      elapsed = toc(meter.started);
      if elapsed < 2 || elapsed - meter.shown < 0.25
        return;
      end
      rate = done / elapsed;
      left = (meter.total - done) / max(rate, eps);
      fprintf('\r  overview %5.1f%%  %9.1f M samples x channels/s  %5.0f s left ', ...
              100 * done / meter.total, rate / 1e6, left);
      if exist('OCTAVE_VERSION', 'builtin'), fflush(stdout); end
      meter.shown = elapsed;
    case 'stop'
      if meter.on && toc(meter.started) >= 2
        fprintf('\n');
      end
  end
end
