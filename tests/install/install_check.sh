#!/bin/sh
# Checks the installed package.
#   install_check.sh stage              install the build tree into EN4_PREFIX
#   install_check.sh find_package DIR   build and run the host with find_package in DIR
#   install_check.sh pkg_config DIR     the same through pkg-config (exit 77: no pkg-config)
# The EN4_* variables come from tests/install/CMakeLists.txt.
set -eu

mode=$1
lib="$EN4_PREFIX/$EN4_LIBDIR"
log=$(mktemp)
trap 'rm -f "$log"' EXIT

fail() {
  echo "install check ($mode): $*" >&2
  exit 1
}

# Runs a command quietly; on failure shows its output and stops.
run() {
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    fail "command failed: $*"
  fi
}

# $1 must be a symbolic link whose target is $2.
link_to() {
  [ -L "$1" ] || fail "$1 is not a symbolic link"
  [ "$(readlink "$1")" = "$2" ] || fail "$1 points to $(readlink "$1"), not $2"
}

case $mode in
stage)
  rm -rf "$EN4_PREFIX"
  run "$EN4_CMAKE" --install "$EN4_BUILD" --prefix "$EN4_PREFIX"
  [ -f "$lib/libvs_en4.so.1.0.0" ] || fail "no $lib/libvs_en4.so.1.0.0"
  link_to "$lib/libvs_en4.so.1" libvs_en4.so.1.0.0
  link_to "$lib/libvs_en4.so" libvs_en4.so.1
  cmp -s "$EN4_PREFIX/include/vs_en4.h" "$EN4_HEADER" || fail "the installed header differs from include/vs_en4.h"
  for f in vs_en4Config.cmake vs_en4ConfigVersion.cmake vs_en4Targets.cmake; do
    [ -f "$lib/cmake/vs_en4/$f" ] || fail "no $lib/cmake/vs_en4/$f"
  done
  [ -f "$lib/pkgconfig/vs_en4.pc" ] || fail "no $lib/pkgconfig/vs_en4.pc"
  # The installed converter finds the host layer and the filter beside it.
  if [ -n "$EN4_SAMPLE" ]; then
    [ -x "$EN4_PREFIX/bin/en4" ] || fail "no $EN4_PREFIX/bin/en4"
    out="$EN4_PREFIX/letter.txt"
    run env -u EN4_FILTER LD_LIBRARY_PATH= "$EN4_PREFIX/bin/en4" text --fields placeholder "$EN4_SAMPLE" -o "$EN4_PREFIX"
    cmp -s "$out" "$EN4_SAMPLE_TEXT" || fail "the installed en4 gave other text than $EN4_SAMPLE_TEXT"
  fi
  echo "installed into $EN4_PREFIX"
  ;;

find_package | pkg_config)
  work=$2
  use_pkg_config=OFF
  if [ "$mode" = pkg_config ]; then
    if ! command -v pkg-config >/dev/null 2>&1; then
      echo "pkg-config is not installed: skipped"
      exit 77
    fi
    use_pkg_config=ON
    # Only the installed package is visible to pkg-config.
    PKG_CONFIG_LIBDIR="$lib/pkgconfig"
    export PKG_CONFIG_LIBDIR
    unset PKG_CONFIG_PATH || true
    pc_prefix=$(pkg-config --variable=prefix vs_en4) || fail "pkg-config does not find vs_en4 in $PKG_CONFIG_LIBDIR"
    [ "$(cd "$pc_prefix" 2>/dev/null && pwd -P)" = "$(cd "$EN4_PREFIX" && pwd -P)" ] ||
      fail "vs_en4.pc installed into $EN4_PREFIX gives the prefix $pc_prefix"
  fi
  rm -rf "$work"
  run "$EN4_CMAKE" -S "$EN4_HOST_SOURCE" -B "$work" -G "$EN4_GENERATOR" \
    -DCMAKE_MAKE_PROGRAM="$EN4_MAKE" -DCMAKE_C_COMPILER="$EN4_CC" \
    -DCMAKE_C_FLAGS="$EN4_CFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$EN4_LDFLAGS" \
    -DCMAKE_PREFIX_PATH="$EN4_PREFIX" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    -DEN4_USE_PKG_CONFIG=$use_pkg_config
  run "$EN4_CMAKE" --build "$work"
  "$work/en4_install_host" "$lib" || fail "the host built with $mode failed"
  ;;

*)
  fail "unknown mode"
  ;;
esac
