#!/usr/bin/env bash
# Writes the parts of README.md and docs/*.md that are made from the
# repository, so none of them is ever typed by hand:
#   <!-- plugins -->  ...  <!-- /plugins -->
#       the plug-in table: every plug-in of cmake/plugins.txt, in its order,
#       with the first line of its help text (<name>/<name>.m, after the name)
#   <!-- results: SECTION -->  ...  <!-- /results -->
#       the first Markdown table of bench/RESULTS.md section SECTION, with the
#       lines just before it that say how it was measured, so the documents
#       always show the latest bench run and never a figure copied by hand
# Run by tools/run-bench.sh after it writes RESULTS.md; safe to run by hand.
# tests/octave/testReadme.m checks that the README's plug-in table is the
# one this script writes.
#
#   tools/readme-tables.sh           rewrites the files in place
#   tools/readme-tables.sh --check   changes nothing; exits 1 and names the
#                                    files that differ from what it would write
set -u
source "$(dirname "$0")/lib.sh"
check=0
[ "${1:-}" = --check ] && check=1
results=bench/RESULTS.md
[ -f "$results" ] || results=/dev/null

# The plug-in table's rows, one line each.
pluginRows=$(mktemp)
trap 'rm -f "$pluginRows"' EXIT
{
  echo "| plug-in | what it does |"
  echo "|---|---|"
  for name in "${PLUGIN_NAMES[@]}"; do
    help=$name/$name.m
    [ -f "$help" ] || { echo "readme-tables: $help (the help text of $name) is missing" >&2; exit 1; }
    line=$(head -1 "$help" | sed "s/^%[[:space:]]*$name[[:space:]]*//")
    echo "| \`$name\` | $line |"
  done
} >"$pluginRows" || exit 1

status=0
for file in README.md docs/*.md; do
  [ -f "$file" ] || continue
  out=$(mktemp)
  if ! awk -v results="$results" -v rows="$pluginRows" -v file="$file" '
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
      if (text == "") { print "readme-tables: " file ": no table in section " section > "/dev/stderr"; failed = 1 }
      printf "Latest run of the bench (bench/RESULTS.md, section \"%s\"):\n\n%s", section, text
      skipping = 1
      next
    }
    /^<!-- plugins -->$/ {
      print
      while ((getline line < rows) > 0) print line
      close(rows)
      skipping = 1
      next
    }
    /^<!-- \/(results|plugins) -->$/ { skipping = 0 }
    !skipping { print }
    END { exit failed }
  ' "$file" >"$out"; then
    rm -f "$out"
    exit 1
  fi
  if cmp -s "$out" "$file"; then
    rm -f "$out"
  elif [ $check = 1 ]; then
    echo "readme-tables: $file differs from what tools/readme-tables.sh writes"
    rm -f "$out"
    status=1
  else
    cat "$out" >"$file"
    rm -f "$out"
  fi
done
exit $status
