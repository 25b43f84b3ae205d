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
%   and, optionally, these, each a struct array of groups drawn in the order
%   listed (a field may be missing or empty):
%     rects          filled rectangles, drawn after the background:
%                      id, class, rects (4-by-n: x y width height),
%                      fill (colour), style (further attributes of the group)
%     marks          straight lines, drawn after the lane lines and before
%                    the traces: id, class, lines (4-by-n: x1 y1 x2 y2),
%                    stroke (colour), style
%     texts          text, drawn after the traces: id, class, x and y (1-by-n,
%                    the anchor point on the baseline), text (1-by-n cell of
%                    char rows, UTF-8), anchor ('start', 'middle' or 'end'),
%                    size (font size in pixels), fill (colour), style
%     glyphs         struct with segments (4-by-n: x1 y1 x2 y2, as
%                    strokeGlyphs writes them) and colours (at least 3-by-n,
%                    RGB in 0..1), drawn last as lines in a group with id "labels"
%
%   A polyline skips the columns whose minimum or maximum is not finite
%   (columns no sample reached). Text is written as SVG text elements: a
%   character above 255 (MATLAB's own text) is encoded as UTF-8, a byte that
%   starts no valid UTF-8 sequence becomes '?', control characters are
%   dropped, and & < > " are escaped.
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
%     traceSvg:picture      PICTURE lacks a field, a layer's buffer is too small,
%                           or a group of rects, marks or texts lacks a field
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
  groups = struct('rects', {{'id', 'class', 'rects', 'fill', 'style'}}, ...
                  'marks', {{'id', 'class', 'lines', 'stroke', 'style'}}, ...
                  'texts', {{'id', 'class', 'x', 'y', 'text', 'anchor', 'size', 'fill', 'style'}});
  for kind = fieldnames(groups)'
    if isfield(picture, kind{1}) && ~isempty(picture.(kind{1})) && ...
       ~(isstruct(picture.(kind{1})) && all(isfield(picture.(kind{1}), groups.(kind{1}))))
      error('traceSvg:picture', 'each group of %s needs the fields %s', kind{1}, strjoin(groups.(kind{1}), ', '));
    end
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
  if exist('OCTAVE_VERSION', 'builtin')
    fid = fopen(part, 'w');
  else
    % Text reaches fprintf as UTF-8 bytes (xmlText): MATLAB must write each
    % character below 256 as that one byte.
    fid = fopen(part, 'w', 'n', 'ISO-8859-1');
  end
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
  for G = optionalGroups(picture, 'rects')
    fprintf(fid, '<g id="%s" fill="%s"%s>\n', G.id, G.fill, G.style);
    if ~isempty(G.rects)
      fprintf(fid, ['<rect class="' G.class '" x="%.1f" y="%.1f" width="%.1f" height="%.1f"/>\n'], G.rects);
    end
    fprintf(fid, '</g>\n');
  end
  lanes = picture.lanes;
  fprintf(fid, '<g id="lanes" stroke="%s" stroke-width="1">\n', lanes.stroke);
  for yy = lanes.y(:)'
    fprintf(fid, '<line class="lane" x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f"/>\n', lanes.x(1), yy, lanes.x(2), yy);
  end
  fprintf(fid, '</g>\n');
  for G = optionalGroups(picture, 'marks')
    fprintf(fid, '<g id="%s" stroke="%s"%s>\n', G.id, G.stroke, G.style);
    if ~isempty(G.lines)
      fprintf(fid, ['<line class="' G.class '" x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f"/>\n'], G.lines);
    end
    fprintf(fid, '</g>\n');
  end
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
  for G = optionalGroups(picture, 'texts')
    fprintf(fid, '<g id="%s" font-family="DejaVu Sans, Verdana, Arial, sans-serif" font-size="%g" fill="%s" text-anchor="%s"%s>\n', ...
            G.id, G.size, G.fill, G.anchor, G.style);
    for i = 1:numel(G.text)
      fprintf(fid, '<text class="%s" x="%.1f" y="%.1f">%s</text>\n', G.class, G.x(i), G.y(i), xmlText(G.text{i}));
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

function groups = optionalGroups(picture, kind)
  % The groups of one kind as a row to loop over (none when the field is
  % missing or empty).
  groups = struct([]);
  if isfield(picture, kind) && ~isempty(picture.(kind))
    groups = reshape(picture.(kind), 1, []);
  end
end

function s = xmlText(s)
  % Text as the content of an SVG text element: UTF-8 bytes (a character
  % above 255, as MATLAB holds text, is encoded first), each byte that does
  % not start a valid UTF-8 sequence replaced by '?' (an SVG reader refuses
  % the whole file otherwise), control characters dropped, & < > " escaped.
  if any(double(s) > 255)
    s = char(unicode2native(s, 'UTF-8'));
  end
  b = double(s(:)');
  keep = true(size(b));
  k = 1;
  n = numel(b);
  while k <= n
    c = b(k);
    if c < 128
      keep(k) = c >= 32 && c ~= 127;
      k = k + 1;
      continue;
    end
    % Sequence length and the range of its second byte (no overlong forms,
    % no surrogates, nothing above U+10FFFF).
    len = 0; second = [128 191];
    if c >= 194 && c <= 223, len = 2;
    elseif c == 224, len = 3; second = [160 191];
    elseif c == 237, len = 3; second = [128 159];
    elseif c >= 225 && c <= 239, len = 3;
    elseif c == 240, len = 4; second = [144 191];
    elseif c >= 241 && c <= 243, len = 4;
    elseif c == 244, len = 4; second = [128 143];
    end
    if len > 0 && k + len - 1 <= n && b(k + 1) >= second(1) && b(k + 1) <= second(2) && ...
       all(b(k + 2:k + len - 1) >= 128 & b(k + 2:k + len - 1) <= 191)
      k = k + len;
    else
      b(k) = double('?');
      k = k + 1;
    end
  end
  s = char(b(keep));
  s = strrep(s, '&', '&amp;');
  s = strrep(s, '<', '&lt;');
  s = strrep(s, '>', '&gt;');
  s = strrep(s, '"', '&quot;');
end

function s = rgb(c)
  b = round(min(1, max(0, c)) * 255);
  s = sprintf('rgb(%d,%d,%d)', b(1), b(2), b(3));
end

function s = tracePoints(buf, h, lastColumn, centre)
  % Points of one channel's envelope: each column's two ends, the nearer end
  % to the previous point first; columns without a finite minimum and
  % maximum are left out.
  xs = buf(4*h - 3, 1:lastColumn); lo = buf(4*h - 2, 1:lastColumn); hi = buf(4*h, 1:lastColumn);
  pts = zeros(2, 2 * lastColumn);
  prev = centre; n = 0;
  for c = 1:lastColumn
    a = lo(c); b = hi(c);
    if ~(isfinite(a) && isfinite(b))
      continue;                     % no sample fell in this column
    end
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
%!test
%! % Glyph lines: one per segment, its coordinates x1 y1 x2 y2 from the
%! % segment's rows in that order and its own colour, in the segments' order.
%! file = [tempname() '.svg'];
%! removeFile = onCleanup(@() delete(file));
%! picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', zeros(4, 3), 'channels', 1, ...
%!                         'columns', 3, 'centres', 0, 'stroke', [1 0 0], 'style', '');
%! picture.glyphs = struct('segments', [1 2 3 4; 5.5 6 7 8]', 'colours', [1 0 0.5 1; 0 1 0 1]');
%! traceSvg(file, picture);
%! lines = regexp(fileread(file), '<line class="glyph"[^>]*/>', 'match');
%! assert(lines, {'<line class="glyph" x1="1.0" y1="2.0" x2="3.0" y2="4.0" stroke="rgb(255,0,128)"/>', ...
%!                '<line class="glyph" x1="5.5" y1="6.0" x2="7.0" y2="8.0" stroke="rgb(0,255,0)"/>'});
%!test
%! % Rects, lane lines, marks, traces, texts, glyphs: drawn in that order,
%! % each group with its attributes and every element with its class.
%! file = [tempname() '.svg'];
%! removeFile = onCleanup(@() delete(file));
%! picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', zeros(4, 3), 'channels', 1, ...
%!                         'columns', 3, 'centres', 0, 'stroke', [1 0 0], 'style', '');
%! picture.rects = struct('id', 'spans', 'class', 'span', 'rects', [1; 2; 3; 4], 'fill', '#123456', 'style', ' fill-opacity="0.5"');
%! picture.marks = struct('id', {'ticks', 'none'}, 'class', {'tick', 'none'}, 'lines', {[1 5; 2 6; 3 7; 4 8], zeros(4, 0)}, ...
%!                        'stroke', {'#abcdef', '#000000'}, 'style', {' stroke-dasharray="4,3"', ''});
%! picture.texts = struct('id', 'names', 'class', 'name', 'x', [8 9], 'y', [10 11], 'text', {{'Fp1', 'O2'}}, ...
%!                        'anchor', 'end', 'size', 11, 'fill', '#ffffff', 'style', '');
%! picture.glyphs = struct('segments', [1; 2; 3; 4], 'colours', [1; 1; 1]);
%! traceSvg(file, picture);
%! text = fileread(file);
%! want = {'<g id="spans" fill="#123456" fill-opacity="0.5">', '<rect class="span" x="1.0" y="2.0" width="3.0" height="4.0"/>', ...
%!         '<g id="lanes"', '<g id="ticks" stroke="#abcdef" stroke-dasharray="4,3">', ...
%!         '<line class="tick" x1="1.0" y1="2.0" x2="3.0" y2="4.0"/>', '<line class="tick" x1="5.0" y1="6.0" x2="7.0" y2="8.0"/>', ...
%!         '<g id="none" stroke="#000000">', '<g id="traces">', ...
%!         '<g id="names" font-family="DejaVu Sans, Verdana, Arial, sans-serif" font-size="11" fill="#ffffff" text-anchor="end">', ...
%!         '<text class="name" x="8.0" y="10.0">Fp1</text>', '<text class="name" x="9.0" y="11.0">O2</text>', '<g id="labels"'};
%! at = cellfun(@(w) min([strfind(text, w), Inf]), want);
%! assert(all(isfinite(at)) && all(diff(at) > 0), 'found at %s', mat2str(at));
%! assert(isempty(strfind(text, 'class="none"')));
%!test
%! % Text as SVG text: & < > " escaped, UTF-8 kept (mu, a 3-byte and a
%! % 4-byte character), control characters dropped, each byte that starts
%! % no valid sequence (a Latin-1 byte, a lone continuation byte, a cut
%! % sequence, an overlong form, a surrogate) replaced by '?'.
%! file = [tempname() '.svg'];
%! removeFile = onCleanup(@() delete(file));
%! picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', zeros(4, 3), 'channels', 1, ...
%!                         'columns', 3, 'centres', 0, 'stroke', [1 0 0], 'style', '');
%! picture = rmfield(picture, {'rects', 'marks', 'glyphs'});
%! given = {'a&b <"c">', char([194 181 86]), char([226 130 172 240 159 152 128]), ['x' char([9 0 10]) 'y'], ...
%!          char([70 252 114]), char([128 65]), char([226 130]), char([192 175 224 128 128]), char([237 160 128])};
%! wanted = {'a&amp;b &lt;&quot;c&quot;&gt;', char([194 181 86]), char([226 130 172 240 159 152 128]), 'xy', ...
%!           'F?r', '?A', '??', '?????', '???'};
%! picture.texts = struct('id', 't', 'class', 't', 'x', 1:9, 'y', 1:9, 'text', {given}, ...
%!                        'anchor', 'start', 'size', 10, 'fill', '#ffffff', 'style', '');
%! traceSvg(file, picture);
%! fid = fopen(file, 'r'); bytes = fread(fid, Inf, 'uint8=>char')'; fclose(fid);
%! got = regexp(bytes, '<text class="t" x="[^"]*" y="[^"]*">([^<]*)</text>', 'tokens');
%! assert(cellfun(@(g) g{1}, got, 'UniformOutput', false), wanted);
%!test
%! % Columns without a finite minimum and maximum are left out: here the
%! % second (no sample) and the third (past the last sample).
%! file = [tempname() '.svg'];
%! removeFile = onCleanup(@() delete(file));
%! buf = [0.5 1.5 2.5; 1 NaN NaN; 0.5 1.5 2.5; 2 NaN NaN];
%! picture.layers = struct('id', 'traces', 'class', 'trace', 'buffer', zeros(4, 3), 'channels', 1, ...
%!                         'columns', 3, 'centres', 0, 'stroke', [1 0 0], 'style', '');
%! picture.layers.buffer = buf;
%! traceSvg(file, picture);
%! points = regexp(fileread(file), 'points="([^"]*)"', 'tokens', 'once');
%! assert(points{1}, '0.5,1.0 0.5,2.0 ');
%!error id=traceSvg:picture traceSvg('x.svg', setfield(picture, 'texts', struct('id', 'a')))
%!error id=traceSvg:picture traceSvg('x.svg', struct('width', 1))
%!error id=traceSvg:inputCount traceSvg('x.svg')
