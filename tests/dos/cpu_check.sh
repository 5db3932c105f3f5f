#!/bin/sh
# cpu_check.sh SOURCE_DIR DOS_BUILD [SCRIPT]: the processor, memory and break
# checks of the DOS programs, run by cpu_check.js (or SCRIPT, another check of
# tests/dos) in the DOSBox-X of the npm package "emulators", which is kept in
# SOURCE_DIR/build/npm. Run as root, installs node and the package when
# missing, and fails when it cannot; run by anyone else, skips and says what
# is missing.
set -u
source_dir=$1
dos=$2
package=emulators@8.4.2
cache=$source_dir/build/npm
dist=$cache/node_modules/emulators/dist
skip() {
  echo "SKIP: $1"
  exit 77
}
# Root's own set-up that fails is a failure, not a skip.
broken() {
  echo "FAIL: $1"
  exit 1
}
need_packages="sh $source_dir/tools/need-packages.sh wanted"
$need_packages "the run in DOSBox-X" nodejs:node npm || exit
# The write-protected floppy's image; without mtools that case alone skips.
$need_packages "the write-protected floppy's case" mtools:mformat >/dev/null || [ $? -eq 77 ] || exit 1
if ! grep -qs '"version": "8.4.2"' "$cache/node_modules/emulators/package.json"; then
  [ "$(id -u)" -eq 0 ] || skip "needs the npm package $package in $cache: npm install --prefix $cache $package"
  mkdir -p "$cache" && npm install --prefix "$cache" --no-audit --no-fund --loglevel=error "$package" ||
    broken "could not install the npm package $package"
fi
# What each program needs of its memory block, in paragraphs (memory.ld).
paragraphs() {
  nm "$dos/obj/$1.COM.elf" | awk '$3 == "__memory_paragraphs" { print $1 }'
}
exec node "$source_dir/tests/dos/${3:-cpu_check.js}" "$dist" "$dos" "$(paragraphs VARKECFG)" "$(paragraphs VARKERES)"
