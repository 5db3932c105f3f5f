#!/bin/sh
# resident_bench.sh DOS_DIR: how long VARKERES takes to pop up the resident
# screen and to give the screen back, at DOSBox's default speed (cycles=3000),
# on DOSBox's own adapter (an S3 VGA) and on a CGA, where every cell waits for
# the retrace. VARKETST hands the keys ACTIVATE and Esc out in turn, through
# VARKERES, and notes the moment each key is asked for by the BIOS's tick
# count and timer channel 0 (run in mode 2, counting 1193182 Hz): a pop-up
# lasts from ACTIVATE to the resident's read of Esc, a restore from Esc to
# its next read. Each figure is given as min / median / max over the rounds
# (RESIDENT_BENCH_ROUNDS, default 64 on the VGA and 16 on the CGA).
set -eu
dos=$1
here=$(cd "$(dirname "$0")" && pwd)
base=$here/dosbox.conf
sh "$here/../../tools/need-packages.sh" needed "make dos-resident-bench" dosbox
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$dos/VARKECFG.COM" "$dos/VARKERES.COM" "$dos/test/VARKETST.COM" "$dir/"

# Feed the keys (1), load VARKERES (2), a prompt before and after the run
# (32), the ticks and channel 0 (128); VARKECFG finds no VARKE.CFG and is
# told N. At most 124 rounds: VARKETST takes 250 keys.
scenario() { # rounds
  printf "\\243\\$(printf %03o $(($1 * 2 + 2)))"
  i=0
  while [ $i -lt "$1" ]; do printf '\043\000\012\001\033\000'; i=$((i + 1)); done
  printf '\376\376\000\061\156\000'
}

printf '%-8s %6s %28s %28s\n' machine rounds "pop-up ms (min/median/max)" "restore ms (min/median/max)"
for machine in svga_s3 cga; do
  if [ $machine = cga ]; then default=16; else default=64; fi
  rounds=${RESIDENT_BENCH_ROUNDS:-$default}
  scenario "$rounds" >"$dir/VARKETST.DAT"
  rm -f "$dir/TICKS.BIN" "$dir/PIT.BIN"
  printf '[dosbox]\nmachine=%s\n[cpu]\ncycles=fixed 3000\n[autoexec]\nmount c "%s"\nc:\nVARKETST\nexit\n' \
    "$machine" "$dir" >"$dir/run.conf"
  (cd "$dir" && env -u DISPLAY HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout -k 5 900 dosbox -conf "$base" -conf "$dir/run.conf" >"$dir/dosbox.log" 2>&1) || true
  [ -s "$dir/PIT.BIN" ] || { echo "no PIT.BIN from DOSBox ($machine):" >&2; cat "$dir/dosbox.log" >&2; exit 1; }
  # One line a key: its tick count, then channel 0's count and whether its
  # interrupt was pending, not yet in the tick count.
  od -An -tu4 -v "$dir/TICKS.BIN" | tr -s ' ' '\n' | grep . >"$dir/ticks"
  od -An -tu1 -v "$dir/PIT.BIN" | tr -s ' ' '\n' | grep . | paste - - - - | awk '{ print $1 + 256 * $2, $3 }' >"$dir/pit"
  paste -d ' ' "$dir/ticks" "$dir/pit" | awk -v rounds="$rounds" -v machine=$machine '
    {
      elapsed = (65536 - $2) % 65536
      if ($3 && elapsed < 32768) elapsed += 65536  # counted down past 0 since the last tick counted
      t[NR - 1] = $1 * 65536 + elapsed
    }
    # min / median / max of d[0] to d[n - 1], in ms; sorts d
    function spread(d, n,   i, j, x, median) {
      for (i = 1; i < n; ++i) { x = d[i]; for (j = i - 1; j >= 0 && d[j] > x; --j) d[j + 1] = d[j]; d[j + 1] = x }
      median = n % 2 ? d[int(n / 2)] : (d[n / 2 - 1] + d[n / 2]) / 2
      return sprintf("%.1f / %.1f / %.1f", d[0] * ms, median * ms, d[n - 1] * ms)
    }
    END {
      ms = 1000 / 1193182
      if (NR < 2 * rounds + 1) { print machine ": only " NR " keys noted" > "/dev/stderr"; exit 1 }
      for (i = 0; i < rounds; ++i) { up[i] = t[2 * i + 1] - t[2 * i]; back[i] = t[2 * i + 2] - t[2 * i + 1] }
      printf "%-8s %6d %28s %28s\n", machine, rounds, spread(up, rounds), spread(back, rounds)
    }'
done
echo "(at cycles=3000)"
