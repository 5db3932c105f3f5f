#!/bin/sh
# varkecfg_dos_test.sh SOURCE_DIR DOS_BUILD PROGRAMS: the launcher varkecfg-dos
# (PROGRAMS: where varkecfg and varke-resident are built, to install). With a
# stand-in dosbox on PATH: the configuration it gets (the directory as C:,
# the programs on the path, the machine, the key map, the prompt kept), its
# answers to wrong arguments, and the installed launcher finding its files.
# Then, when DOSBox and the X tools are there, one real run under Xvfb: keys
# typed into VARKECFG and at the DOS prompt, EXIT closing DOSBox.
set -u
source_dir=$1
dos=$(cd "$2" && pwd)
# make dos puts the launcher and DOSBox's key map beside the DOS programs' directory.
build=$(dirname "$dos")
launcher=$build/varkecfg-dos
programs=$3
. "$source_dir/tests/check_lib.sh"
[ -x "$launcher" ] || { echo "FAIL: $launcher is not built (make dos)"; exit 1; }

# The stand-in keeps its arguments, the configuration and the sound driver it was given.
fake=$scratch/fake
mkdir -p "$fake"
cat >"$fake/dosbox" <<'EOF'
#!/bin/sh
printf '%s\n' "$@" >"$FAKE_OUT/args"
echo "${SDL_AUDIODRIVER-unset}" >"$FAKE_OUT/audio"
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
launch "$work" "$launcher"
expect_config "$(cd "$work" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "no argument"
launch "$work/sub" "$launcher" ..
expect_config "$(cd "$work" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "a relative directory"
# tools/varkecfg-dos itself, in the checkout, runs on what make dos built in build/.
launch "$work" "$source_dir/tools/varkecfg-dos"
expect_config "$(cd "$work" && pwd -P)" "$source_dir/build/dos" "$source_dir/platform/dos/mapper.map" "tools/varkecfg-dos"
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
# --help: what it runs on which drives, the prompt and EXIT, the speed and why, the exit statuses
# and the manual page, in 80 columns; --version in varkecfg's form. Each fails on a full output.
launch "$work" "$launcher" --help
[ $status -eq 0 ] || fail "--help: status $status"
[ "$(head -n 1 "$scratch/err")" = "Usage: varkecfg-dos [DIRECTORY | --help | --version]" ] ||
  fail "--help begins: $(head -n 1 "$scratch/err")"
for said in "^  C:  DIRECTORY" "^  D:  VARKECFG.COM and VARKERES.COM, on the DOS path" "(from $dos)" \
  "the DOS prompt stays" "EXIT at the prompt closes DOSBox" "fixed 8000 cycles" "slowest PC" "^Exit status:" \
  "^  1  DOSBox, or a file it needs, is missing" "^  2  a wrong argument" "^Manual page: man varkecfg-dos"; do
  grep -q -- "$said" "$scratch/err" || fail "--help does not say \"$said\": $(cat "$scratch/err")"
done
long=$(awk 'length($0) > 80' "$scratch/err")
[ -z "$long" ] || fail "--help has lines wider than 80 columns: $long"
[ ! -e "$FAKE_OUT/args" ] || fail "--help started DOSBox"
launch "$work" "$launcher" --version
[ $status -eq 0 ] && [ "$(cat "$scratch/err")" = "varkecfg-dos (Varnholt-Kesterly) 1.0" ] ||
  fail "--version: status $status, $(cat "$scratch/err")"
for option in --help --version; do
  "$launcher" $option >/dev/full 2>/dev/null && fail "$option with a full output: status 0"
done

# A file missing: in a build directory it names make dos; installed, it says that the
# installation is incomplete, and names the file. DOSBox does not start.
missing_file() {  # launcher, the file it must name, what else it must say, what it must not, case
  launch "$work" "$1"
  [ $status -eq 1 ] || fail "$5: status $status"
  grep -qF "$2 is missing" "$scratch/err" && grep -qF "$3" "$scratch/err" || fail "$5: $(cat "$scratch/err")"
  if grep -qF "$4" "$scratch/err"; then fail "$5 says \"$4\": $(cat "$scratch/err")"; fi
  [ ! -e "$FAKE_OUT/args" ] || fail "$5: DOSBox started"
}
partial=$scratch/partial-build
mkdir -p "$partial/dos"
cp "$launcher" "$build/mapper.map" "$partial/"
cp "$dos/VARKECFG.COM" "$partial/dos/"
missing_file "$partial/varkecfg-dos" "$partial/dos/VARKERES.COM" "(make dos builds it)" "incomplete" \
  "a build directory without VARKERES.COM"

# Without DOSBox on PATH it says so and names the package.
tools=$scratch/tools
mkdir "$tools"
for command in sh dirname readlink cat mktemp rm ls; do ln -s "$(command -v $command)" "$tools/$command"; done
(cd "$work" && PATH=$tools "$launcher" >"$scratch/err" 2>&1)
status=$?
[ $status -eq 1 ] && grep -q "DOSBox is not installed: install the package dosbox" "$scratch/err" ||
  fail "without DOSBox: status $status, $(cat "$scratch/err")"

