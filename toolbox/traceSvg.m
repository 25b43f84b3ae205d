function traceSvg(file, picture)
% traceSvg  Write channel envelopes, lane lines and stroke text as an SVG picture.
%
%   traceSvg(FILE, PICTURE)
%
%   Draws the segment buffers that traceEnvelope fills (four rows per
%   channel, one column per screen column: x1, y1, x2, y2) as one polyline
%   per channel, each column's two ends in turn, the end nearer the previous
%   point first. The picture is written to a temporary file beside FILE and
%   renamed to FILE when it is complete, so FILE is never left half written.
%
%   PICTURE is a struct with the fields:
%     width, height  size of the picture in pixels
%     background     fill colour of the whole picture, e.g. '#0d1117'
%     lanes          struct with x (the lane lines' two x ends), y (one line
%                    per element), stroke (their colour); lanes.y may be empty
%     layers         struct array, one polyline group each, drawn in order:
%                      id       id of the group element
%                      class    class of every polyline
%                      buffer   segment buffer (4*K rows, one column per
%                               screen column) in picture coordinates
%                      channels channels to draw (values 1..K)
%                      columns  screen columns drawn: 1..columns
%                      centres  y where each channel's line starts (one per
%                               element of channels)
%                      stroke   one colour string for all channels, or a
%                               numel(channels)-by-3 matrix of RGB in 0..1
%                      style    further attributes, written after stroke,
%                               e.g. ' stroke-width="1.2"'
%   and, optionally,
%     glyphs         struct with segments (4-by-n: x1 y1 x2 y2, as
%                    strokeGlyphs writes them) and colours (at least 3-by-n,
%                    RGB in 0..1), drawn as lines in a group with id "labels"
%
%   Example:
%     buf = zeros(4, 100);
%     buf([1 3], :) = repmat(0.5:99.5, 2, 1);
%     traceEnvelope(buf, 1 + floor((0:999) / 10), 50 + 20 * sin((0:999)' / 50), 1, -1, 0);
%     p = struct('width', 100, 'height', 100, 'background', '#000000', ...
%                'lanes', struct('x', [0 100], 'y', [], 'stroke', '#333333'), ...
%                'layers', struct('id', 'traces', 'class', 'trace', 'buffer', buf, ...
%                                 'channels', 1, 'columns', 100, 'centres', 50, ...
%                                 'stroke', '#ffcc00', 'style', ''));
%     traceSvg('sine.svg', p);
%
%   Errors:
%     traceSvg:inputCount   not two inputs
%     traceSvg:picture      PICTURE lacks a field, or a layer's buffer is too small
%     traceSvg:output       FILE cannot be written
%
%   See also traceEnvelope, strokeGlyphs, recordingOverview.

  if nargin ~= 2
    error('traceSvg:inputCount', 'needs FILE and PICTURE');
  end
  if ~ischar(file) || isempty(file)
    error('traceSvg:output', 'FILE must be a non-empty character row');
  end
  need = {'width', 'height', 'background', 'lanes', 'layers'};
  if ~isstruct(picture) || ~isscalar(picture) || ~all(isfield(picture, need))
    error('traceSvg:picture', 'PICTURE needs the fields width, height, background, lanes and layers');
  end
  layers = picture.layers;
  layerFields = {'id', 'class', 'buffer', 'channels', 'columns', 'centres', 'stroke', 'style'};
  if ~isempty(layers) && (~isstruct(layers) || ~all(isfield(layers, layerFields)))
    error('traceSvg:picture', 'each layer needs the fields %s', strjoin(layerFields, ', '));
  end
  for k = 1:numel(layers)
    L = layers(k);
    if any(L.channels < 1) || 4 * max([L.channels(:); 0]) > size(L.buffer, 1) || L.columns > size(L.buffer, 2)
      error('traceSvg:picture', 'layer %d: its buffer (%d-by-%d) has no room for the channels and columns to draw', ...
            k, size(L.buffer, 1), size(L.buffer, 2));
    end
  end

  folder = fileparts(file);
  if ~isempty(folder) && ~exist(folder, 'dir')
    mkdir(folder);
  end
  part = [file '.part'];
  fid = fopen(part, 'w');
  if fid < 0
    error('traceSvg:output', 'cannot write %s', part);
  end
  try
    writePicture(fid, picture);
    status = fclose(fid);
    fid = -1;
    if status ~= 0
      error('traceSvg:output', 'cannot finish writing %s', part);
    end
  catch err
    % Not finished: the temporary file goes, FILE stays as it was.
    if fid >= 0
      fclose(fid);
    end
    delete(part);
    rethrow(err);
  end
  if exist('OCTAVE_VERSION', 'builtin')
    [status, msg] = rename(part, file);
    ok = status == 0;
  else
    [ok, msg] = movefile(part, file, 'f');
  end
  if ~ok
    delete(part);
    error('traceSvg:output', 'cannot rename %s to %s: %s', part, file, msg);
  end
end

function writePicture(fid, picture)
  w = picture.width; h = picture.height;
  fprintf(fid, '<svg xmlns="http://www.w3.org/2000/svg" width="%.1f" height="%.1f" viewBox="0 0 %.1f %.1f">\n', w, h, w, h);
  fprintf(fid, '<rect x="0" y="0" width="%.1f" height="%.1f" fill="%s"/>\n', w, h, picture.background);
  lanes = picture.lanes;
  fprintf(fid, '<g id="lanes" stroke="%s" stroke-width="1">\n', lanes.stroke);
  for yy = lanes.y(:)'
    fprintf(fid, '<line class="lane" x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f"/>\n', lanes.x(1), yy, lanes.x(2), yy);
  end
  fprintf(fid, '</g>\n');
  layers = picture.layers;
  for k = 1:numel(layers)
    L = layers(k);
    fprintf(fid, '<g id="%s">\n', L.id);
    for i = 1:numel(L.channels)
      c = L.channels(i);
      if ischar(L.stroke)
        stroke = L.stroke;
      else
        stroke = rgb(L.stroke(i, :));
      end
      fprintf(fid, '<polyline class="%s" data-channel="%d" fill="none" stroke="%s"%s points="%s"/>\n', ...
              L.class, c, stroke, L.style, tracePoints(L.buffer, c, L.columns, L.centres(i)));
    end
    fprintf(fid, '</g>\n');
  end
  if isfield(picture, 'glyphs') && ~isempty(picture.glyphs)
    g = picture.glyphs;
    fprintf(fid, '<g id="labels" stroke-width="1.3" stroke-linecap="round">\n');
    for k = 1:size(g.segments, 2)
      fprintf(fid, '<line class="glyph" x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s"/>\n', ...
              g.segments(:, k), rgb(g.colours(1:3, k)'));
    end
    fprintf(fid, '</g>\n');
  end
  fprintf(fid, '</svg>\n');
end

function s = rgb(c)
  b = round(min(1, max(0, c)) * 255);
  s = sprintf('rgb(%d,%d,%d)', b(1), b(2), b(3));
end

function s = tracePoints(buf, h, lastColumn, centre)
  % Points of one channel's envelope: each column's two ends, the nearer end
  % to the previous point first.
  xs = buf(4*h - 3, 1:lastColumn); lo = buf(4*h - 2, 1:lastColumn); hi = buf(4*h, 1:lastColumn);
  pts = zeros(2, 2 * lastColumn);
  prev = centre; n = 0;
  for c = 1:lastColumn
    a = lo(c); b = hi(c);
    if abs(prev - b) < abs(prev - a), t = a; a = b; b = t; end
    n = n + 1; pts(:, n) = [xs(c); a];
    if b ~= a, n = n + 1; pts(:, n) = [xs(c); b]; end
    prev = b;
  end
  s = sprintf('%.1f,%.1f ', pts(:, 1:n));
end

%!shared picture
%! picture = struct('width', 3, 'height', 10, 'background', '#000000', ...
%!                  'lanes', struct('x', [0 3], 'y', [0 10], 'stroke', '#111111'), ...
%!                  'layers', struct('id', 'traces', 'class', 'trace', 'buffer', [], 'channels', 1, ...
%!                                   'columns', 3, 'centres', 0, 'stroke', [1 0 0], 'style', ' stroke-width="1"'));
%!test
%! buf = zeros(4, 3);
%! buf([1 3], :) = repmat([0.5 1.5 2.5], 2, 1);
%! buf([2 4], :) = [1 5 3; 2 4 3];
%! file = [tempname() '.svg'];
%! removeFile = onCleanup(@() delete(file));
%! picture.layers.buffer = buf;
%! traceSvg(file, picture);
%! text = fileread(file);
%! assert(~isempty(strfind(text, 'stroke="rgb(255,0,0)" stroke-width="1" points="0.5,1.0 0.5,2.0 1.5,4.0 1.5,5.0 2.5,3.0 "')));
%! assert(numel(strfind(text, 'class="lane"')), 2);
%! assert(~exist([file '.part'], 'file'));
%!test
%! % Each column's end nearer the last point drawn comes first. Two channels
%! % of the same two columns (0..8, then 2..9), starting at 10 and at 0:
%! % from 10 the first column is drawn 8, 0, so the second goes on 2, 9;
%! % from 0 it is drawn 0, 8, so the second goes on 9, 2.
%! buf = zeros(8, 2);
%! buf([1 3 5 7], :) = repmat([0.5 1.5], 4, 1);
%! buf([2 6], :) = repmat([0 2], 2, 1);
%! buf([4 8], :) = repmat([8 9], 2, 1);
%! picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', buf, 'channels', [1 2], ...
%!                         'columns', 2, 'centres', [10 0], 'stroke', '#ffffff', 'style', '');
%! file = [tempname() '.svg'];
%! removeFile = onCleanup(@() delete(file));
%! traceSvg(file, picture);
%! points = regexp(fileread(file), 'data-channel="(\d)"[^>]* points="([^"]*)"', 'tokens');
%! assert(points, {{'1', '0.5,8.0 0.5,0.0 1.5,2.0 1.5,9.0 '}, {'2', '0.5,0.0 0.5,8.0 1.5,9.0 1.5,2.0 '}});
%!test
%! % A picture that cannot be drawn leaves neither FILE nor its temporary name.
%! file = [tempname() '.svg'];
%! picture.layers.buffer = zeros(4, 3);
%! picture.layers.stroke = {};
%! try, traceSvg(file, picture); catch, end
%! assert(~exist(file, 'file') && ~exist([file '.part'], 'file'));
%!error id=traceSvg:picture traceSvg('x.svg', struct('width', 1))
%!error id=traceSvg:inputCount traceSvg('x.svg')
