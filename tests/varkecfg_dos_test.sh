#!/bin/sh
# varkecfg_dos_test.sh SOURCE_DIR BUILD_DIR: the launcher varkecfg-dos. With a
# stand-in dosbox on PATH: the configuration it gets (the directory as C:,
# the programs on the path, the machine, the key map, the prompt kept), its
# answers to wrong arguments, and the installed launcher finding its files.
# Then, when DOSBox and the X tools are there, one real run under Xvfb: keys
# typed into VARKECFG and at the DOS prompt, EXIT closing DOSBox.
set -u
source_dir=$1
build=$(cd "$2" && pwd)
launcher=$build/varkecfg-dos
. "$source_dir/tests/check_lib.sh"
[ -x "$launcher" ] || { echo "FAIL: $launcher is not built (make dos)"; exit 1; }

# The stand-in keeps its arguments and the configuration it was given.
fake=$scratch/fake
mkdir -p "$fake"
cat >"$fake/dosbox" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"$FAKE_OUT/args"
[ "$1" = -conf ] && cp "$2" "$FAKE_OUT/conf"
exit 7
EOF
chmod +x "$fake/dosbox"
export FAKE_OUT="$scratch/out"

# launch WORKING_DIRECTORY LAUNCHER [ARGUMENT...]: status in $status, messages in $scratch/err.
launch() {
  rm -rf "$FAKE_OUT" && mkdir -p "$FAKE_OUT"
  cwd=$1
  shift
  (cd "$cwd" && PATH="$fake:$PATH" "$@" >"$scratch/err" 2>&1)
  status=$?
}

# The configuration given for C: = $1 with the files of $2 (the DOS directory) and $3 (the key map).
expect_config() {
  conf=$FAKE_OUT/conf
  [ $status -eq 7 ] || fail "$4: status $status, not the stand-in's 7: $(cat "$scratch/err")"
  [ -f "$conf" ] || { fail "$4: dosbox got no -conf file: $(cat "$FAKE_OUT/args" 2>/dev/null)"; return; }
  [ "$(wc -l <"$FAKE_OUT/args")" -eq 2 ] || fail "$4: dosbox got more than -conf FILE: $(cat "$FAKE_OUT/args")"
  [ ! -e "$(sed -n 2p "$FAKE_OUT/args")" ] || fail "$4: the configuration file stayed behind"
  value() { sed -n "s/^$1=//p" "$conf"; }
  [ "$(value cycles)" = "fixed 8000" ] || fail "$4: cycles=$(value cycles)"
  [ "$(value cputype)" = 386 ] || fail "$4: cputype=$(value cputype)"
  [ "$(value core)" = normal ] || fail "$4: core=$(value core)"
  [ "$(value keyboardlayout)" = none ] || fail "$4: keyboardlayout=$(value keyboardlayout)"
  [ "$(value usescancodes)" = true ] || fail "$4: usescancodes=$(value usescancodes)"
  cmp -s "$(value mapperfile)" "$3" || fail "$4: mapperfile=$(value mapperfile), not $3"
  autoexec=$(sed -n '/^\[autoexec\]$/,$p' "$conf" | sed 1d)
  c_drive=$(printf '%s\n' "$autoexec" | sed -n 's/^mount c "\(.*\)"$/\1/p')
  d_drive=$(printf '%s\n' "$autoexec" | sed -n 's/^mount d "\(.*\)"$/\1/p')
  [ "$c_drive" = "$1" ] || fail "$4: C: is \"$c_drive\", not \"$1\""
  for program in VARKECFG.COM VARKERES.COM; do
    cmp -s "$d_drive/$program" "$2/$program" || fail "$4: D: ($d_drive) has no $program"
  done
  printf '%s\n' "$autoexec" | grep -qx 'set PATH=D:\\;Z:\\' || fail "$4: D: not on the path: $autoexec"
  # VARKECFG last, on C:, and no EXIT: the prompt stays.
  [ "$(printf '%s\n' "$autoexec" | tail -n 2)" = "$(printf 'c:\nVARKECFG')" ] || fail "$4: autoexec ends: $autoexec"
  if printf '%s\n' "$autoexec" | grep -qix exit; then fail "$4: autoexec closes DOSBox"; fi
}

