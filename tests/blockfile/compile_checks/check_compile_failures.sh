#!/usr/bin/env bash
# Compiles each case of a file of uses that must not compile, all at once:
# case 0 must compile without a warning, and every other case must fail with
# the words its line "#elif CASE == N  // refused: WORDS" names.
#
#   check_compile_failures.sh COMPILER INCLUDE-DIR SOURCE
set -euo pipefail
compiler=$1 include=$2 source=$3
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

compile() {  # compile CASE: the compiler's answer in logs/CASE.log, its status in CASE.status
  local status=0
  "$compiler" -std=c++20 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$include" \
    -DCASE="$1" "$source" >"$logs/$1.log" 2>&1 || status=$?
  echo "$status" >"$logs/$1.status"
}

declare -A refusal
while IFS='|' read -r number words; do
  refusal[$number]=$words
done < <(sed -n 's|^#elif CASE == \([0-9]*\) *// refused: \(.*\)$|\1\|\2|p' "$source")
((${#refusal[@]} > 0)) || { echo "no case found"; exit 1; }

for number in 0 "${!refusal[@]}"; do compile "$number" & done
wait
if [[ $(cat "$logs/0.status") != 0 ]]; then
  echo "case 0 does not compile:"
  cat "$logs/0.log"
  exit 1
fi
for number in "${!refusal[@]}"; do
  if [[ $(cat "$logs/$number.status") == 0 ]]; then
    echo "case $number compiled"
    exit 1
  fi
  if ! grep -q -- "${refusal[$number]}" "$logs/$number.log"; then
    echo "case $number: no \"${refusal[$number]}\" in:"
    cat "$logs/$number.log"
    exit 1
  fi
done
echo "case 0 compiles; ${#refusal[@]} cases refused as they say"
