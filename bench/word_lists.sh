#!/usr/bin/env bash
# Writes the merge's inputs made from the system's word lists into a folder:
# for each list of /usr/share/dict named, its words lower-cased and in byte
# order, one in a hundred held out as the new words and the rest the
# dictionary; and a suffix-heavy list (about 75 MB from american-english), the
# words of 8 to 14 letters of the first list each with every pair of a few
# endings, so that nearly every line shares its first eight bytes or more with
# the line before. All with CR LF line ends; the same
# bytes on every run from the same lists.
#
#   bench/word_lists.sh FOLDER LIST...    prints NAME for each pair written:
#                                         FOLDER/NAME-dictionary.txt, FOLDER/NAME-words.txt
set -euo pipefail
folder=$1
shift
export LC_ALL=C

crlf() { sed 's/$/\r/'; }

for list in "$@"; do
  name=$(basename "$list")
  if [[ ! -e $folder/$name.done || $folder/$name.done -ot $list ]]; then
    tr 'A-Z' 'a-z' <"$list" | sort -u >"$folder/$name-sorted.txt"
    awk 'NR % 100 != 50' "$folder/$name-sorted.txt" | crlf >"$folder/$name-dictionary.txt"
    awk 'NR % 100 == 50' "$folder/$name-sorted.txt" | crlf >"$folder/$name-words.txt"
    rm "$folder/$name-sorted.txt"
    touch "$folder/$name.done"
  fi
  echo "$name"
done

first=$1
if [[ ! -e $folder/suffixes.done || $folder/suffixes.done -ot $first ]]; then
  tr 'A-Z' 'a-z' <"$first" | grep -E '^[a-z]{8,14}$' | sort -u |
    awk 'BEGIN { n = split("- s ed er es ing ly ness able ment ish", e, " ") }
         { for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) {
             a = e[i] == "-" ? "" : e[i]; b = e[j] == "-" ? "" : e[j]; print $0 a b } }' |
    sort -u >"$folder/suffixes-sorted.txt"
  awk 'NR % 100 != 50' "$folder/suffixes-sorted.txt" | crlf >"$folder/suffixes-dictionary.txt"
  awk 'NR % 100 == 50 && length($0) <= 12' "$folder/suffixes-sorted.txt" | crlf >"$folder/suffixes-words.txt"
  rm "$folder/suffixes-sorted.txt"
  touch "$folder/suffixes.done"
fi
echo suffixes
