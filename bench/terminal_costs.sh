#!/usr/bin/env bash
# What a terminal costs the merge: wordweld with standard output on a
# pseudo-terminal beside wordweld -q on one, and the tool built from a
# reference commit on one beside the same, on the 1x and 4x inputs of
# run_benchmarks.sh, outputs on tmpfs. script(1) gives each run its terminal
# and copies what it shows to /dev/null, so that every run pays for the same
# terminal but for what the tool writes to it. The runs are interleaved round
# by round, the order rotated each round; each figure is the median (and the
# minimum) over the rounds of one time divided by the other in the same round.
#
#   bench/terminal_costs.sh [rounds [reference]]
#     defaults: 15 rounds, the commit where this branch left main
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/comparisons.sh

rounds=${1:-15}
reference=${2:-$(git merge-base HEAD main)}

build_bench
tool=build/bench/merge/wordweld
build_reference "$reference"
tmpfs=$(mktemp -d /dev/shm/wordweld-terminal-XXXXXX)
trap 'rm -rf "$tmpfs"' EXIT

on_terminal() { script -qec "$*" /dev/null; }
run_terminal() { on_terminal "$tool" "$input-dictionary.txt" "$input-words.txt" "$1"; }
run_quiet() { on_terminal "$tool" -q "$input-dictionary.txt" "$input-words.txt" "$1"; }
run_reference() { on_terminal "$reference_tool" "$input-dictionary.txt" "$input-words.txt" "$1"; }
run_reference_quiet() {
  on_terminal "$reference_tool" -q "$input-dictionary.txt" "$input-words.txt" "$1"
}

echo "terminal: $rounds rounds, $(nproc) processors ($(lscpu | sed -n 's/^Model name: *//p')), output on tmpfs, reference $(git rev-parse --short "$reference")"
times="$data/terminal-times"
for size in 1 4; do
  prepare "x$size" $((6800000 * size)) $((240000 * size))
  input="$data/x$size"
  interleave "$rounds" "$tmpfs" "$times" run_terminal run_quiet run_reference run_reference_quiet
  printf '%sx: on a terminal %.3f s, with -q %.3f s; reference %.3f s, with -q %.3f s\n' "$size" \
    "$(time_of "$times" run_terminal)" "$(time_of "$times" run_quiet)" \
    "$(time_of "$times" run_reference)" "$(time_of "$times" run_reference_quiet)"
  echo "  wordweld on a terminal / with -q: $(ratio "$times" run_terminal run_quiet)"
  echo "  reference on a terminal / with -q: $(ratio "$times" run_reference run_reference_quiet)"
  echo "  wordweld with -q / reference with -q: $(ratio "$times" run_quiet run_reference_quiet)"
done
