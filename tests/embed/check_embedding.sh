#!/usr/bin/env bash
# Embeds the repository in another project, with GoogleTest hidden from it: the
# embedding configures without a warning, builds the library alone (no tool, no
# tests), its program runs, and installing it installs nothing of ours.
#
#   check_embedding.sh SOURCE-DIR subdirectory|FetchContent
# FetchContent clones the repository's current commit, so it needs a git
# checkout; elsewhere the case is skipped (exit 77).
set -euo pipefail
source=$1 mode=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

commit=HEAD
if [[ $mode == FetchContent ]]; then
  commit=$(git -C "$source" rev-parse HEAD 2>/dev/null) || { echo "not a git checkout"; exit 77; }
fi
# GoogleTest is hidden: a find_package of it would fail the configuration.
log=$(cmake --no-warn-unused-cli -S "$source/tests/embed" -B "$scratch/build" -DEMBED_WITH="$mode" \
  -DWORDWELD_REPOSITORY="$source" -DWORDWELD_COMMIT="$commit" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON 2>&1) || { echo "$log"; exit 1; }
if grep -q 'CMake Warning' <<<"$log"; then
  echo "$log"
  exit 1
fi
cmake --build "$scratch/build" -j 4 >/dev/null
test "$("$scratch/build/consumer" "$scratch/out.txt")" = $'hello\nhell'
test "$("$scratch/build/lines_consumer" "$scratch/lines.txt")" = \
  $'hello\nhell\nblockfile: No such file or directory'
if find "$scratch/build" -name wordweld -type f | grep -q .; then
  echo "the tool was built"
  exit 1
fi
cmake --install "$scratch/build" --prefix "$scratch/prefix" >/dev/null
if [[ -n $(find "$scratch/prefix" -type f 2>/dev/null) ]]; then
  echo "installed:"
  find "$scratch/prefix" -type f
  exit 1
fi
echo "embedded with $mode: the library alone, nothing installed"
