#!/bin/sh
# The Debian package of make deb, built as from a fresh clone: make deb and
# make install each start from build directories of their own that hold
# nothing, DOS build included, and say one line. The package holds what make
# install puts in place, the programs stripped, the manual pages compressed,
# with the DOS programs, VARKE.ZIP and VARKE.IMG, Debian's copyright file
# and a changelog; lintian finds no error or warning in it. dpkg -i installs
# it, the programs and the launcher's --help run from PATH, and dpkg -r takes
# away every file and every directory that it brought. Root only: it
# installs into the system.
set -u
source_dir=$1
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null 2>&1 || skip "dpkg is missing: not a Debian system"
# CPack takes the dependencies from dpkg-shlibdeps; lintian is Debian's check of a package.
sh "$source_dir/tools/need-packages.sh" needed "the package's check" dpkg-dev:dpkg-shlibdeps lintian || exit 1

scratch=$(mktemp -d)
installed=no
cleanup() {
  if [ $installed = yes ]; then dpkg_waiting -r varkecfg; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# dpkg, waiting up to ten minutes for the lock that another dpkg or apt holds.
dpkg_waiting() {
  tries=0
  until dpkg "$@" >"$scratch/dpkg.log" 2>&1; do
    if ! grep -q "lock" "$scratch/dpkg.log" || [ $tries -ge 300 ]; then
      cat "$scratch/dpkg.log"
      return 1
    fi
    tries=$((tries + 1))
    sleep 2
  done
}

# A path that dpkg's configuration leaves out (path-exclude, unless a later path-include takes it back).
excluded() {
  verdict=no
  cat /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/* 2>/dev/null | grep -E '^path-(exclude|include)' >"$scratch/rules"
  while read -r rule pattern; do
    case $rule in *=*) pattern=${rule#*=} rule=${rule%%=*} ;; esac
    # shellcheck disable=SC2254
    case $1 in $pattern) if [ "$rule" = path-exclude ]; then verdict=yes; else verdict=no; fi ;; esac
  done <"$scratch/rules"
  [ $verdict = yes ]
}

# make ARGUMENT...: the source's Makefile, in build directories of the test's own.
run_make() {
  (cd "$source_dir" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make JOBS=4 "$@" >"$scratch/make.log" 2>&1)
}
# Quiet: one line at the end, of what it made, and nothing before it.
one_line() {  # what, the line it must be
  [ "$(cat "$scratch/make.log")" = "$2" ] || fail "$1 printed: $(cat "$scratch/make.log")"
}
run_make install DESTDIR="$scratch/make-install" PREFIX=/usr RELEASE_BUILD="$scratch/install-release" \
  DOS_OUT="$scratch/install-dos/dos" || { cat "$scratch/make.log"; echo "FAIL: make install failed"; exit 1; }
where=$scratch/make-install/usr
one_line "make install" "installed varkecfg, varke-resident and varkecfg-dos in $where/bin, their manual pages in\
 $where/share/man/man1, the DOS files in $where/share/varkecfg/dos (listed in $where/share/varkecfg/installed)"
rm -f "$where/share/varkecfg/installed"
run_make deb RELEASE_BUILD="$scratch/release" DOS_OUT="$scratch/dos/dos" ||
  { cat "$scratch/make.log"; echo "FAIL: make deb failed"; exit 1; }
set -- "$scratch"/release/*.deb
[ $# = 1 ] && [ -f "$1" ] || { echo "FAIL: make deb made no single package: $*"; exit 1; }
deb=$1
one_line "make deb" "built $deb"

# Debian's own check: no error, no warning.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.log" 2>&1 ||
  fail "lintian: $(grep -v "running with root privileges" "$scratch/lintian.log")"
[ "$(dpkg-deb -f "$deb" Recommends)" = dosbox ] || fail "the package recommends \"$(dpkg-deb -f "$deb" Recommends)\""
if dpkg-deb -f "$deb" Depends | grep -q dosbox; then fail "the package depends on DOSBox"; fi

# Contents: what make install puts under /usr, byte for byte and with its modes, the manual pages
# compressed; and the package's own copyright file and changelog, nothing more.
dpkg-deb -x "$deb" "$scratch/contents"
doc=$scratch/contents/usr/share/doc/varkecfg
cp -a "$scratch/contents" "$scratch/uncompressed"
for page in "$scratch"/uncompressed/usr/share/man/man1/*.1.gz; do
  # No name, no time, the best compression: the flags, the time and the extra flags of gzip -9n.
  [ "$(od -An -tx1 -j3 -N6 "$page")" = " 00 00 00 00 00 02" ] ||
    fail "${page#"$scratch/uncompressed"} is not compressed as gzip -9n does it: $(od -An -tx1 -N10 "$page")"
  gunzip "$page"
done
listing() { (cd "$1" && find . -type f -printf '%p %m\n' | sort); }
[ "$(listing "$scratch/uncompressed" | grep -v '^./usr/share/doc/')" = "$(listing "$scratch/make-install")" ] ||
  fail "the package holds $(listing "$scratch/contents" | tr '\n' ' '), make install puts $(listing "$scratch/make-install" | tr '\n' ' ')"
for file in $(cd "$scratch/make-install" && find . -type f); do
  cmp -s "$scratch/uncompressed/$file" "$scratch/make-install/$file" || fail "${file#.} differs from what make install puts"
done
for file in VARKECFG.COM VARKERES.COM VARKE.ZIP VARKE.IMG; do
  cmp -s "$scratch/contents/usr/share/varkecfg/dos/$file" "$scratch/dos/dos/$file" ||
    fail "the package does not hold the $file that make deb built"
done
for program in varkecfg varke-resident; do
  if readelf -S --wide "$scratch/contents/usr/bin/$program" | grep -qE '\.symtab|\.debug'; then
    fail "/usr/bin/$program is not stripped"
  fi
done
[ "$(ls "$doc")" = "$(printf 'changelog.gz\ncopyright')" ] || fail "/usr/share/doc/varkecfg holds $(ls "$doc" | tr '\n' ' ')"
[ "$(head -n 1 "$doc/copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] &&
  grep -qx "Copyright: [0-9]* the VARKECFG authors" "$doc/copyright" && grep -qx "License: Expat" "$doc/copyright" ||
  fail "the copyright file: $(cat "$doc/copyright")"
# Its licence text is LICENSE's, line for line.
[ "$(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//')" = "$(sed 1,4d "$source_dir/LICENSE")" ] ||
  fail "the copyright file's licence is not LICENSE's"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^varkecfg (1.0) " || fail "the changelog begins: $(zcat "$doc/changelog.gz" | head -n 1)"

# The builds above are the test's own. From here on one test at a time on this machine installs
# the package, whichever checkout it comes from.
lock=/run/lock/varkecfg-package-test
[ -d /run/lock ] || lock=/tmp/varkecfg-package-test
exec 9>"$lock"
flock -w 900 9 || { echo "another package test has held $lock for 15 minutes"; exit 1; }
if dpkg -s varkecfg 2>/dev/null | grep -q '^Status: install ok'; then
  skip "a varkecfg package is installed on this machine; the test does not replace it"
fi

# What the package brings, and the directories that are not there before it.
dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | sed 's:/$::' | grep . >"$scratch/paths"
new_dirs=""
while IFS= read -r path; do
  if [ ! -e "$path" ]; then
    [ -d "$scratch/contents$path" ] && new_dirs="$new_dirs $path"
  elif [ -f "$scratch/contents$path" ]; then
    skip "$path is already on this machine; the test does not replace it"
  fi
done <"$scratch/paths"

# Removed at the end even when dpkg -i fails half-way.
installed=yes
dpkg_waiting -i "$deb" || fail "dpkg -i $deb failed"
while IFS= read -r path; do
  if [ -f "$scratch/contents$path" ] && ! excluded "$path" && [ ! -f "$path" ]; then fail "dpkg -i did not install $path"; fi
done <"$scratch/paths"
# The programs from PATH, in an empty directory: each --version gives its one line, status 0, and
# touches no file.
mkdir "$scratch/run"
for program in varkecfg varke-resident; do
  out=$(cd "$scratch/run" && PATH=/usr/bin:/bin setsid -w $program --version </dev/null 2>&1)
  status=$?
  case $status:$out in
    0:"$program "*" 1.0") ;;
    *) fail "$program --version from PATH: status $status, \"$out\"" ;;
  esac
done
[ -z "$(ls -A "$scratch/run")" ] || fail "varkecfg from PATH left $(ls -A "$scratch/run")"
out=$(PATH=/usr/bin:/bin varkecfg-dos --help </dev/null 2>&1)
status=$?
case $status:$out in
  "0:Usage: varkecfg-dos "*"Manual page: man varkecfg-dos"*) ;;
  *) fail "varkecfg-dos --help from PATH: status $status, \"$out\"" ;;
esac
# The launcher finds every file it needs where the package put them: it gets as far as DOSBox.
mkdir "$scratch/fake-dosbox"
printf '#!/bin/sh\nexit 7\n' >"$scratch/fake-dosbox/dosbox"
chmod +x "$scratch/fake-dosbox/dosbox"
out=$(cd "$scratch/run" && PATH=$scratch/fake-dosbox:/usr/bin:/bin varkecfg-dos </dev/null 2>&1)
status=$?
[ $status = 7 ] || fail "varkecfg-dos from PATH did not start DOSBox: status $status, \"$out\""

if [ $installed = yes ]; then
  if dpkg_waiting -r varkecfg; then installed=no; else fail "dpkg -r varkecfg failed"; fi
fi
dpkg -s varkecfg >/dev/null 2>&1 && fail "dpkg still knows varkecfg after dpkg -r: $(dpkg -s varkecfg | grep '^Status')"
while IFS= read -r path; do
  if [ -f "$scratch/contents$path" ] && [ -e "$path" ]; then fail "dpkg -r left $path"; fi
done <"$scratch/paths"
for dir in $new_dirs; do
  [ -e "$dir" ] && fail "dpkg -r left the directory $dir"
done

[ $failures -eq 0 ] && echo "package: built, installed, run and removed; all checks passed"
exit $((failures != 0))
