#!/bin/sh
# dos_dist_test.sh SOURCE_DIR DOS_BUILD: make dos-dist. VARKE.ZIP holds
# exactly the FreeDOS package layout with the built programs; README.TXT and
# VARKE.LSM are code page 437 with CR LF, at most 78 columns; VARKE.IMG is a
# 1.44 MB FAT12 floppy with the same files. Then DOSBox mounts a copy of the
# floppy as A:, VARKECFG runs from A: with keys typed into its window and
# saves on A:, and mtools reads the record back from the image. Run as root,
# installs the packages it needs and fails when it cannot; run by anyone
# else, skips when they are missing.
set -u
source_dir=$1
dos=$2
dist=$source_dir/platform/dos/dist
sh "$source_dir/tools/need-packages.sh" wanted "make dos-dist's check" zip unzip mtools:mcopy dosbox \
  xvfb:Xvfb xautomation:xte xdotool x11-xserver-utils:xset || exit
. "$source_dir/tests/check_lib.sh"
export MTOOLSRC=/dev/null

env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C "$source_dir" dos-dist DOS_OUT="$dos" >"$scratch/make.log" 2>&1 ||
  { echo "FAIL: make dos-dist: $(cat "$scratch/make.log")"; exit 1; }

# A DOS text: CR LF on every line and nowhere else, at most 78 columns, and
# the guide's own text in code page 437.
check_text() {  # file in the package, its source
  if [ "$(tr -d '\r' <"$1" | wc -l)" -ne "$(grep -c "$(printf '\r')\$" "$1")" ] ||
    [ "$(tr -cd '\r' <"$1" | wc -c)" -ne "$(wc -l <"$1")" ] || [ "$(tail -c 2 "$1" | od -An -tx1)" != " 0d 0a" ]; then
    fail "$1: not every line ends in CR LF"
  fi
  long=$(tr -d '\r' <"$1" | LC_ALL=C awk 'length($0) > 78 { print NR ": " length($0) }')
  [ -z "$long" ] || fail "$1: lines longer than 78 columns: $long"
  iconv -f CP437 -t UTF-8 "$1" | tr -d '\r' | cmp -s - "$2" || fail "$1 is not $2 in code page 437"
}

# The ZIP: FreeDOS's layout, nothing else, the built files in it.
unzip -q "$dos/VARKE.ZIP" -d "$scratch/zip" || fail "VARKE.ZIP does not unpack"
listed=$(unzip -Z1 "$dos/VARKE.ZIP" | tr '\n' ' ')
[ "$listed" = "APPINFO/ APPINFO/VARKE.LSM BIN/ BIN/VARKECFG.COM BIN/VARKERES.COM DOC/ DOC/VARKE/ DOC/VARKE/README.TXT " ] ||
  fail "VARKE.ZIP holds: $listed"
cmp -s "$scratch/zip/BIN/VARKECFG.COM" "$dos/VARKECFG.COM" || fail "BIN/VARKECFG.COM is not the built one"
cmp -s "$scratch/zip/BIN/VARKERES.COM" "$dos/VARKERES.COM" || fail "BIN/VARKERES.COM is not the built one"
check_text "$scratch/zip/DOC/VARKE/README.TXT" "$dist/README.TXT"
check_text "$scratch/zip/APPINFO/VARKE.LSM" "$dist/VARKE.LSM"
lsm=$(tr -d '\r' <"$scratch/zip/APPINFO/VARKE.LSM")
[ "$(printf '%s\n' "$lsm" | head -n 1)" = Begin3 ] && [ "$(printf '%s\n' "$lsm" | tail -n 1)" = End ] ||
  fail "VARKE.LSM is not Begin3 ... End"
for field in Title Version Entered-date Description Keywords Author Maintained-by Platforms Copying-policy; do
  printf '%s\n' "$lsm" | grep -q "^$field: *[^ ]" || fail "VARKE.LSM has no $field"
done

# The floppy: 1.44 MB of FAT12, the same files, the programs at its root.
[ "$(stat -c %s "$dos/VARKE.IMG")" -eq 1474560 ] || fail "VARKE.IMG is $(stat -c %s "$dos/VARKE.IMG") bytes"
[ "$(dd if="$dos/VARKE.IMG" bs=1 skip=54 count=8 2>/dev/null)" = "FAT12   " ] || fail "VARKE.IMG is not FAT12"
[ "$(od -An -tu2 -j 19 -N 2 "$dos/VARKE.IMG" | tr -d ' ')" = 2880 ] || fail "VARKE.IMG has not 2880 sectors"
on_floppy=$(mdir -i "$dos/VARKE.IMG" -/ -b :: | sed 's|^::/||' | sort | tr '\n' ' ')
[ "$on_floppy" = "APPINFO/ APPINFO/VARKE.LSM README.TXT VARKECFG.COM VARKERES.COM " ] ||
  fail "VARKE.IMG holds: $on_floppy"
for file in VARKECFG.COM VARKERES.COM README.TXT APPINFO/VARKE.LSM; do
  mcopy -n -i "$dos/VARKE.IMG" "::$file" "$scratch/from-image" &&
    cmp -s "$scratch/from-image" "$(find "$scratch/zip" -name "${file##*/}")" || fail "$file on VARKE.IMG differs from VARKE.ZIP's"
done

# From A: in DOSBox: no VARKE.CFG yet, so Y creates it, Esc ends the editing
# and Y saves the defaults onto the floppy; then EXIT.
run=$scratch/run
mkdir -p "$run"
cp "$dos/VARKE.IMG" "$run/VARKE.IMG"
cp "$source_dir/tests/dos/dosbox.conf" "$run/dosbox.conf"
printf '[sdl]\nmapperfile=%s\n[autoexec]\nimgmount a "%s" -t floppy\na:\nVARKECFG\nexit\n' \
  "$source_dir/platform/dos/mapper.map" "$run/VARKE.IMG" >"$run/run.conf"
printf '%s\n' "wait 1" "press y" "wait 2" "press Escape" "press y" >"$run/strokes"
timeout -k 5 90 sh "$source_dir/tests/dos/keyboard_run.sh" "$run" >"$run/log" 2>&1 ||
  fail "DOSBox on the floppy: $(cat "$run/log" "$run/dosbox.log")"
defaults=$(default_record_hex)
if mcopy -n -i "$run/VARKE.IMG" ::VARKE.CFG "$run/VARKE.CFG" 2>/dev/null; then
  [ "$(od -An -tx1 "$run/VARKE.CFG")" = "$defaults" ] || fail "VARKE.CFG on the floppy: $(od -An -tx1 "$run/VARKE.CFG")"
else
  fail "no VARKE.CFG on the floppy after the save"
fi
mcopy -n -i "$run/VARKE.IMG" ::VARKECFG.COM "$run/VARKECFG.COM" && cmp -s "$run/VARKECFG.COM" "$dos/VARKECFG.COM" ||
  fail "VARKECFG.COM on the floppy changed"

[ $failures -eq 0 ] && echo "make dos-dist: all checks passed"
exit $((failures != 0))
