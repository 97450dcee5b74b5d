#!/usr/bin/env bash
# What the line ends cost, on the 1x inputs of run_benchmarks.sh with the
# output on tmpfs: wordweld beside the same tool built from a reference commit
# on the same CR LF inputs (the price of a change such as looking for LFs in
# the whole of each input), and wordweld --lf on the same words with LF line
# ends beside wordweld on CR LF. The runs are interleaved round by round, the
# order rotated each round; each figure is the median (and the minimum) over
# the rounds of one time divided by the other in the same round.
#
#   bench/line_end_costs.sh [rounds [reference]]
#     defaults: 15 rounds, the commit where this branch left main
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/comparisons.sh

rounds=${1:-15}
reference=${2:-$(git merge-base HEAD main)}
lines=6800000 words=240000
small_lines=680000 small_words=24000

build_bench
tool=build/bench/merge/wordweld
prepare x1 "$lines" "$words"
prepare small "$small_lines" "$small_words"
input="$data/x1"
build_reference "$reference"

tmpfs=$(mktemp -d /dev/shm/wordweld-line-ends-XXXXXX)
trap 'rm -rf "$tmpfs"' EXIT

# Each runner takes the output, and the inputs' name when not the 1x ones.
run_crlf() { "$tool" "${2:-$input}-dictionary.txt" "${2:-$input}-words.txt" "$1"; }
run_reference() { "$reference_tool" "${2:-$input}-dictionary.txt" "${2:-$input}-words.txt" "$1"; }
run_lf() { "$tool" --lf "${2:-$input}-dictionary-lf.txt" "${2:-$input}-words-lf.txt" "$1"; }

times="$data/line-end-times"
interleave "$rounds" "$tmpfs" "$times" run_crlf run_reference run_lf

echo "line ends: $rounds rounds, $(nproc) processors ($(lscpu | sed -n 's/^Model name: *//p')), output on tmpfs"
echo "  inputs: $(bytes_of "$input-dictionary.txt" "$input-words.txt") bytes with CR LF, $(bytes_of "$input-dictionary-lf.txt" "$input-words-lf.txt") with LF"
printf '  wordweld %.3f s, reference %s %.3f s, --lf %.3f s\n' "$(time_of "$times" run_crlf)" \
  "$(git rev-parse --short "$reference")" "$(time_of "$times" run_reference)" \
  "$(time_of "$times" run_lf)"
echo "  wordweld / reference: $(ratio "$times" run_crlf run_reference)"
echo "  wordweld --lf on LF / wordweld on CR LF: $(ratio "$times" run_lf run_crlf)"

small="$data/small"
small_crlf=$(bytes_of "$small-dictionary.txt" "$small-words.txt")
small_lf=$(bytes_of "$small-dictionary-lf.txt" "$small-words-lf.txt")
per_byte() {  # per_byte BYTES COMMAND...
  local bytes=$1
  shift
  echo "scale=4; $(instructions "$@") / $bytes" | bc
}
printf '  instructions per input byte (callgrind, %s-line dictionary): wordweld %.3f, reference %.3f, --lf %.3f\n' \
  "$small_lines" \
  "$(per_byte "$small_crlf" "$tool" "$small-dictionary.txt" "$small-words.txt" "$tmpfs/out")" \
  "$(per_byte "$small_crlf" "$reference_tool" "$small-dictionary.txt" "$small-words.txt" "$tmpfs/out")" \
  "$(per_byte "$small_lf" "$tool" --lf "$small-dictionary-lf.txt" "$small-words-lf.txt" "$tmpfs/out")"
