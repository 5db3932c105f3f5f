#!/bin/sh
# check_man_pages.sh MAN_DIR: the manual pages are well-formed: groff formats
# each with every warning on and reports nothing. Without groff the check is
# skipped (status 77), except as root, where it installs groff-base first.
set -u
man_dir=$1
sh "$(dirname "$0")/../tools/need-packages.sh" wanted "the manual pages' check" groff-base:groff || exit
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