# Sound: with no sound device SDL is told to use none, so that ALSA's errors stay off the terminal;
# a PulseAudio server, or the user's own choice, is left to SDL.
sound() {  # what SDL_AUDIODRIVER DOSBox must get, case; the environment after that
  expected=$1 case=$2
  shift 2
  rm -rf "$FAKE_OUT" && mkdir -p "$FAKE_OUT"
  (cd "$work" && env -u SDL_AUDIODRIVER -u PULSE_SERVER XDG_RUNTIME_DIR="$scratch/runtime" PATH="$fake:$PATH" "$@" \
    "$launcher" >"$scratch/err" 2>&1)
  [ "$(cat "$FAKE_OUT/audio" 2>/dev/null)" = "$expected" ] ||
    fail "$case: SDL_AUDIODRIVER is $(cat "$FAKE_OUT/audio" 2>/dev/null), not $expected: $(cat "$scratch/err")"
}
mkdir -p "$scratch/runtime"
if ls /dev/snd/pcmC*p >/dev/null 2>&1; then
  sound unset "a machine with a sound device"
else
  sound dummy "a machine without a sound device"
fi
sound alsa "SDL_AUDIODRIVER=alsa given" SDL_AUDIODRIVER=alsa
sound unset "a PulseAudio server named" PULSE_SERVER=unix:/somewhere
mkdir -p "$scratch/runtime/pulse" && : >"$scratch/runtime/pulse/native"
sound unset "a PulseAudio server in XDG_RUNTIME_DIR"
rm -rf "$scratch/runtime/pulse"

# Installed, it finds the programs and the key map under share/varkecfg.
dest=$scratch/dest
mkdir -p "$dest"
if sh "$source_dir/tools/install.sh" install "$dest" /opt/varke "$programs" "$dos" >/dev/null; then
  launch "$work" "$dest/opt/varke/bin/varkecfg-dos"
  expect_config "$(cd "$work" && pwd -P)" "$dos" "$source_dir/platform/dos/mapper.map" "installed"
  [ "$(sed -n 's/^mapperfile=//p' "$FAKE_OUT/conf")" = "$(cd "$dest/opt/varke/share/varkecfg" && pwd -P)/mapper.map" ] ||
    fail "the installed launcher uses another key map: $(grep mapperfile "$FAKE_OUT/conf")"
  rm "$dest/opt/varke/share/varkecfg/dos/VARKERES.COM"
  missing_file "$dest/opt/varke/bin/varkecfg-dos" "$(cd "$dest/opt/varke/share/varkecfg" && pwd -P)/dos/VARKERES.COM" \
    "the installation is incomplete" "make dos" "installed without VARKERES.COM"
else
  fail "install into $dest failed"
fi

# DOSBox itself, headless, on the launcher's configuration with EXIT in place of VARKECFG: on a
# machine without sound (or with it) not a line from ALSA, nor its failure to open the sound.
if command -v dosbox >/dev/null 2>&1; then
  real=$scratch/real
  mkdir -p "$real"
  cat >"$real/dosbox" <<EOF
#!/bin/sh
sed 's/^VARKECFG\$/exit/' "\$2" >"$real/conf"
exec $(command -v dosbox) -conf "$real/conf"
EOF
  chmod +x "$real/dosbox"
  (cd "$work" && env -u SDL_AUDIODRIVER -u PULSE_SERVER -u DISPLAY HOME="$real" XDG_RUNTIME_DIR="$scratch/runtime" \
    SDL_VIDEODRIVER=dummy PATH="$real:$PATH" timeout -k 5 60 "$launcher" >"$scratch/dosbox.out" 2>&1)
  status=$?
  said=$(cat "$scratch/dosbox.out")
  [ $status -eq 0 ] && printf '%s\n' "$said" | grep -q "^DOSBox version" || fail "DOSBox on its own: status $status: $said"
  if printf '%s\n' "$said" | grep -qiE "alsa|open audio"; then
    fail "DOSBox said: $(grep -iE "alsa|open audio" "$scratch/dosbox.out")"
  fi
fi

# The real thing: VARKECFG creates and saves VARKE.CFG on C:, VARKERES runs
# from the path at the prompt (its output into R), EXIT closes DOSBox.
skipped=$(sh "$source_dir/tools/need-packages.sh" wanted "the real run" dosbox xvfb:Xvfb xautomation:xte xdotool \
  x11-xserver-utils:xset)
case $? in
  0) real=yes ;;
  77) real=no ;;
  *) real=no; fail "the real run's packages could not be installed" ;;
esac
if [ $real = yes ]; then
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
  echo "$skipped"
  exit 77
fi
echo "varkecfg-dos: all checks passed"
