#!/usr/bin/env bash
# The end-to-end benchmark: wordweld beside a plain copy of its inputs and beside
# a one-pass merge with sort -m, timed interleaved over several rounds on inputs
# generated from a fixed seed; then instruction counts under callgrind, peak
# resident memory, and the micro-benchmarks of the library.
#
#   bench/run_benchmarks.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-7}
seed=20261220
big_lines=6800000 big_words=240000
small_lines=680000 small_words=24000

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=build/bench/merge/wordweld
data=build/bench/data
mkdir -p "$data"

generate() {  # generate NAME LINES WORDS
  local stamp="$data/$1.$seed.$2.$3"
  if [[ ! -e $stamp ]]; then
    build/bench/bench/generate_inputs "$seed" "$2" "$3" "$data/$1-dictionary.txt" "$data/$1-words.txt"
    touch "$stamp"
  fi
}
generate big "$big_lines" "$big_words"
generate small "$small_lines" "$small_words"

bytes_of() { stat -c %s "$@" | paste -sd+ | bc; }

# seconds COMMAND... runs the command once and prints its wall time.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}

run_wordweld() { "$tool" "$1-dictionary.txt" "$1-words.txt" "$1-out-wordweld.txt"; }
run_copy() { cat "$1-dictionary.txt" "$1-words.txt" >"$1-out-copy.txt"; }
run_sort() { LC_ALL=C sort -m "$1-dictionary.txt" "$1-words.txt" -o "$1-out-sort.txt"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

big="$data/big"
for warm in run_wordweld run_copy run_sort; do $warm "$big" >/dev/null; done
: >"$data/times"
for ((round = 0; round < rounds; round++)); do
  # Rotate the order, so that no tool always runs right after another.
  order=(run_wordweld run_copy run_sort)
  for ((i = 0; i < 3; i++)); do
    runner=${order[(i + round) % 3]}
    echo "$runner $(seconds "$runner" "$big")" >>"$data/times"
  done
done
for runner in run_wordweld run_copy run_sort; do
  declare "median_$runner=$(grep "^$runner " "$data/times" | cut -d' ' -f2 | median)"
done

instructions_per_byte() {  # instructions_per_byte INPUT-BYTES COMMAND...
  local bytes=$1
  shift
  local collected
  collected=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p')
  echo "scale=2; $collected / $bytes" | bc
}

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

small="$data/small"
small_bytes=$(bytes_of "$small-dictionary.txt" "$small-words.txt")
wordweld_ipb=$(instructions_per_byte "$small_bytes" "$tool" "$small-dictionary.txt" "$small-words.txt" "$small-out-wordweld.txt")
sort_ipb=$(export LC_ALL=C && instructions_per_byte "$small_bytes" sort -m "$small-dictionary.txt" "$small-words.txt" -o "$small-out-sort.txt")

peak_small=$(peak_kib "$tool" "$small-dictionary.txt" "$small-words.txt" "$small-out-wordweld.txt")
peak_big=$(peak_kib "$tool" "$big-dictionary.txt" "$big-words.txt" "$big-out-wordweld.txt")
peak_none=$(peak_kib "$tool" || true)

printf 'wordweld benchmark: seed %s, dictionary %s lines %s bytes, new words %s lines %s bytes, %s rounds\n' \
  "$seed" "$big_lines" "$(bytes_of "$big-dictionary.txt")" "$big_words" "$(bytes_of "$big-words.txt")" "$rounds"
printf 'median wall time (s): wordweld %.3f  cat %.3f  sort -m %.3f\n' \
  "$median_run_wordweld" "$median_run_copy" "$median_run_sort"
printf 'ratio: wordweld/cat %.2f  wordweld/sort -m %.2f\n' \
  "$(echo "scale=4; $median_run_wordweld / $median_run_copy" | bc)" \
  "$(echo "scale=4; $median_run_wordweld / $median_run_sort" | bc)"
printf 'instructions per input byte (callgrind, %s-line dictionary): wordweld %s  sort -m %s\n' \
  "$small_lines" "$wordweld_ipb" "$sort_ipb"
printf 'peak resident memory (KiB): wordweld %s lines %s  %s lines %s  no operands %s\n' \
  "$small_lines" "$peak_small" "$big_lines" "$peak_big" "$peak_none"

build/bench/bench/blockfile_benchmarks --benchmark_min_time=0.2 2>/dev/null
