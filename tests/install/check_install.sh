#!/usr/bin/env bash
# Installs blockfile into a scratch prefix, then builds and runs a small program
# against it through its CMake package and through pkg-config, the latter as
# C++23 to show that the .pc file sets no language standard.
#
#   check_install.sh SOURCE-DIR BUILD-DIR   installs that build (static, relative folders)
#   check_install.sh SOURCE-DIR shared      builds and installs a shared library with the tool
#   check_install.sh SOURCE-DIR absolute    builds and installs with absolute install folders
set -euo pipefail
source=$1 variant=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

build_fresh() {  # build_fresh CMAKE-OPTIONS...
  cmake -S "$source" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DWORDWELD_TESTS=OFF "$@" >/dev/null
  cmake --build "$scratch/build" -j 4 >/dev/null
  cmake --install "$scratch/build" --prefix "$prefix" >/dev/null
}

case $variant in
  shared)
    build_fresh -DBUILD_SHARED_LIBS=ON
    library=$(find "$prefix" -name 'libblockfile.so.*.*.*')
    soname=$(objdump -p "$library" | awk '/SONAME/ { print $2 }')
    test "$soname" = "libblockfile.so.0.1" || { echo "SONAME $soname"; exit 1; }
    exported=$(nm -DC --defined-only "$library")
    grep -q 'blockfile::OpenBlock' <<<"$exported"
    grep -q 'blockfile::detail::ReadLineSlow' <<<"$exported"
    if grep -E ' blockfile::(posix::|File(Open|Create|Read|Write|Seek|Close)\()' <<<"$exported"; then
      echo "the file services are exported"
      exit 1
    fi
    # The installed tool finds the library through its run path.
    "$prefix/bin/wordweld" "$source/examples/dictionary.txt" "$source/examples/new-words.txt" \
      "$scratch/merged.txt" >/dev/null
    cmp "$scratch/merged.txt" "$source/examples/merged.txt"
    ;;
  absolute)
    build_fresh -DWORDWELD_TOOL=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
      -DCMAKE_INSTALL_LIBDIR="$scratch/elsewhere/lib" -DCMAKE_INSTALL_INCLUDEDIR="$scratch/headers"
    test -f "$scratch/headers/blockfile/blockfile.h"
    test -f "$scratch/headers/blockfile/detail/byte_runs.h"
    ;;
  *)
    cmake --install "$variant" --prefix "$prefix" >/dev/null
    test -x "$prefix/bin/wordweld"
    test -f "$prefix/share/man/man1/wordweld.1"
    test -f "$prefix/share/doc/wordweld/LICENSE"
    ;;
esac

expected=$'hello\nhell'
expected_lines=$'hello\nhell\nblockfile: No such file or directory'
cmake -S "$source/tests/install/consumer" -B "$scratch/cmake-build" \
  -DCMAKE_PREFIX_PATH="$prefix;$scratch/elsewhere" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
test "$("$scratch/cmake-build/consumer" "$scratch/cmake.txt")" = "$expected"
test "$("$scratch/cmake-build/lines_consumer" "$scratch/cmake-lines.txt")" = "$expected_lines"

pc_dir=$(dirname "$(find "$prefix" "$scratch/elsewhere" -name blockfile.pc 2>/dev/null | head -1)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs blockfile)
if grep -q -- '-std=' <<<"$flags"; then
  echo "pkg-config sets a language standard: $flags"
  exit 1
fi
# shellcheck disable=SC2086
c++ -std=c++23 "$source/tests/install/consumer/main.cpp" -o "$scratch/pc-consumer" $flags
# shellcheck disable=SC2086
c++ -std=c++20 "$source/tests/install/consumer/lines.cpp" -o "$scratch/pc-lines-consumer" $flags
libdir=$(PKG_CONFIG_PATH=$pc_dir pkg-config --variable=libdir blockfile)
test "$(LD_LIBRARY_PATH=$libdir "$scratch/pc-consumer" "$scratch/pc.txt")" = "$expected"
test "$(LD_LIBRARY_PATH=$libdir "$scratch/pc-lines-consumer" "$scratch/pc-lines.txt")" = \
  "$expected_lines"
# Below C++20 the headers say what they need.
# shellcheck disable=SC2086
if c++ -std=c++17 -c "$source/tests/install/consumer/lines.cpp" -o "$scratch/old.o" $flags \
  2>"$scratch/old.log"; then
  echo "the headers compiled as C++17"
  exit 1
fi
grep -q 'blockfile needs C++20' "$scratch/old.log"
echo "installed package ($variant) used through CMake and pkg-config"
