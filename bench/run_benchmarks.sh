#!/usr/bin/env bash
# The end-to-end benchmark: wordweld beside a copy of its inputs in pieces of
# 9,980 bytes (the same reads and writes the merge makes), the same copy made
# durable on the disk before it closes (as wordweld makes its output), cat, and
# LC_ALL=C sort -m, interleaved round by round on inputs generated from a fixed
# seed at 1, 4 and 10 times the base size, with the outputs on tmpfs and on the
# disk, each run writing a new file; then instructions per input byte under
# callgrind, peak resident memory at each size, the instructions of the C++
# interface's loops beside the block operations', and the micro-benchmarks of
# the library and of its byte scans and copies. The instructions are counted
# also on the word lists of /usr/share/dict that are installed (bench/word_lists.sh).
#
#   bench/run_benchmarks.sh [rounds [size...]]    defaults: 9 rounds, sizes 1 4 10
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/comparisons.sh

rounds=${1:-9}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(1 4 10)
seed=20261220
base_lines=6800000 base_words=240000
small_lines=680000 small_words=24000

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=build/bench/merge/wordweld
copy=build/bench/bench/same_unit_copy
data=build/bench/data
mkdir -p "$data"
tmpfs=$(mktemp -d /dev/shm/wordweld-bench-XXXXXX)
disk=$(mktemp -d "$PWD/$data/out-XXXXXX")
trap 'rm -rf "$tmpfs" "$disk"' EXIT

generate() {  # generate NAME LINES WORDS
  local stamp="$data/$1.$seed.$2.$3"
  if [[ ! -e $stamp ]]; then
    build/bench/bench/generate_inputs "$seed" "$2" "$3" "$data/$1-dictionary.txt" "$data/$1-words.txt"
    touch "$stamp"
  fi
}

bytes_of() { stat -c %s "$@" | paste -sd+ | bc; }


run_wordweld() { "$tool" "$1-dictionary.txt" "$1-words.txt" "$2"; }
run_copy() { "$copy" "$1-dictionary.txt" "$1-words.txt" "$2"; }
run_synced_copy() { "$copy" --sync "$1-dictionary.txt" "$1-words.txt" "$2"; }
run_cat() { cat "$1-dictionary.txt" "$1-words.txt" >"$2"; }
run_sort() { LC_ALL=C sort -m "$1-dictionary.txt" "$1-words.txt" -o "$2"; }
runners=(run_wordweld run_copy run_synced_copy run_cat run_sort)

