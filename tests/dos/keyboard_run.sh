#!/bin/sh
# keyboard_run.sh DIR [COMMAND...]: runs DOSBox with DIR/dosbox.conf and
# DIR/run.conf (or COMMAND, which starts DOSBox) under an X server of its own
# and types DIR/strokes into its window, one line at a time: "wait
# SECONDS", "shot FILE" (a screenshot), or arguments to xte (real key events
# with exact key codes). Every step has a time limit.
set -u
dir=$1
shift
[ $# -gt 0 ] || set -- dosbox -conf "$dir/dosbox.conf" -conf "$dir/run.conf"
rm -f "$dir/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 800x600x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
dosbox=
trap 'exit 1' TERM INT
trap 'test -n "$dosbox" && kill $dosbox 2>/dev/null; kill $xvfb 2>/dev/null' EXIT
for _ in $(seq 50); do
  [ -s "$dir/display" ] && break
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$dir/display")"
# The lock keys start off.
for lock in Caps Num Scroll; do
  if xset q | grep -q "$lock Lock: *on"; then xte "key ${lock}_Lock"; fi
done
HOME=$dir SDL_AUDIODRIVER=dummy timeout -k 5 60 "$@" >"$dir/dosbox.log" 2>&1 &
dosbox=$!
window=$(timeout 20 xdotool search --sync --name '^DOSBox' | head -n 1)
[ -n "$window" ] || { echo "no DOSBox window" >&2; exit 1; }
timeout 10 xdotool windowfocus --sync "$window"
sleep 2
while IFS= read -r line; do
  case $line in
    "wait "*) sleep "${line#wait }" ;;
    "shot "*) timeout 10 import -window "$window" "${line#shot }" ;;
    *) eval "timeout 10 xte $line"; sleep 0.3 ;;
  esac
done <"$dir/strokes"
wait $dosbox
status=$?
dosbox=
exit $status
