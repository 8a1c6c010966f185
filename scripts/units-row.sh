#!/usr/bin/env bash
# Copies a table of `vboard run` from stdin to stdout and puts a row of units under its header,
# each unit right-aligned under its column's name.
# Usage: vboard run ... | scripts/units-row.sh 'COLUMN=UNIT' ...
#   e.g. 'time=virtual h:m:s' H=degrees   (columns not named get no unit)
set -euo pipefail
units=$(printf '%s\n' "$@")
awk -v units="$units" '
  BEGIN {
    n = split(units, pairs, "\n")
    for (i = 1; i <= n; i++) {
      at = index(pairs[i], "=")
      if (at > 1) unit[substr(pairs[i], 1, at - 1)] = substr(pairs[i], at + 1)
    }
  }
  NR == 1 {
    print
    # Each named column ends where its name ends in the header (the columns are right-aligned).
    row = sprintf("%" length($0) "s", "")
    for (name in unit) {
      from = 1
      while ((at = index(substr($0, from), name)) > 0) {
        start = from + at - 1; stop = start + length(name)
        before = start == 1 ? " " : substr($0, start - 1, 1)
        after = stop > length($0) ? " " : substr($0, stop, 1)
        if (before == " " && after == " ") {
          text = unit[name]
          row = substr(row, 1, stop - 1 - length(text)) text substr(row, stop)
          break
        }
        from = stop
      }
    }
    sub(/ +$/, "", row)
    print row
    fflush()
    next
  }
  { print; fflush() }'
