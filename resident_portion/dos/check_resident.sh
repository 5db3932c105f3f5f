#!/bin/sh
# check_resident.sh ELF: every reference from the resident part of
# VARKERES.COM (the section .resident, linked with --emit-relocs) must lead
# into that part, since the rest is gone once the program stays resident.
set -eu
elf=$1
start=$(nm "$elf" | awk '$3 == "resident_start" { print $1 }')
end=$(nm "$elf" | awk '$3 == "resident_end" { print $1 }')
[ -n "$start" ] && [ -n "$end" ] || { echo "$elf: no resident_start or resident_end" >&2; exit 1; }
nm "$elf" >"$elf.symbols"
objdump -r -j .resident "$elf" | awk -v start="$start" -v end="$end" -v symbols="$elf.symbols" '
  BEGIN {
    while ((getline line < symbols) > 0) {
      split(line, f, " ")
      if (f[3] != "") address[f[3]] = f[1]
    }
    # nm gives eight hex digits: compared as text
    start = "x" start; end = "x" end
  }
  /^[0-9a-f]+ +R_386_/ {
    target = $3
    sub(/[+-]0x[0-9a-f]+$/, "", target)
    if (target == ".resident") next
    if (!(target in address)) { print "refers to " target " at " $1; bad = 1; next }
    at = "x" address[target]
    if (at < start || at >= end) { print "refers to " target " (" address[target] ") at " $1; bad = 1 }
  }
  END { exit bad }
' || { echo "$elf: the resident part refers to code or data that does not stay resident" >&2; exit 1; }
rm -f "$elf.symbols"
