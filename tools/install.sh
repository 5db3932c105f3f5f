#!/bin/sh
# make install and make uninstall: varkecfg, varke-resident, their manual pages
# and, when the DOS build exists, its .COM programs, VARKE.ZIP, VARKE.IMG and
# the launcher varkecfg-dos. Install lists every file
# it puts in place and every directory it had to create in a manifest beside
# them, so that uninstall removes exactly those and nothing else.
#
#   install.sh install   DESTDIR PREFIX BUILD [DOS_BUILD]
#   install.sh uninstall DESTDIR PREFIX
set -eu

action=$1
destdir=$2
prefix=$3
build=${4:-build}
dos_build=${5:-$build/dos}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
case $prefix in
  /*) ;;
  *) echo "$action: PREFIX must be an absolute path, not \"$prefix\"" >&2; exit 2 ;;
esac
prefix=${prefix%/}
# Paths in the manifest are the installed ones, DESTDIR left out.
manifest=$prefix/share/varkecfg/installed

install_all() {
  for program in varkecfg varke-resident; do
    if [ ! -x "$build/$program" ]; then
      echo "install: $build/$program is not built; run make first" >&2
      exit 1
    fi
  done
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  # A staging root that does not exist yet is made; it lies outside what the
  # manifest lists, so uninstall empties it and leaves it.
  if [ -n "$destdir" ]; then mkdir -p "$destdir"; fi
  # A second install adds to what the first one recorded.
  if [ -f "$destdir$manifest" ]; then cat "$destdir$manifest" >"$list"; fi

  put "$build/varkecfg" 755 "$prefix/bin/varkecfg" -s
  put "$build/varke-resident" 755 "$prefix/bin/varke-resident" -s
  put "$source_dir/man/varkecfg.1" 644 "$prefix/share/man/man1/varkecfg.1"
  put "$source_dir/man/varke-resident.1" 644 "$prefix/share/man/man1/varke-resident.1"
  for program in "$dos_build"/*.COM "$dos_build"/VARKE.ZIP "$dos_build"/VARKE.IMG; do
    if [ -f "$program" ]; then put "$program" 644 "$prefix/share/varkecfg/dos/${program##*/}"; fi
  done
  # The launcher finds the DOS programs and its key map from bin/ in ../share/varkecfg.
  put "$source_dir/tools/varkecfg-dos" 755 "$prefix/bin/varkecfg-dos"
  put "$source_dir/platform/dos/mapper.map" 644 "$prefix/share/varkecfg/mapper.map"
  put "$source_dir/man/varkecfg-dos.1" 644 "$prefix/share/man/man1/varkecfg-dos.1"

  make_directories "$prefix/share/varkecfg"
  echo "file $manifest" >>"$list"
  awk '!seen[$0]++' "$list" >"$destdir$manifest"
  chmod 644 "$destdir$manifest"
}

# Creates the missing directories of a path one by one, each noted.
make_directories() {
  path=""
  rest=${1#/}
  while [ -n "$rest" ]; do
    part=${rest%%/*}
    case $rest in */*) rest=${rest#*/} ;; *) rest="" ;; esac
    path=$path/$part
    if [ ! -d "$destdir$path" ]; then
      mkdir "$destdir$path"
      echo "dir $path" >>"$list"
    fi
  done
}

# put FILE MODE PATH [-s]: -s strips a program as it is installed.
put() {
  make_directories "${3%/*}"
  install -m "$2" ${4:-} "$1" "$destdir$3"
  echo "file $3" >>"$list"
  echo "installed $destdir$3"
}

uninstall_all() {
  if [ ! -f "$destdir$manifest" ]; then
    echo "uninstall: nothing installed under $destdir$prefix (no $destdir$manifest)" >&2
    exit 1
  fi
  dirs=$(mktemp)
  trap 'rm -f "$dirs"' EXIT
  # The deepest directories first, so that each is empty when its turn comes.
  awk '$1 == "dir" { sub(/^dir /, ""); print length($0) " " $0 }' "$destdir$manifest" | sort -rn |
    cut -d' ' -f2- >"$dirs"
  while IFS= read -r line; do
    case $line in
      "file $manifest") ;;
      "file "*) rm -f "$destdir${line#file }" && echo "removed $destdir${line#file }" ;;
    esac
  done <"$destdir$manifest"
  rm -f "$destdir$manifest"
  # A directory that holds something else by now stays.
  while IFS= read -r directory; do
    rmdir "$destdir$directory" 2>/dev/null || true
  done <"$dirs"
}

case $action in
  install) install_all ;;
  uninstall) uninstall_all ;;
  *) echo "usage: install.sh install DESTDIR PREFIX BUILD [DOS_BUILD] | uninstall DESTDIR PREFIX" >&2; exit 2 ;;
esac
