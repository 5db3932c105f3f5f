#!/bin/sh
# make install and make uninstall into a scratch DESTDIR: every file in place
# with its mode, the programs stripped, a second install harmless, and uninstall takes away exactly
# what install added, leaving what was there before.
set -u
source_dir=$1
build=$2
install_sh=$source_dir/tools/install.sh
. "$source_dir/tests/check_lib.sh"

# The programs as install strips them.
stripped=$scratch/stripped
mkdir "$stripped"
for program in varkecfg varke-resident; do
  strip -o "$stripped/$program" "$build/$program" || fail "cannot strip $build/$program"
done

snapshot() { (cd "$1" && find . -print | sort); }

expect_file() {  # path, mode, the file it must equal
  if [ ! -f "$1" ]; then
    fail "$1 not installed"
  elif [ "$(stat -c %a "$1")" != "$2" ]; then
    fail "$1 has mode $(stat -c %a "$1"), not $2"
  elif ! cmp -s "$1" "$3"; then
    fail "$1 differs from $3"
  fi
}

# What install and uninstall must leave alone: a directory and a file of someone else's.
dest=$scratch/dest
mkdir -p "$dest/usr/local/bin"
echo "not ours" >"$dest/usr/local/bin/other-program"
before=$(snapshot "$dest")

sh "$install_sh" install "$dest" /usr/local "$build" >"$scratch/out" || fail "install into $dest failed"
root=$dest/usr/local
# One line of what went where.
dos_files=""
if ls "$build"/dos/*.COM >/dev/null 2>&1; then dos_files=", the DOS files in $root/share/varkecfg/dos"; fi
[ "$(cat "$scratch/out")" = "installed varkecfg, varke-resident and varkecfg-dos in $root/bin, their manual pages in\
 $root/share/man/man1$dos_files (listed in $root/share/varkecfg/installed)" ] ||
  fail "install said: $(cat "$scratch/out")"
expect_file "$root/bin/varkecfg" 755 "$stripped/varkecfg"
expect_file "$root/bin/varke-resident" 755 "$stripped/varke-resident"
expect_file "$root/share/man/man1/varkecfg.1" 644 "$source_dir/man/varkecfg.1"
expect_file "$root/share/man/man1/varke-resident.1" 644 "$source_dir/man/varke-resident.1"
"$root/bin/varke-resident" --help >/dev/null || fail "the installed varke-resident does not run"
if ls "$build"/dos/*.COM >/dev/null 2>&1; then
  for program in "$build"/dos/*.COM; do
    expect_file "$root/share/varkecfg/dos/${program##*/}" 644 "$program"
  done
elif [ -e "$root/share/varkecfg/dos" ]; then
  fail "a DOS directory installed without a DOS build"
fi
# The manifest lists itself too.
installed=$(($(grep -c '^file ' "$root/share/varkecfg/installed") - 1))
sh "$install_sh" uninstall "$dest" /usr/local >"$scratch/out" || fail "uninstall from $dest failed"
[ "$(cat "$scratch/out")" = "removed the $installed files that make install had put under $dest/usr/local" ] ||
  fail "uninstall said: $(cat "$scratch/out")"
[ "$(snapshot "$dest")" = "$before" ] || fail "uninstall left or took: $(snapshot "$dest" | tr '\n' ' ')"

