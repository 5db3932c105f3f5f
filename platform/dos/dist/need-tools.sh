#!/bin/sh
# What make dos-dist needs: zip and mtools. Run as root, installs what is
# missing; run by anyone else, names the packages and fails.
missing=""
command -v zip >/dev/null 2>&1 || missing="$missing zip"
command -v mformat >/dev/null 2>&1 || missing="$missing mtools"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "make dos-dist needs the packages$missing: install them with apt-get" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
get="apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends$missing"
$get || { apt-get -o DPkg::Lock::Timeout=600 update && $get; }