# measure INPUT OUTPUT-FOLDER LABEL: rounds of all five, the order rotated each
# round so that none always follows another; each writes a new output file.
measure() {
  local input=$1 folder=$2 label=$3 times="$data/times"
  : >"$times"
  for runner in "${runners[@]}"; do $runner "$input" "$folder/warm" >/dev/null; done
  rm -f "$folder/warm"
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < ${#runners[@]}; i++)); do
      local runner=${runners[(i + round) % ${#runners[@]}]}
      rm -f "$folder/out"
      echo "$round $runner $(seconds "$runner" "$input" "$folder/out")" >>"$times"
    done
  done
  rm -f "$folder/out"
  local line="$label:"
  line+=$(printf ' wordweld %.3f s' "$(awk '$2 == "run_wordweld" { print $3 }' "$times" | median)")
  for other in run_copy run_synced_copy run_cat run_sort; do
    local ratios
    ratios=$(awk -v other="$other" '
      $2 == "run_wordweld" { w[$1] = $3 } $2 == other { o[$1] = $3 }
      END { for (r in w) print w[r] / o[r] }' "$times")
    line+=$(printf ', /%s median %.2f min %.2f' "${other#run_}" "$(median <<<"$ratios")" "$(minimum <<<"$ratios")")
  done
  echo "$line"
}

echo "wordweld benchmark: seed $seed, $rounds rounds; $(nproc) processors ($(lscpu | sed -n 's/^Model name: *//p')), tmpfs $tmpfs, disk $(df -T "$disk" | awk 'NR == 2 { print $2 }') $disk"
for size in "${sizes[@]}"; do
  generate "x$size" $((base_lines * size)) $((base_words * size))
  input="$data/x$size"
  echo "${size}x: dictionary $((base_lines * size)) lines $(bytes_of "$input-dictionary.txt") bytes, new words $((base_words * size)) lines $(bytes_of "$input-words.txt") bytes"
  measure "$input" "$tmpfs" "  output on tmpfs"
  measure "$input" "$disk" "  output on disk"
  per_byte=$(awk '$2 == "run_wordweld" { print $3 }' "$data/times" | median)
  printf '  wordweld ns per input byte (disk runs): %.3f\n' \
    "$(echo "scale=6; $per_byte * 1000000000 / $(bytes_of "$input-dictionary.txt" "$input-words.txt")" | bc)"
  printf '  peak resident memory (KiB): %s\n' \
    "$(/usr/bin/time -f %M "$tool" "$input-dictionary.txt" "$input-words.txt" "$tmpfs/out" 2>&1 >/dev/null | tail -1)"
  rm -f "$tmpfs/out"
done
printf 'peak resident memory with no operands (KiB): %s\n' "$( (/usr/bin/time -f %M "$tool" || true) 2>&1 >/dev/null | tail -1)"

instructions() {  # instructions COMMAND...: what callgrind counts for a run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
generate small "$small_lines" "$small_words"
small="$data/small"
small_bytes=$(bytes_of "$small-dictionary.txt" "$small-words.txt")
whole=$(instructions "$tool" "$small-dictionary.txt" "$small-words.txt" "$tmpfs/out")
start=$(instructions "$tool" --version)
sort_whole=$(export LC_ALL=C && instructions sort -m "$small-dictionary.txt" "$small-words.txt" -o "$tmpfs/out")
printf 'instructions per input byte (callgrind, %s-line dictionary, %s bytes): wordweld %.2f (%s, of which %s to start and end), sort -m %.2f\n' \
  "$small_lines" "$small_bytes" "$(echo "scale=4; $whole / $small_bytes" | bc)" "$whole" "$start" \
  "$(echo "scale=4; $sort_whole / $small_bytes" | bc)"

# The merge's instructions on real word lists (each lower-cased and in byte
# order, one word in a hundred held out as the new words) and on a list of
# words with many endings: per input byte and per dictionary line.
lists=()
for name in american-english-large american-english british-english french ngerman; do
  if [[ $name == american-english && ${#lists[@]} -ne 0 ]]; then continue; fi
  if [[ -r /usr/share/dict/$name ]]; then lists+=("/usr/share/dict/$name"); fi
done
if ((${#lists[@]})); then
  echo "instructions of wordweld on word lists (callgrind; 1 word in 100 held out as the new words):"
  for name in $(bench/word_lists.sh "$data" "${lists[@]}"); do
    list="$data/$name"
    list_bytes=$(bytes_of "$list-dictionary.txt" "$list-words.txt")
    list_lines=$(wc -l <"$list-dictionary.txt")
    count=$(instructions "$tool" "$list-dictionary.txt" "$list-words.txt" "$tmpfs/out")
    printf '  %s: %s dictionary lines, %s bytes: %.2f per input byte, %.1f per dictionary line\n' \
      "$name" "$list_lines" "$list_bytes" "$(echo "scale=4; $count / $list_bytes" | bc)" \
      "$(echo "scale=4; $count / $list_lines" | bc)"
  done
fi

# The byte scans and copies on lines of a dictionary's lengths, in memory:
# instructions per line under callgrind, and time with Google Benchmark.
costs=build/bench/bench/byte_run_costs
text_bytes=$("$costs" none 1)
lines=100000 cost_rounds=20
none=$(instructions "$costs" none "$cost_rounds")
line="byte runs, instructions per line ($lines lines of $text_bytes bytes):"
for way in find find-with-words memchr copy memcpy; do
  line+=$(printf ' %s %.1f' "$way" "$(echo "scale=4; ($(instructions "$costs" "$way" "$cost_rounds") - $none) / ($lines * $cost_rounds)" | bc)")
done
echo "$line"

# The loops of the C++ interface beside those of the block operations, over
# the same lines written to tmpfs: instructions per byte under callgrind.
interface=build/bench/bench/interface_costs
interface_rounds=5
read -r crlf_bytes lf_bytes < <("$interface" none "$tmpfs" 1)
interface_none=$(instructions "$interface" none "$tmpfs" "$interface_rounds")
per_byte() {  # per_byte WAY BYTES
  echo "scale=4; ($(instructions "$interface" "$1" "$tmpfs" "$interface_rounds") - $interface_none) / ($2 * $interface_rounds)" | bc
}
read_line=$(per_byte read-line "$crlf_bytes") reader=$(per_byte reader "$crlf_bytes")
write_record=$(per_byte write-record "$crlf_bytes") writer=$(per_byte writer "$crlf_bytes")
printf 'C++ interface, instructions per byte (the same lines, %s bytes with CR LF, %s with LF): ReadLine %.2f, Reader %.2f (%.3f of it), Reader of LF %.2f, into a string %.2f; WriteRecord %.2f, Writer %.2f (%.3f of it), Writer of LF %.2f\n' \
  "$crlf_bytes" "$lf_bytes" "$read_line" "$reader" "$(echo "scale=4; $reader / $read_line" | bc)" \
  "$(per_byte reader-lf "$lf_bytes")" "$(per_byte reader-string "$lf_bytes")" "$write_record" "$writer" \
  "$(echo "scale=4; $writer / $write_record" | bc)" "$(per_byte writer-lf "$lf_bytes")"
rm -f "$tmpfs"/lines-*.txt

# Each micro-benchmark five times, the repetitions of all interleaved in random
# order; the medians.
build/bench/bench/blockfile_benchmarks --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true 2>/dev/null | grep -v -E '_(mean|stddev|cv) '
