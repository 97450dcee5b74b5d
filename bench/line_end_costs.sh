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
source bench/timing.sh

rounds=${1:-15}
reference=${2:-$(git merge-base HEAD main)}
seed=20261220
lines=6800000 words=240000
small_lines=680000 small_words=24000

cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=build/bench/merge/wordweld
data=build/bench/data
mkdir -p "$data"
# prepare NAME LINES WORDS: the inputs, with CR LF and with LF.
prepare() {
  local input="$data/$1" stamp="$data/$1.$seed.$2.$3"
  if [[ ! -e $stamp ]]; then
    build/bench/bench/generate_inputs "$seed" "$2" "$3" "$input-dictionary.txt" "$input-words.txt"
    touch "$stamp"
  fi
  for file in dictionary words; do
    [[ $input-$file-lf.txt -nt $stamp ]] || tr -d '\r' <"$input-$file.txt" >"$input-$file-lf.txt"
  done
}
prepare x1 "$lines" "$words"
prepare small "$small_lines" "$small_words"
input="$data/x1"

# The reference: the tool alone, built from the commit's files in a folder of
# the build tree, with the build type of the bench preset.
commit=$(git rev-parse --verify "$reference^{commit}")
reference_source=build/bench/reference/$commit
reference_tool=$reference_source/build/merge/wordweld
if [[ ! -x $reference_tool ]]; then
  rm -rf "$reference_source"
  mkdir -p "$reference_source"
  git archive "$commit" | tar -x -C "$reference_source"
  cmake -S "$reference_source" -B "$reference_source/build" -DCMAKE_BUILD_TYPE=Release \
    -DWORDWELD_TESTS=OFF -DWORDWELD_EXAMPLES=OFF >/dev/null
  cmake --build "$reference_source/build" --target wordweld -j8 >/dev/null
fi

tmpfs=$(mktemp -d /dev/shm/wordweld-line-ends-XXXXXX)
trap 'rm -rf "$tmpfs"' EXIT


# Each runner takes the output, and the inputs' name when not the 1x ones.
run_crlf() { "$tool" "${2:-$input}-dictionary.txt" "${2:-$input}-words.txt" "$1"; }
run_reference() { "$reference_tool" "${2:-$input}-dictionary.txt" "${2:-$input}-words.txt" "$1"; }
run_lf() { "$tool" --lf "${2:-$input}-dictionary-lf.txt" "${2:-$input}-words-lf.txt" "$1"; }
runners=(run_crlf run_reference run_lf)

times="$data/line-end-times"
: >"$times"
for runner in "${runners[@]}"; do $runner "$tmpfs/warm" >/dev/null; done
rm -f "$tmpfs/warm"
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < ${#runners[@]}; i++)); do
    runner=${runners[(i + round) % ${#runners[@]}]}
    rm -f "$tmpfs/out"
    echo "$round $runner $(seconds "$runner" "$tmpfs/out")" >>"$times"
  done
done

# ratio A B: the median and minimum over the rounds of A's time over B's.
ratio() {
  local ratios
  ratios=$(awk -v a="$1" -v b="$2" '
    $2 == a { x[$1] = $3 } $2 == b { y[$1] = $3 }
    END { for (r in x) print x[r] / y[r] }' "$times")
  printf 'median %.3f min %.3f' "$(median <<<"$ratios")" "$(minimum <<<"$ratios")"
}
time_of() { awk -v runner="$1" '$2 == runner { print $3 }' "$times" | median; }

echo "line ends: $rounds rounds, $(nproc) processors ($(lscpu | sed -n 's/^Model name: *//p')), output on tmpfs"
echo "  inputs: $(stat -c %s "$input-dictionary.txt" "$input-words.txt" | paste -sd+ | bc) bytes with CR LF, $(stat -c %s "$input-dictionary-lf.txt" "$input-words-lf.txt" | paste -sd+ | bc) with LF"
printf '  wordweld %.3f s, reference %s %.3f s, --lf %.3f s\n' "$(time_of run_crlf)" \
  "$(git rev-parse --short "$commit")" "$(time_of run_reference)" "$(time_of run_lf)"
echo "  wordweld / reference: $(ratio run_crlf run_reference)"
echo "  wordweld --lf on LF / wordweld on CR LF: $(ratio run_lf run_crlf)"

instructions() {  # instructions COMMAND...: what callgrind counts for a run
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
small="$data/small"
small_crlf=$(stat -c %s "$small-dictionary.txt" "$small-words.txt" | paste -sd+ | bc)
small_lf=$(stat -c %s "$small-dictionary-lf.txt" "$small-words-lf.txt" | paste -sd+ | bc)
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
