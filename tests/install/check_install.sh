#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs a small program
# against the installed blockfile, once through its CMake package and once
# through pkg-config; also checks that the tool and its manual were installed.
#
#   check_install.sh BUILD-DIR SOURCE-DIR
set -euo pipefail
build=$1 source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/wordweld"
test -f "$prefix/share/man/man1/wordweld.1"

expected=$'hello\nhell'
cmake -S "$source/tests/install/consumer" -B "$scratch/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/cmake-build" >/dev/null
test "$("$scratch/cmake-build/consumer" "$scratch/cmake.txt")" = "$expected"

pc_dir=$(dirname "$(find "$prefix" -name blockfile.pc)")
flags=$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs blockfile)
# shellcheck disable=SC2086
c++ "$source/tests/install/consumer/main.cpp" -o "$scratch/pc-consumer" $flags
test "$("$scratch/pc-consumer" "$scratch/pc.txt")" = "$expected"
echo "installed package used through CMake and pkg-config"
