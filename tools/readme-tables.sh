#!/usr/bin/env bash
# Copies tables of bench/RESULTS.md into README.md, so the README always
# shows the latest bench run and never a figure copied by hand. Each table is
# the first Markdown table (with the lines just before it that say how it was
# measured) of a RESULTS.md section; in the README it sits between
#   <!-- results: SECTION -->  and  <!-- /results -->
# Run by tools/run-bench.sh after it writes RESULTS.md; safe to run by hand.
set -u
source "$(dirname "$0")/lib.sh"
results=bench/RESULTS.md
readme=README.md
[ -f "$results" ] || { echo "readme-tables: no $results" >&2; exit 1; }
out=$(mktemp)
awk -v results="$results" '
  # The table of RESULTS.md section SECTION, with the measuring lines of that
  # section (those after its heading that start with "Toolkit:" or a run count).
  function table(section,    line, inSection, inTable, text) {
    text = ""
    while ((getline line < results) > 0) {
      if (line ~ /^## /) { if (inTable) break; inSection = (substr(line, 4) == section); continue }
      if (!inSection) continue
      if (line ~ /^\|/) { if (!inTable && text != "") text = text "\n"; inTable = 1; text = text line "\n"; continue }
      if (inTable) break
      if (line ~ /^(Toolkit|[0-9]+ blocks)/) text = text line "\n"
    }
    close(results)
    return text
  }
  /^<!-- results: .* -->$/ {
    print
    section = $0; sub(/^<!-- results: /, "", section); sub(/ -->$/, "", section)
    text = table(section)
    if (text == "") { print "readme-tables: no table in section " section > "/dev/stderr"; failed = 1 }
    printf "Latest run of the bench (bench/RESULTS.md, section \"%s\"):\n\n%s", section, text
    skipping = 1
    next
  }
  /^<!-- \/results -->$/ { skipping = 0 }
  !skipping { print }
  END { exit failed }
' "$readme" >"$out" || { rm -f "$out"; exit 1; }
mv "$out" "$readme"
