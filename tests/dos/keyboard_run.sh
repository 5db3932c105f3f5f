#!/bin/sh
# keyboard_run.sh DIR [COMMAND...]: runs DOSBox with DIR/dosbox.conf and
# DIR/run.conf (or COMMAND, which starts DOSBox) under an X server of its own
# and types DIR/strokes into its window, one line at a time, as real key
# events with exact key codes (xte):
#   key KEY              the key the program takes next, typed once it asks
#                        for it
#   chord MOD... KEY     the same with modifiers held until the program has
#                        taken the key and asks for the next (or has ended),
#                        so that the shift state it reads is the key's
#   toggle KEY           a lock key, which the program takes no key from
#   press MOD... KEY     typed at once, then a pause
#   type TEXT            the text, then a pause
#   wait SECONDS         a pause (for the shell to come up)
#   shot FILE            a screenshot
#   await                until the program asks for its next key, typing
#                        nothing (a key from "key" then goes in at once)
# VARKECFG's asks for keys are counted in the length of DIR/ASKED.BIN (by
# VARKETST.COM when it hands out no keys itself). No step but press, type and
# wait waits a fixed time: each polls for what it needs (the X display, the window,
# the program's asks), under a time limit. The last three are for what counts
# no asks: the reads of the DOS prompt (a file written from inside them would
# call DOS within DOS) and a VARKECFG run without VARKETST (the launcher's).
# There the pause is all that lets the reader take one stroke before the next
# comes.
set -uf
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

# Until the program has asked for its Nth key, or DOSBox has ended.
await_ask() {
  for _ in $(seq 400); do
    [ "$(stat -c %s "$dir/ASKED.BIN" 2>/dev/null || echo 0)" -ge "$1" ] && return 0
    kill -0 "$dosbox" 2>/dev/null || return 0
    sleep 0.05
  done
  echo "the program did not ask for key $1" >&2
  exit 1
}

# The last argument typed with the ones before it held down; they stay down
# until release_modifiers.
press_with_modifiers() {
  modifiers=""
  while [ $# -gt 1 ]; do
    timeout 10 xte "keydown $1"
    modifiers="$1 $modifiers"
    shift
  done
  timeout 10 xte "key $1"
}
release_modifiers() {
  for modifier in $modifiers; do timeout 10 xte "keyup $modifier"; done
}

taken=0
while IFS= read -r line; do
  set -- $line
  what=$1
  shift
  case $what in
    key)
      taken=$((taken + 1))
      await_ask $taken
      timeout 10 xte "key $1"
      ;;
    chord)
      taken=$((taken + 1))
      await_ask $taken
      press_with_modifiers "$@"
      await_ask $((taken + 1))
      release_modifiers
      ;;
    toggle) timeout 10 xte "key $1" ;;
    press)
      press_with_modifiers "$@"
      sleep 0.5
      release_modifiers
      ;;
    type)
      timeout 10 xte "str $*"
      sleep 0.5
      ;;
    wait) sleep "$1" ;;
    shot) timeout 10 import -window "$window" "$1" ;;
    await) await_ask $((taken + 1)) ;;
    *) echo "keyboard_run.sh: unknown stroke \"$line\"" >&2; exit 1 ;;
  esac
done <"$dir/strokes"
wait $dosbox
status=$?
dosbox=
exit $status
