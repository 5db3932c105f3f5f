#!/bin/sh
# bench.sh DOS_DIR [VARKECFG.COM ...]: how long VARKECFG.COM takes to paint
# in DOSBox (machine=svga_s3, headless), at 3000 and at 8000 cycles, by the
# BIOS tick count that VARKETST.COM notes at each request for a key. The
# keys: y (create VARKE.CFG), nine times Right (one round of Color Setup's
# attributes), Esc and n. "paint" runs from the answer y to the first
# request in Color Setup: the preview, the menu and the first attribute's
# label. Without .COM files it times DOS_DIR/VARKECFG.COM. Then the limit
# that the retrace pulse sets: the cells that the shortest loops store in
# one pulse (DOS_DIR/test/PULSE.COM).
set -eu
dos_dir=$1
shift
[ $# -gt 0 ] || set -- "$dos_dir/VARKECFG.COM"
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../../tools/need-packages.sh" needed "make dos-bench" dosbox
runs=${DOS_BENCH_RUNS:-3}
rights=9
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# VARKETST.DAT: feed the keys (1) and note the ticks (128); scan, character
# and shift state of each key.
{
  printf '\201\014'
  printf '\025y\000'
  i=0
  while [ $i -lt $rights ]; do printf '\115\000\000'; i=$((i + 1)); done
  printf '\001\033\000'
  printf '\061n\000'
} >"$scratch/VARKETST.DAT"

# Runs a DOS command line in a fresh directory that holds the given files,
# headless: dosbox CYCLES COMMAND FILE...
dosbox_run() {
  cycles=$1 command=$2
  shift 2
  dir=$scratch/run
  rm -rf "$dir"
  mkdir "$dir"
  cp "$@" "$dir/"
  printf '[cpu]\ncycles=fixed %s\n[dosbox]\nmachine=svga_s3\n[autoexec]\nmount c "%s"\nc:\n%s\nexit\n' \
    "$cycles" "$dir" "$command" >"$dir/run.conf"
  (cd "$dir" && env -u DISPLAY HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 120 dosbox -conf "$here/dosbox.conf" -conf "$dir/run.conf" >dosbox.log 2>&1) || true
}

# The times of one run, one tick count a line.
run_once() { # com cycles
  cp "$1" "$scratch/VARKECFG.COM"
  dosbox_run "$2" VARKETST "$scratch/VARKECFG.COM" "$dos_dir/test/VARKETST.COM" "$scratch/VARKETST.DAT"
  [ -s "$dir/TICKS.BIN" ] || { echo "no ticks from DOSBox:" >&2; cat "$dir/dosbox.log" >&2; exit 1; }
  od -An -v -tu4 "$dir/TICKS.BIN" | tr -s ' ' '\n' | sed '/^$/d'
}

printf '%-28s %7s %10s %14s\n' program cycles "paint ms" "per Right ms"
for com in "$@"; do
  for cycles in 3000 8000; do
    n=0
    while [ $n -lt "$runs" ]; do
      run_once "$com" "$cycles" | tr '\n' ' '
      echo
      n=$((n + 1))
    done | awk -v rights=$rights -v com="$com" -v cycles="$cycles" '
      # t[1] the answer y asked for, t[2] Color Setup ready, then one
      # request after each Right. A tick is 65536 / 1193182 s.
      function span(a, b) { return (b - a) * 65536000 / 1193182 }
      NF >= rights + 2 {
        paint = span($1, $2); right = span($2, $(2 + rights)) / rights
        ps = ps sep sprintf("%.0f", paint); rs = rs sep sprintf("%.0f", right); sep = " "
        pt += paint; rt += right; runs++
      }
      END {
        if (runs == 0) { print "no complete run" > "/dev/stderr"; exit 1 }
        printf "%-28s %7d %10.0f %14.0f   (runs: %s; %s)\n", com, cycles, pt / runs, rt / runs, ps, rs
      }'
  done
done

echo
echo "cells stored in one retrace pulse (median of five), shortest loops:"
printf '%7s %22s %22s\n' cycles "one read per cell" "two reads per cell"
for cycles in 3000 8000; do
  dosbox_run "$cycles" "PULSE >PULSE.TXT" "$dos_dir/test/PULSE.COM"
  # "ONE n TWO m"
  read -r _ one _ two _ <"$dir/PULSE.TXT" || { echo "no count from PULSE.COM" >&2; exit 1; }
  printf '%7d %22d %22d\n' "$cycles" "$one" "$two"
done
