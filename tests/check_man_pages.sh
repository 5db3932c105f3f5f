#!/bin/sh
# The manual pages are well-formed: groff formats each with every warning on
# and reports nothing. Without groff the check is skipped (status 77), except
# as root, where it installs groff-base first.
set -u
man_dir=$1
if ! command -v groff >/dev/null 2>&1; then
  if [ "$(id -u)" != 0 ]; then
    echo "SKIPPED: groff is missing; install the package groff-base (apt-get install groff-base)"
    exit 77
  fi
  export DEBIAN_FRONTEND=noninteractive
  get="apt-get install -y --no-install-recommends -o DPkg::Lock::Timeout=600 groff-base"
  $get || { apt-get update && $get; } || exit 1
fi
status=0
for page in varkecfg.1 varke-resident.1 varkecfg-dos.1; do
  if [ ! -f "$man_dir/$page" ]; then
    echo "$man_dir/$page: missing"
    status=1
    continue
  fi
  # -z: no output, only the diagnostics; -ww: every warning.
  warnings=$(groff -man -Tutf8 -ww -z "$man_dir/$page" 2>&1)
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$man_dir/$page" "$warnings"
    status=1
  fi
done
exit $status