# A build with the DOS programs in a directory of their own (as make install
# gives it the release build and build/dos), another prefix, installed twice.
fake=$scratch/build
fake_dos=$scratch/dos
mkdir -p "$fake" "$fake_dos"
cp "$build/varkecfg" "$build/varke-resident" "$fake/"
printf 'VARKECFG.COM stand-in' >"$fake_dos/VARKECFG.COM"
printf 'VARKERES.COM stand-in' >"$fake_dos/VARKERES.COM"
empty=$scratch/empty
mkdir "$empty"
sh "$install_sh" install "$empty" /opt/varke "$fake" "$fake_dos" >/dev/null || fail "install with the DOS build failed"
V=1 sh "$install_sh" install "$empty" /opt/varke "$fake" "$fake_dos" >"$scratch/out" || fail "a second install failed"
# V=1: each file, then the line of what went where.
[ "$(grep -c "^installed $empty/opt/varke/" "$scratch/out")" -eq 9 ] && tail -n 1 "$scratch/out" |
  grep -q "^installed varkecfg, .*, the DOS files in $empty/opt/varke/share/varkecfg/dos (listed in" ||
  fail "install with V=1 said: $(cat "$scratch/out")"
expect_file "$empty/opt/varke/bin/varkecfg" 755 "$stripped/varkecfg"
expect_file "$empty/opt/varke/share/varkecfg/dos/VARKECFG.COM" 644 "$fake_dos/VARKECFG.COM"
expect_file "$empty/opt/varke/share/varkecfg/dos/VARKERES.COM" 644 "$fake_dos/VARKERES.COM"
V=1 sh "$install_sh" uninstall "$empty" /opt/varke >"$scratch/out" || fail "uninstall of the DOS build failed"
# V=1: each file, then the line of what was removed.
[ "$(grep -c "^removed $empty/opt/varke/" "$scratch/out")" -eq 9 ] &&
  [ "$(tail -n 1 "$scratch/out")" = "removed the 9 files that make install had put under $empty/opt/varke" ] ||
  fail "uninstall with V=1 said: $(cat "$scratch/out")"
[ "$(snapshot "$empty")" = "." ] || fail "uninstall left: $(snapshot "$empty" | tr '\n' ' ')"

# A DESTDIR that does not exist yet, two levels deep: made, and emptied again.
new_root=$scratch/new-root/stage
sh "$install_sh" install "$new_root" /usr "$build" >/dev/null || fail "install into an absent $new_root failed"
expect_file "$new_root/usr/bin/varkecfg" 755 "$stripped/varkecfg"
expect_file "$new_root/usr/share/man/man1/varke-resident.1" 644 "$source_dir/man/varke-resident.1"
sh "$install_sh" uninstall "$new_root" /usr >/dev/null || fail "uninstall from $new_root failed"
[ "$(snapshot "$new_root")" = "." ] || fail "uninstall left in $new_root: $(snapshot "$new_root" | tr '\n' ' ')"

# An install that fails part way, where another's file stands in place of the manual pages'
# directory: uninstall takes away what it had put in place by then, and leaves that file.
broken=$scratch/broken
mkdir -p "$broken/usr/local/share"
echo "not ours" >"$broken/usr/local/share/man"
broken_before=$(snapshot "$broken")
if sh "$install_sh" install "$broken" /usr/local "$build" >/dev/null 2>&1; then fail "install over a file succeeded"; fi
[ -f "$broken/usr/local/bin/varke-resident" ] || fail "the install that failed stopped before the programs"
sh "$install_sh" uninstall "$broken" /usr/local >/dev/null || fail "uninstall after a failed install failed"
[ "$(snapshot "$broken")" = "$broken_before" ] ||
  fail "uninstall after a failed install left or took: $(snapshot "$broken" | tr '\n' ' ')"

# Nothing installed: uninstall says so and touches nothing.
if sh "$install_sh" uninstall "$dest" /usr/local 2>/dev/null; then fail "uninstall with nothing installed succeeded"; fi
[ "$(snapshot "$dest")" = "$before" ] || fail "a failed uninstall changed $dest"

# Not built: install refuses and writes nothing.
if sh "$install_sh" install "$dest" /usr/local "$empty" 2>/dev/null; then fail "install without a build succeeded"; fi
[ "$(snapshot "$dest")" = "$before" ] || fail "a refused install changed $dest"

[ $failures -eq 0 ] && echo "install and uninstall: all checks passed"
exit $((failures != 0))
