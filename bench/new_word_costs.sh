#!/usr/bin/env bash
# What the rules of new words cost: wordweld beside the same tool built from a
# reference commit (the default merge's figures kept), and wordweld
# --longest 80 and wordweld --keep-case beside wordweld, on the same inputs:
# the 1x inputs of run_benchmarks.sh and the word lists of /usr/share/dict
# installed, made by bench/word_lists.sh (lower-cased, one word in a hundred
# held out as the new words). The runs are interleaved round by round, the
# order rotated each round, the outputs on tmpfs; each figure is the median
# (and the minimum) over the rounds of one time divided by the other in the
# same round. Lists under 5 MB, whose runs are mostly the start of a process,
# are counted under callgrind only.
#
#   bench/new_word_costs.sh [rounds [reference]]
#     defaults: 15 rounds, the commit where this branch left main
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/comparisons.sh

rounds=${1:-15}
reference=${2:-$(git merge-base HEAD main)}

build_bench
tool=build/bench/merge/wordweld
prepare x1 6800000 240000
build_reference "$reference"
lists=()
for name in american-english french ngerman polish bulgarian; do
  if [[ -r /usr/share/dict/$name ]]; then lists+=("/usr/share/dict/$name"); fi
done
names=(x1)
if ((${#lists[@]})); then
  for name in $(bench/word_lists.sh "$data" "${lists[@]}"); do names+=("$name"); done
fi

tmpfs=$(mktemp -d /dev/shm/wordweld-new-words-XXXXXX)
trap 'rm -rf "$tmpfs"' EXIT

# Each runner runs its command under $counted when that is set: instructions.
counted=
run_default() { $counted "$tool" "$input-dictionary.txt" "$input-words.txt" "$1"; }
run_reference() { $counted "$reference_tool" "$input-dictionary.txt" "$input-words.txt" "$1"; }
run_longest() { $counted "$tool" --longest 80 "$input-dictionary.txt" "$input-words.txt" "$1"; }
run_keep_case() { $counted "$tool" --keep-case "$input-dictionary.txt" "$input-words.txt" "$1"; }
runners=(run_default run_reference run_longest run_keep_case)

echo "new words' rules: $rounds rounds, $(nproc) processors ($(lscpu | sed -n 's/^Model name: *//p')), output on tmpfs, reference $(git rev-parse --short "$reference")"
times="$data/new-word-times"
for name in "${names[@]}"; do
  input="$data/$name"
  bytes=$(bytes_of "$input-dictionary.txt" "$input-words.txt")
  echo "$name: $(wc -l <"$input-dictionary.txt") dictionary lines, $(wc -l <"$input-words.txt") new words, $bytes bytes"
  if ((bytes >= 5000000)); then
    interleave "$rounds" "$tmpfs" "$times" "${runners[@]}"
    printf '  wordweld %.3f s; / reference %s; --longest 80 / wordweld %s; --keep-case / wordweld %s\n' \
      "$(time_of "$times" run_default)" "$(ratio "$times" run_default run_reference)" \
      "$(ratio "$times" run_longest run_default)" "$(ratio "$times" run_keep_case run_default)"
  fi
  line="  instructions per input byte (callgrind):"
  for runner in "${runners[@]}"; do
    count=$(counted=instructions "$runner" "$tmpfs/out" 2>/dev/null)
    line+=$(printf ' %s %.3f' "${runner#run_}" "$(echo "scale=6; $count / $bytes" | bc)")
  done
  echo "$line"
done
