function text = cutText(text, chars)
% cutText  TEXT, or its first CHARS-1 characters and an ellipsis (U+2026)
% when it has more than CHARS: characters, not the bytes of their UTF-8
% encoding. The mark of a name or event text cut to its room.
  [~, starts] = textCodes(text);
  if numel(starts) > chars
    if exist('OCTAVE_VERSION', 'builtin')
      ellipsis = char([226 128 166]);   % UTF-8, as Octave's strings hold it
    else
      ellipsis = char(8230);
    end
    text = [text(1:starts(chars) - 1), ellipsis];
  end
end