work=$scratch/a\ work\ dir
mkdir -p "$work/sub" "$scratch/quote\"d"
dos=$build/dos
launch "$work" "$launcher"
expect_config "$(cd "$work" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "no argument"
launch "$work/sub" "$launcher" ..
expect_config "$(cd "$work" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "a relative directory"
ln -s "$launcher" "$scratch/linked-launcher"
launch "$scratch" "$scratch/linked-launcher" "$work/sub"
expect_config "$(cd "$work/sub" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "through a symbolic link"

# Wrong arguments: status 2, a message, and DOSBox not started.
for arguments in "$scratch/absent" "$scratch/quote\"d" "--bogus" "$work|$work"; do
  old_ifs=$IFS
  IFS='|'
  # shellcheck disable=SC2086
  launch "$work" "$launcher" $arguments
  IFS=$old_ifs
  [ $status -eq 2 ] || fail "$arguments: status $status, not 2"
  [ -s "$scratch/err" ] || fail "$arguments: no message"
  [ ! -e "$FAKE_OUT/args" ] || fail "$arguments: DOSBox started"
done
launch "$work" "$launcher" --help
[ $status -eq 0 ] && grep -q '^usage: varkecfg-dos \[DIRECTORY\]$' "$scratch/err" || fail "--help: $(cat "$scratch/err")"

# Installed, it finds the programs and the key map under share/varkecfg.
dest=$scratch/dest
mkdir -p "$dest"
if sh "$source_dir/tools/install.sh" install "$dest" /opt/varke "$build" >/dev/null; then
  launch "$work" "$dest/opt/varke/bin/varkecfg-dos"
  expect_config "$(cd "$work" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "installed"
  [ "$(sed -n 's/^mapperfile=//p' "$FAKE_OUT/conf")" = "$(cd "$dest/opt/varke/share/varkecfg" && pwd -P)/mapper.map" ] ||
    fail "the installed launcher uses another key map: $(grep mapperfile "$FAKE_OUT/conf")"
else
  fail "install into $dest failed"
fi

# The real thing: VARKECFG creates and saves VARKE.CFG on C:, VARKERES runs
# from the path at the prompt (its output into R), EXIT closes DOSBox.
missing=""
for command in dosbox Xvfb xte xdotool xset; do
  command -v $command >/dev/null 2>&1 || missing="$missing $command"
done
skipped=""
if [ -n "$missing" ]; then
  # make test's set-up installs them as root: missing then, they are a failure.
  skipped="the real run needs$missing (packages dosbox xvfb xautomation xdotool x11-xserver-utils)"
  [ "$(id -u)" -ne 0 ] || fail "$skipped"
else
  run=$scratch/run
  mkdir -p "$run/c"
  {
    printf '%s\n' "wait 1" "press y" "wait 2" "press Escape" "press y" "wait 1" \
      "type varkeres" "press space" "press Shift_L period" "type r" "press Return" "wait 1" "type exit" "press Return"
  } >"$run/strokes"
  timeout -k 5 90 sh "$source_dir/tests/dos/keyboard_run.sh" "$run" "$launcher" "$run/c" >"$run/log" 2>&1
  status=$?
  [ $status -eq 0 ] || fail "the real run: status $status (EXIT did not close DOSBox?): $(cat "$run/log" "$run/dosbox.log")"
  defaults=$(default_record_hex)
  [ "$(od -An -tx1 "$run/c/VARKE.CFG" 2>/dev/null)" = "$defaults" ] ||
    fail "the real run saved no VARKE.CFG of the defaults: $(od -An -tx1 "$run/c/VARKE.CFG" 2>/dev/null)"
  # It loaded the record that VARKECFG saved, and stays.
  grep -q "settings from VARKE.CFG" "$run/c/R" && grep -q "ACTIVATE HotKey SHIFT-ALT-H" "$run/c/R" ||
    fail "VARKERES did not run from the path: $(cat "$run/c/R" 2>/dev/null)"
fi

[ $failures -eq 0 ] || exit 1
if [ -n "$skipped" ]; then
  echo "the stand-in's checks passed"
  echo "SKIPPED: $skipped"
  exit 77
fi
echo "varkecfg-dos: all checks passed"
