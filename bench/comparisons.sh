# Shared by the scripts that time wordweld beside other runs of it (sourced,
# from the repository's top folder): the inputs of the end-to-end benchmark,
# the tool built from a reference commit, rounds of runs interleaved with the
# order rotated each round, the ratios of their times, and instruction counts.

seed=20261220
data=build/bench/data

# build_bench builds the bench preset: the tool and the input generator.
build_bench() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench >/dev/null
  mkdir -p "$data"
}

# prepare NAME LINES WORDS: the generated inputs in $data, with CR LF and with
# LF.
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

# build_reference COMMIT: the tool alone, built from the commit's files in a
# folder of the build tree with the build type of the bench preset; sets
# reference_tool.
build_reference() {
  local commit source
  commit=$(git rev-parse --verify "$1^{commit}")
  source=build/bench/reference/$commit
  reference_tool=$source/build/merge/wordweld
  if [[ ! -x $reference_tool ]]; then
    rm -rf "$source"
    mkdir -p "$source"
    git archive "$commit" | tar -x -C "$source"
    cmake -S "$source" -B "$source/build" -DCMAKE_BUILD_TYPE=Release -DWORDWELD_TESTS=OFF \
      -DWORDWELD_EXAMPLES=OFF >/dev/null
    cmake --build "$source/build" --target wordweld -j8 >/dev/null
  fi
}

# seconds COMMAND... runs the command once and prints its wall time.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=6; ($end - $start) / 1000000000" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -g | head -1; }

# interleave ROUNDS FOLDER TIMES RUNNER...: each runner once to warm up, then
# ROUNDS rounds of all of them, the order rotated each round, each writing a
# new output file FOLDER/out, which it is given; the times go to TIMES as
# lines of round, runner and seconds.
interleave() {
  local rounds=$1 folder=$2 times=$3
  shift 3
  local runners=("$@") round i runner
  : >"$times"
  for runner in "${runners[@]}"; do $runner "$folder/warm" >/dev/null; done
  rm -f "$folder/warm"
  for ((round = 0; round < rounds; round++)); do
    for ((i = 0; i < ${#runners[@]}; i++)); do
      runner=${runners[(i + round) % ${#runners[@]}]}
      rm -f "$folder/out"
      echo "$round $runner $(seconds "$runner" "$folder/out")" >>"$times"
    done
  done
  rm -f "$folder/out"
}

# ratio TIMES A B: the median and minimum over the rounds of A's time over B's.
ratio() {
  local ratios
  ratios=$(awk -v a="$2" -v b="$3" '
    $2 == a { x[$1] = $3 } $2 == b { y[$1] = $3 }
    END { for (r in x) print x[r] / y[r] }' "$1")
  printf 'median %.3f min %.3f' "$(median <<<"$ratios")" "$(minimum <<<"$ratios")"
}

# time_of TIMES RUNNER: the median of the runner's times.
time_of() { awk -v runner="$2" '$2 == runner { print $3 }' "$1" | median; }

# instructions COMMAND...: what callgrind counts for a run.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# bytes_of FILE...: their sizes added.
bytes_of() { stat -c %s "$@" | paste -sd+ | bc; }
