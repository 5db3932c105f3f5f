#!/bin/sh
# need-packages.sh needed|wanted WHAT PACKAGE[:PROBE]...: the Debian packages
# that WHAT uses. A package is there when its PROBE is: a command on PATH
# (by default one of the package's own name), or, starting with /, a file
# that the pattern matches. As root, installs what is missing, and fails
# when it cannot. As anyone else, names what is missing and how to install
# it: for needed on standard error, failing (status 1); for wanted as the
# line "SKIPPED: ...", with status 77, which ctest reports as a skip and
# make test's report with that line as its reason.
set -u
mode=$1
what=$2
shift 2
case $mode in
  needed | wanted) ;;
  *) echo "usage: need-packages.sh needed|wanted WHAT PACKAGE[:PROBE]..." >&2; exit 2 ;;
esac

missing() {
  list=""
  for need in "$@"; do
    package=${need%%:*}
    probe=${need#"$package"}
    probe=${probe#:}
    probe=${probe:-$package}
    # A pattern unquoted, so that it expands to the files it matches.
    case $probe in
      /*) ls -d $probe ;;
      *) command -v "$probe" ;;
    esac >/dev/null 2>&1 || list="$list $package"
  done
  echo "${list# }"
}

packages=$(missing "$@")
[ -z "$packages" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  case $packages in
    *" "*) said="$what needs the packages $packages (apt-get install $packages)" ;;
    *) said="$what needs the package $packages (apt-get install $packages)" ;;
  esac
  [ "$mode" = needed ] && { echo "$said" >&2; exit 1; }
  echo "SKIPPED: $said"
  exit 77
fi

# Runs that need packages at the same time (ctest runs tests in parallel)
# take turns, and each asks again what is missing once it has its turn.
exec 9>>"${TMPDIR:-/tmp}/varke-need-packages.lock"
command -v flock >/dev/null 2>&1 && flock 9
packages=$(missing "$@")
[ -z "$packages" ] && exit 0
echo "installing $packages for $what" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
# Also waits for dpkg's own lock, which an installation of some other program may hold.
get="apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $packages"
# The package lists only when the installation needs them: missing or out of
# date. Without the lock's descriptor, which a service started by a package
# would otherwise hold for ever.
if ! $get >"$log" 2>&1 9>&-; then
  if ! { apt-get -o DPkg::Lock::Timeout=600 update && $get; } >>"$log" 2>&1 9>&-; then
    echo "could not install $packages for $what:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
fi
