#!/usr/bin/env bash
# Runs one example program of the library on the example files and checks
# what it gives.
#
#   check_example.sh SOURCE-DIR BUILD-DIR count|convert|list
set -euo pipefail
source=$1 build=$2 example=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
crlf=$source/examples/dictionary.txt
tr -d '\r' <"$crlf" >"$scratch/lf.txt"
tr -d '\n' <"$crlf" >"$scratch/cr.txt"

expect() {  # expect WANTED COMMAND...: the command's output is WANTED
  local got
  got=$("${@:2}")
  [[ $got == "$1" ]] || { echo "$*: \"$got\", not \"$1\""; exit 1; }
}

case $example in
  count)
    count=$build/count_lines_and_words
    lines=$(wc -l <"$scratch/lf.txt") words=$(wc -w <"$scratch/lf.txt")
    wanted="$lines lines, $words words"
    expect "$wanted" "$count" "$crlf"
    expect "$wanted" "$count" "$scratch/lf.txt"
    expect "$wanted" "$count" --cr "$scratch/cr.txt"
    expect "$wanted" "$count" --cr "$crlf"
    # Under the rule of LF, a file of CRs alone is one line, and a CR no blank.
    expect "1 line, 1 word" "$count" "$scratch/cr.txt"
    # A line longer than the reader's block is one line still, its words whole.
    { printf 'start '; head -c 20000 /dev/zero | tr '\0' 'x'; printf ' end\nlast\n'; } >"$scratch/long.txt"
    expect "2 lines, 4 words" "$count" "$scratch/long.txt"
    # Standard input is "-".
    expect "$wanted" "$count" - <"$crlf"
    expect "2 lines, 4 words" "$count" - < <(cat "$scratch/long.txt")
    if "$count" "$scratch/missing" 2>"$scratch/error"; then exit 1; fi
    grep -q 'missing: No such file or directory' "$scratch/error"
    ;;
  convert)
    convert=$build/convert_line_ends
    "$convert" --to-lf "$crlf" "$scratch/to-lf.txt"
    cmp "$scratch/to-lf.txt" "$scratch/lf.txt"
    "$convert" --to-crlf "$scratch/to-lf.txt" "$scratch/back.txt"
    cmp "$scratch/back.txt" "$crlf"
    { head -c 20000 /dev/zero | tr '\0' 'y'; printf '\r\nz'; } >"$scratch/long.txt"
    "$convert" --to-lf "$scratch/long.txt" "$scratch/long-lf.txt"
    # A last line without its end stays without one.
    cmp "$scratch/long-lf.txt" <(head -c 20000 /dev/zero | tr '\0' 'y'; printf '\nz')
    # "-" is standard input and output, a pipe too.
    "$convert" --to-crlf - - <"$scratch/lf.txt" | cat >"$scratch/piped.txt"
    cmp "$scratch/piped.txt" "$crlf"
    # The file it reads is never the one it cuts.
    if "$convert" --to-lf "$crlf" "$crlf" 2>"$scratch/error"; then exit 1; fi
    grep -q 'in use' "$scratch/error"
    ;;
  list)
    "$build/list_compressed_words" "$source/examples/compressed-words.bin" "$scratch/words.txt"
    cmp "$scratch/words.txt" "$source/examples/compressed-words.txt"
    printf '\005x\371' >"$scratch/bad.bin"
    if "$build/list_compressed_words" "$scratch/bad.bin" "$scratch/bad.txt" 2>"$scratch/error"; then
      exit 1
    fi
    grep -q 'compressed word' "$scratch/error"
    ;;
esac
echo "example $example: as expected"
