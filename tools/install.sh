#!/bin/sh
# make install and make uninstall: varkecfg, varke-resident, their manual pages
# and, when the DOS build exists, its .COM programs, VARKE.ZIP, VARKE.IMG and
# the launcher varkecfg-dos. Install lists every file it puts in place and
# every directory it had to create in a manifest beside them, each as it
# goes, so that uninstall removes exactly those and nothing else, also after
# an install that failed part way.
#
#   install.sh install   DESTDIR PREFIX BUILD [DOS_BUILD]
#   install.sh uninstall DESTDIR PREFIX
# Each ends with one line saying what it installed or removed where; V=1 in
# the environment lists every file as well.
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
  # A staging root that does not exist yet is made; it lies outside what the
  # manifest lists, so uninstall empties it and leaves it.
  if [ -n "$destdir" ]; then mkdir -p "$destdir"; fi
  # The manifest's directory first, so that every later step is noted at once;
  # a second install adds to what the first one recorded.
  list="" pending=""
  make_directories "$prefix/share/varkecfg"
  printf '%s' "$pending" >>"$destdir$manifest"
  chmod 644 "$destdir$manifest"
  list=$destdir$manifest
  note "file $manifest"

  put "$build/varkecfg" 755 "$prefix/bin/varkecfg" -s
  put "$build/varke-resident" 755 "$prefix/bin/varke-resident" -s
  put "$source_dir/man/varkecfg.1" 644 "$prefix/share/man/man1/varkecfg.1"
  put "$source_dir/man/varke-resident.1" 644 "$prefix/share/man/man1/varke-resident.1"
  dos_files=0
  for program in "$dos_build"/*.COM "$dos_build"/VARKE.ZIP "$dos_build"/VARKE.IMG; do
    if [ -f "$program" ]; then
      put "$program" 644 "$prefix/share/varkecfg/dos/${program##*/}"
      dos_files=$((dos_files + 1))
    fi
  done
  # The launcher finds the DOS programs and its key map from bin/ in ../share/varkecfg.
  put "$source_dir/tools/varkecfg-dos" 755 "$prefix/bin/varkecfg-dos"
  put "$source_dir/platform/dos/mapper.map" 644 "$prefix/share/varkecfg/mapper.map"
  put "$source_dir/man/varkecfg-dos.1" 644 "$prefix/share/man/man1/varkecfg-dos.1"

  # Each path once, however many installs added to it.
  awk '!seen[$0]++' "$list" >"$list.new" && chmod 644 "$list.new" && mv "$list.new" "$list"
  where=$destdir$prefix
  dos=""
  [ $dos_files -eq 0 ] || dos=", the DOS files in $where/share/varkecfg/dos"
  echo "installed varkecfg, varke-resident and varkecfg-dos in $where/bin, their manual pages in" \
    "$where/share/man/man1$dos (listed in $destdir$manifest)"
}

# note LINE: one line of the manifest; kept in pending until the manifest exists.
note() {
  if [ -n "$list" ]; then
    echo "$1" >>"$list"
  else
    pending="$pending$1
"
  fi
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
      note "dir $path"
    fi
  done
}

# put FILE MODE PATH [-s]: -s strips a program as it is installed. Noted
# before the copy, so that one cut short is removed too.
put() {
  make_directories "${3%/*}"
  note "file $3"
  install -m "$2" ${4:-} "$1" "$destdir$3"
  if [ "${V:-0}" = 1 ]; then echo "installed $destdir$3"; fi
}

uninstall_all() {
  if [ ! -f "$destdir$manifest" ]; then
    echo "uninstall: nothing installed under $destdir$prefix (no $destdir$manifest)" >&2
    exit 1
  fi
  dirs=$(mktemp)
  trap 'rm -f "$dirs"' EXIT
  removed=0
  # The deepest directories first, so that each is empty when its turn comes.
  awk '$1 == "dir" { sub(/^dir /, ""); print length($0) " " $0 }' "$destdir$manifest" | sort -rn |
    cut -d' ' -f2- >"$dirs"
  while IFS= read -r line; do
    case $line in
      "file $manifest") ;;
      # One that an install cut short may be absent, or another's directory.
      "file "*)
        path=$destdir${line#file }
        if [ -f "$path" ] || [ -L "$path" ]; then
          rm -f "$path"
          removed=$((removed + 1))
          if [ "${V:-0}" = 1 ]; then echo "removed $path"; fi
        fi
        ;;
    esac
  done <"$destdir$manifest"
  rm -f "$destdir$manifest"
  # A directory that holds something else by now stays.
  while IFS= read -r directory; do
    rmdir "$destdir$directory" 2>/dev/null || true
  done <"$dirs"
  echo "removed the $removed files that make install had put under $destdir$prefix"
}

case $action in
  install) install_all ;;
  uninstall) uninstall_all ;;
  *) echo "usage: install.sh install DESTDIR PREFIX BUILD [DOS_BUILD] | uninstall DESTDIR PREFIX" >&2; exit 2 ;;
esac
