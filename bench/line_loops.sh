#!/usr/bin/env bash
# The line loops side by side: the lines of a 100 MB file of LF lines (the
# American word list, 102 times over) counted by wc -l, by the C++ interface
# (Reader::Lines(), Reader::ReadLine into a std::string, Reader::Pieces()), by
# std::getline and by fgets; and the same words with CR LF ends read by the
# block operations' ReadLine and ReadString loops. Each way runs as its own
# process (bench/line_loops.cpp), in the page cache, interleaved round by
# round with the order rotated each round, beside the same program built
# against a reference commit's library. Each figure is the median over the
# rounds of one time divided by another in the same round.
#
#   bench/line_loops.sh [rounds [reference]]
#     defaults: 21 rounds, the commit where this branch left main
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/comparisons.sh

rounds=${1:-21}
reference=${2:-$(git merge-base HEAD main)}
list=/usr/share/dict/american-english
copies=102

# This program and the reference's are built alike: the same compile of
# bench/line_loops.cpp, each against its own library of the bench preset's
# build type, so that only the libraries differ.
cmake --preset bench >/dev/null
cmake --build --preset bench --target blockfile >/dev/null
loops=build/bench/bench/line_loops-side-by-side
build_loops() {  # build_loops SOURCE-TREE LIBRARY OUTPUT
  c++ -std=c++20 -O3 -DNDEBUG -I "$1/blockfile/include" bench/line_loops.cpp "$2" -o "$3"
}
build_loops . build/bench/blockfile/libblockfile.a "$loops"
data=build/bench/data
mkdir -p "$data"
lf="$data/american-x$copies-lf.txt" crlf="$data/american-x$copies-crlf.txt"
if [[ ! -s $lf || $lf -ot $list ]]; then
  for ((i = 0; i < copies; i++)); do cat "$list"; done >"$lf"
  sed 's/$/\r/' "$lf" >"$crlf"
fi

# The reference: this program built against the commit's library, with the
# build type of the bench preset.
commit=$(git rev-parse --verify "$reference^{commit}")
reference_source=build/bench/reference/$commit
reference_loops=$reference_source/build/line_loops
if [[ ! -x $reference_loops ]]; then
  rm -rf "$reference_source"
  mkdir -p "$reference_source"
  git archive "$commit" | tar -x -C "$reference_source"
  cmake -S "$reference_source" -B "$reference_source/build" -DCMAKE_BUILD_TYPE=Release \
    -DWORDWELD_TESTS=OFF -DWORDWELD_EXAMPLES=OFF -DWORDWELD_TOOL=OFF >/dev/null
  cmake --build "$reference_source/build" --target blockfile -j8 >/dev/null
fi
build_loops "$reference_source" "$reference_source/build/blockfile/libblockfile.a" "$reference_loops"


run_wc() { wc -l "$lf"; }
run_getline() { "$loops" getline "$lf"; }
run_fgets() { "$loops" fgets "$lf"; }
run_lines() { "$loops" lines "$lf"; }
run_string() { "$loops" string "$lf"; }
run_pieces() { "$loops" pieces "$lf"; }
run_read_line() { "$loops" read-line "$crlf"; }
run_read_string() { "$loops" read-string "$crlf"; }
run_ref_lines() { "$reference_loops" lines "$lf"; }
run_ref_string() { "$reference_loops" string "$lf"; }
run_ref_pieces() { "$reference_loops" pieces "$lf"; }
run_ref_read_line() { "$reference_loops" read-line "$crlf"; }
run_ref_read_string() { "$reference_loops" read-string "$crlf"; }
runners=(run_wc run_getline run_fgets run_lines run_string run_pieces run_read_line
  run_read_string run_ref_lines run_ref_string run_ref_pieces run_ref_read_line
  run_ref_read_string)

# Every way counts the same lines; a way that does not is no figure.
expected=$(wc -l <"$lf")
for runner in "${runners[@]}"; do
  [[ $runner == run_wc ]] && continue
  counted=$($runner | cut -d' ' -f1)
  if [[ $counted != "$expected" ]]; then
    echo "$runner counted $counted lines of $expected" >&2
    exit 1
  fi
done

times="$data/line-loop-times"
: >"$times"
for ((round = 0; round < rounds; round++)); do
  for ((i = 0; i < ${#runners[@]}; i++)); do
    runner=${runners[(i + round) % ${#runners[@]}]}
    echo "$round $runner $(seconds "$runner")" >>"$times"
  done
done

time_of() { awk -v runner="$1" '$2 == runner { print $3 }' "$times" | median; }
# ratio A B: the median over the rounds of A's time over B's.
ratio() {
  awk -v a="$1" -v b="$2" '$2 == a { x[$1] = $3 } $2 == b { y[$1] = $3 }
    END { for (r in x) print x[r] / y[r] }' "$times" | median
}

echo "line loops: $rounds rounds, $(nproc) processors ($(lscpu | sed -n 's/^Model name: *//p')), reference $(git rev-parse --short "$commit")"
echo "  $lf: $expected lines, $(stat -c %s "$lf") bytes; with CR LF $(stat -c %s "$crlf") bytes"
printf '  medians (ms): wc -l %.1f, getline %.1f, fgets %.1f\n' \
  "$(echo "$(time_of run_wc) * 1000" | bc)" "$(echo "$(time_of run_getline) * 1000" | bc)" \
  "$(echo "$(time_of run_fgets) * 1000" | bc)"
for way in lines string pieces read_line read_string; do
  printf '  %-12s %6.1f ms, reference %6.1f ms: / reference %.3f, / wc -l %.2f, / getline %.3f\n' \
    "$way" "$(echo "$(time_of "run_$way") * 1000" | bc)" \
    "$(echo "$(time_of "run_ref_$way") * 1000" | bc)" "$(ratio "run_$way" "run_ref_$way")" \
    "$(ratio "run_$way" run_wc)" "$(ratio "run_$way" run_getline)"
done
