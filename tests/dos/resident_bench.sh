#!/bin/sh
# resident_bench.sh DOS_DIR: how long VARKERES takes to pop up the resident
# screen and to give the screen back, at DOSBox's default speed (cycles=3000),
# on DOSBox's own adapter (an S3 VGA) and on a CGA. VARKETST
# hands the keys ACTIVATE and Esc out in turn, through VARKERES, and notes the
# BIOS's tick count each time a key is asked for: a pop-up lasts from ACTIVATE
# to the resident's read of Esc, a restore from Esc to its next read. Ticks
# are 1/18.2 s, so each figure is the mean over many pop-ups.
set -eu
dos=$1
base=$(cd "$(dirname "$0")" && pwd)/dosbox.conf
rounds=20
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$dos/VARKECFG.COM" "$dos/VARKERES.COM" "$dos/test/VARKETST.COM" "$dir/"

# Feed the keys (1), load VARKERES (2), a prompt before and after the run
# (32), the ticks (128); VARKECFG finds no VARKE.CFG and is told N.
{
  printf "\\243\\$(printf %03o $((rounds * 2 + 2)))"
  i=0
  while [ $i -lt $rounds ]; do printf '\043\000\012\001\033\000'; i=$((i + 1)); done
  printf '\376\376\000\061\156\000'
} >"$dir/VARKETST.DAT"

for machine in svga_s3 cga; do
  rm -f "$dir/TICKS.BIN"
  printf '[dosbox]\nmachine=%s\n[cpu]\ncycles=fixed 3000\n[autoexec]\nmount c "%s"\nc:\nVARKETST\nexit\n' \
    "$machine" "$dir" >"$dir/run.conf"
  (cd "$dir" && env -u DISPLAY HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 300 dosbox -conf "$base" -conf "$dir/run.conf" >"$dir/dosbox.log" 2>&1) || true
  [ -s "$dir/TICKS.BIN" ] || { echo "no TICKS.BIN from DOSBox ($machine):" >&2; cat "$dir/dosbox.log" >&2; exit 1; }
  od -An -tu4 -v "$dir/TICKS.BIN" | tr -s ' ' '\n' | grep . | awk -v rounds=$rounds -v machine=$machine '
    { t[NR - 1] = $1 }
    END {
      for (i = 0; i < rounds; ++i) { up += t[2 * i + 1] - t[2 * i]; back += t[2 * i + 2] - t[2 * i + 1] }
      tick = 1000 / 18.2065
      printf "%-8s pop-up %5.1f ms   restore %5.1f ms   (mean of %d at cycles=3000)\n", machine, up * tick / rounds, back * tick / rounds, rounds
    }'
done
