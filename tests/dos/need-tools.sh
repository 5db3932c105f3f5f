#!/bin/sh
# What the DOS tests run: DOSBox, and for the real keyboard an X server of
# their own, the key tools and screenshots of DOSBox's window. Run as root,
# installs what is missing; run by anyone else, says what is missing, and the
# tests that need it skip.
missing=""
for package in dosbox xvfb xautomation xdotool x11-utils x11-xserver-utils imagemagick; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "DOS tests that need these packages will be skipped; install them with apt-get:$missing"
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update && apt-get install -y --no-install-recommends $missing; }; then
  echo "could not install:$missing; the DOS tests that need them will be skipped"
fi
exit 0
