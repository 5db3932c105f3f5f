#!/bin/sh
# The Debian package of make deb, built by CPack from this build: it holds
# exactly what make install puts in place, the programs stripped; dpkg -i
# installs it, the programs run from PATH, and dpkg -r takes away every file
# and every directory that it brought. Root only: it installs into the system.
set -u
source_dir=$1
build=$2
dos_build=$3
skip() {
  echo "SKIPPED: $*"
  exit 77
}
[ "$(id -u)" = 0 ] || skip "installing a package needs root"
command -v dpkg >/dev/null 2>&1 || skip "dpkg is missing: not a Debian system"
# CPack takes the dependencies from dpkg-shlibdeps.
if ! command -v dpkg-shlibdeps >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  get="apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 dpkg-dev"
  $get >/dev/null || { apt-get update >/dev/null && $get >/dev/null; } || { echo "cannot install dpkg-dev"; exit 1; }
fi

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

# One test at a time on this machine installs the package, whichever checkout it comes from.
lock=/run/lock/varkecfg-package-test
[ -d /run/lock ] || lock=/tmp/varkecfg-package-test
exec 9>"$lock"
flock -w 900 9 || { echo "another package test has held $lock for 15 minutes"; exit 1; }
if dpkg -s varkecfg 2>/dev/null | grep -q '^Status: install ok'; then
  skip "a varkecfg package is installed on this machine; the test does not replace it"
fi

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; echo "FAIL: cpack could not build the package"; exit 1; }
set -- "$scratch"/package/*.deb
[ $# = 1 ] && [ -f "$1" ] || { echo "FAIL: cpack made no single package: $*"; exit 1; }
deb=$1

# Contents: what make install puts under /usr, byte for byte and with its modes, nothing more.
mkdir "$scratch/make-install"
sh "$source_dir/tools/install.sh" install "$scratch/make-install" /usr "$build" "$dos_build" >/dev/null ||
  fail "make install into $scratch/make-install failed"
rm -f "$scratch/make-install/usr/share/varkecfg/installed"
dpkg-deb -x "$deb" "$scratch/contents"
listing() { (cd "$1" && find . -type f -printf '%p %m\n' | sort); }
[ "$(listing "$scratch/contents")" = "$(listing "$scratch/make-install")" ] ||
  fail "the package holds $(listing "$scratch/contents" | tr '\n' ' '), make install puts $(listing "$scratch/make-install" | tr '\n' ' ')"
for file in $(cd "$scratch/contents" && find . -type f); do
  cmp -s "$scratch/contents/$file" "$scratch/make-install/$file" || fail "${file#.} differs from what make install puts"
done
for program in varkecfg varke-resident; do
  if readelf -S --wide "$scratch/contents/usr/bin/$program" | grep -qE '\.symtab|\.debug'; then
    fail "/usr/bin/$program is not stripped"
  fi
done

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
