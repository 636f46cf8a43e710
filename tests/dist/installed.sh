#!/usr/bin/env bash
# Checks of an install into a scratch prefix, one per CTest test:
#   installed.sh install PREFIX BUILD        cmake --install BUILD into an empty PREFIX
#   installed.sh desktop PREFIX              the desktop entry passes desktop-file-validate, and
#                                            the program and icon it names are installed
#   installed.sh appstream PREFIX            the AppStream data passes appstreamcli (no network),
#                                            with the desktop entry it launches
#   installed.sh programs PREFIX VERSION P…  the installed programs P run from there
#   installed.sh manuals PREFIX              every manual page formats without a warning
#   installed.sh self-contained PREFIX DIR…  nothing installed names any of the folders DIR
#   installed.sh package OUT BUILD           the Debian package builds and lintian finds nothing
#   installed.sh remove PREFIX
set -euo pipefail
what=$1 prefix=$2
shift 2
fail() { echo "FAIL: $*" >&2; exit 1; }

case $what in
  install)
    build=$1
    rm -rf "$prefix"
    mkdir -p "$prefix"
    cmake --install "$build" --prefix "$prefix"
    ;;

  desktop)
    entry=$prefix/share/applications/tavlo.desktop
    [ -f "$entry" ] || fail "no $entry"
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    # Hints are not failures, but anything else it says is.
    if printf '%s\n' "$out" | grep -v ': hint: ' | grep -q .; then fail "desktop-file-validate: $out"; fi
    # What it names is installed: the program it runs, and its icon in the theme, each
    # picture in the folder of its own size.
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$prefix/bin/$exec_program" ] || fail "Exec names $exec_program, not in $prefix/bin"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon"
    n=0
    for png in "$prefix"/share/icons/hicolor/*x*/apps/"$icon".png; do
      [ -f "$png" ] || fail "no PNG icon $icon"
      size=$(basename "$(dirname "$(dirname "$png")")")
      file "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}," || fail "$png: $(file -b "$png")"
      n=$((n + 1))
    done
    [ "$n" -ge 4 ] || fail "only $n PNG sizes of $icon"
    ;;

  appstream)
    data=$prefix/share/metainfo/org.tavlo.tavlo.metainfo.xml
    [ -f "$data" ] || fail "no $data"
    appstreamcli validate --no-net "$data"
    # The whole tree: the desktop entry the data launches is there.
    appstreamcli validate-tree --no-net "$prefix"
    ;;

  programs)
    version=$1
    shift
    # From the install, in a folder of its own, without a display or the build's files near.
    cd "$(mktemp -d)"
    trap 'rm -rf "$PWD"' EXIT
    for program in "$@"; do
      exe=$prefix/bin/$program
      [ -x "$exe" ] || fail "$exe is not there"
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --help) || fail "$program --help exited $?"
      grep -q "^usage: $program" <<<"$out" || fail "$program --help printed: $out"
      out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$exe" --version) || fail "$program --version exited $?"
      [ "$out" = "$program $version" ] || fail "$program --version printed: $out"
    done
    ;;

  manuals)
    n=0
    for page in "$prefix"/share/man/man1/*.1.gz; do
      out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) ||
        fail "man $page exited $?"
      [ -z "$out" ] || fail "$page: $out"
      n=$((n + 1))
    done
    [ "$n" -ge 3 ] || fail "only $n manual pages in $prefix/share/man/man1"
    ;;

  self-contained)
    scratch=$(mktemp)
    trap 'rm -f "$scratch"' EXIT
    while IFS= read -r -d '' file; do
      if [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ]; then
        paths=$(readelf -d "$file" | grep -E 'RPATH|RUNPATH' || true)
        [ -z "$paths" ] || fail "$file has a library path: $paths"
        # What the program can see at run time; the debugging sections only name sources.
        objcopy --strip-debug "$file" "$scratch"
        look=$scratch
      else
        look=$file
      fi
      for dir in "$@"; do
        if grep -qF -- "$dir" "$look"; then fail "$file names $dir"; fi
        if [ "${file%.gz}" != "$file" ] && zcat "$file" | grep -qF -- "$dir"; then fail "$file names $dir"; fi
      done
    done < <(find "$prefix" -type f -print0)
    # And no link leads out of the install.
    while IFS= read -r -d '' link; do
      target=$(readlink -m "$link")
      case $target in "$prefix"/*) ;; *) fail "$link is a link to $target" ;; esac
    done < <(find "$prefix" -type l -print0)
    ;;

  package)
    build=$1 out=$prefix
    rm -rf "$out"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
    deb=$(ls "$out"/tavlo_*.deb)
    # Not one error or warning (the notes that stay are listed in README "Install").
    lintian --fail-on error,warning "$deb"
    rm -rf "$out"
    ;;

  remove)
    rm -rf "$prefix"
    ;;

  *)
    fail "unknown check $what"
    ;;
esac
