#!/bin/sh
# dos_lines_test.sh SOURCE_DIR DOS_BUILD: every line the DOS programs print
# fits in 80 columns. Every text in the built .COM files, each of its lines;
# then, in DOSBox, what VARKERES and VARKECFG print where their lines are
# put together from pieces: VARKERES with hotkey names of the greatest
# length a record holds, again while loaded, and on the defaults; VARKECFG
# on a VARKE.CFG too short to read.
set -u
source_dir=$1
dos=$(cd "$2" 2>/dev/null && pwd) || { echo "FAIL: $2 does not exist (make dos)"; exit 1; }
. "$source_dir/tests/check_lib.sh"
width=80

# too_wide WHAT: the lines of standard input wider than the screen, CRs left out.
too_wide() {
  long=$(tr -d '\r' | LC_ALL=C awk -v width=$width 'length($0) > width { print length($0) ": " $0 }')
  [ -z "$long" ] || fail "$1: lines wider than $width columns: $long"
}

for program in VARKECFG.COM VARKERES.COM; do
  [ -f "$dos/$program" ] || { echo "FAIL: $dos/$program is not built (make dos)"; exit 1; }
  # Texts are the runs of printable characters and line breaks (strings -w).
  strings -w -n 4 "$dos/$program" | too_wide "the texts in $program"
done

skipped=$(sh "$source_dir/tools/need-packages.sh" wanted "the check in DOSBox" dosbox)
case $? in
  0) ;;
  77)
    [ $failures -eq 0 ] || exit 1
    echo "the texts in the .COM files fit"
    echo "$skipped"
    exit 77
    ;;
  *) exit 1 ;;
esac

# run DIRECTORY AUTOEXEC-LINE...: DOSBox with DIRECTORY as C:, headless, silent.
run() {
  directory=$1
  shift
  {
    cat "$source_dir/tests/dos/dosbox.conf"
    printf '[autoexec]\nmount c "%s"\nmount d "%s"\nc:\n' "$directory" "$dos"
    printf '%s\n' "$@" exit
  } >"$directory/run.conf"
  (cd "$directory" && HOME=$directory SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 60 \
    dosbox -conf run.conf >dosbox.log 2>&1) || fail "DOSBox in $directory: $(cat "$directory/dosbox.log")"
}

# The longest names: 20 characters each, after the record's 13 bytes of attributes.
wide=$scratch/wide
mkdir "$wide"
name=WWWWWWWWWWWWWWWWWWWW
attributes='\037\037\016\004\037\036\100\060\100\043\012\024\012'
{ printf "$attributes"; printf '%s\000%s\000' $name $name; } >"$wide/VARKE.CFG"
run "$wide" "D:\\VARKERES > LOADED.TXT" "D:\\VARKERES > AGAIN.TXT"
grep -q "$name" "$wide/LOADED.TXT" 2>/dev/null || fail "VARKERES did not print the names: $(cat "$wide/LOADED.TXT")"
too_wide "VARKERES on the longest names" <"$wide/LOADED.TXT"
grep -q . "$wide/AGAIN.TXT" 2>/dev/null || fail "a second VARKERES printed nothing"
too_wide "a second VARKERES" <"$wide/AGAIN.TXT"

short=$scratch/short
mkdir "$short"
printf 'short' >"$short/VARKE.CFG"
run "$short" "D:\\VARKECFG > FAILED.TXT" "D:\\VARKERES > DEFAULTS.TXT"
grep -q "Error Reading" "$short/FAILED.TXT" 2>/dev/null || fail "VARKECFG did not fail to read: $(cat "$short/FAILED.TXT")"
too_wide "VARKECFG on a short VARKE.CFG" <"$short/FAILED.TXT"
grep -q . "$short/DEFAULTS.TXT" 2>/dev/null || fail "VARKERES on the defaults printed nothing"
too_wide "VARKERES on the defaults" <"$short/DEFAULTS.TXT"

[ $failures -eq 0 ] || exit 1
echo "DOS lines: all fit in $width columns"
