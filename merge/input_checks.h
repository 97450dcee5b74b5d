// What the merge notices about its inputs on the way, without a second pass: the
// signs of a file that this tool will not read as its user meant. Each is kept
// once per file, with the line where it was first seen; none changes the merge.
#pragma once

#include <cstdint>
#include <span>

namespace wordweld {

// InputFindings are the findings of one input. Line numbers count the lines
// as the merge reads them, from 1 at the start of the file: each line end of
// the rule the merge reads by ends one (an LF that no CR comes before, which an
// editor shows as a line end, does not under CR line ends), and a line read in
// pieces of 80 bytes is one line; 0 means not seen. Counts cover the lines
// read: all of them after a whole merge, those before the failure after one
// that failed.
struct InputFindings {
  std::uint64_t line_feed_line = 0;        // first line deferring an LF that no CR comes before
  std::uint64_t carriage_return_line = 0;  // under LF line ends, first deferring a CR that
                                           // no LF follows
  bool byte_order_mark = false;            // the file starts with a UTF-8 byte-order mark
  // Of the lines in the first data area: one begins with a letter from A to Z,
  // one is longer than a new word may be.
  bool capital_start = false;
  bool long_start = false;
  std::uint64_t order_line = 0;  // first line that sorts below the one before it
                                 // (long lines as MergeWords says; new words in
                                 // the order their rules take them in)
  // New words: the first taken that sorts below the one before in byte order
  // as read, case kept, which is the order of a dictionary.
  std::uint64_t byte_order_line = 0;
  std::uint64_t taken = 0;       // new words taken
  std::uint64_t long_words = 0;  // new words left out for their length
  std::uint64_t first_long_word_line = 0;
  std::uint64_t long_lines = 0;  // dictionary lines of more than 80 bytes, kept whole
  std::uint64_t first_long_line = 0;
  bool capitals = false;    // a new word lower-cased held a letter from A to Z
  std::uint64_t lines = 0;  // lines read, up to where the merge stopped

  // Misread tells whether the input did not read as its user meant it: its
  // line ends, its first bytes or its order say that the merge is not what
  // the rules would make of the words the user sees.
  bool Misread() const {
    return line_feed_line != 0 || carriage_return_line != 0 || byte_order_mark || order_line != 0;
  }
};

// LookSwapped tells whether the inputs look given in the wrong order: the merge
// as given loses or changes new words (some were left out for their length, or
// lower-cased), the dictionary has lines, and the new words read like a
// dictionary where the dictionary does not. A dictionary is in byte order as
// it stands, so an input reads like one by its case where it has a line that
// begins with a capital in its first data area and is in that order, and new
// words lower-cased do where lower-casing breaks it, the other not; where case
// tells the two apart in neither way (both alike, or
// with keep_case, under which new words keep their case), the new words, in
// byte order, read like a dictionary where they have four times the
// dictionary's lines or more, or where an eighth of them were left out for
// their length while the dictionary has fewer lines and none in its first data
// area that long, and some were taken. New words lower-cased and sorted, or as
// a list gives them, beside a dictionary made of the rest of the list, never
// look so.
bool LookSwapped(const InputFindings& dictionary, const InputFindings& new_words, bool keep_case);

// CheckFirstFill looks at the first bytes of a file, as the first fill of its
// block brought them: for a byte-order mark, and at each line in them, ended
// by line_end (CR, which takes an LF after it along, or LF, which takes a CR
// before it along), for one that begins with a letter from A to Z and for one
// longer than longest_word bytes. A line that runs past the fill counts by
// its bytes in it.
void CheckFirstFill(std::span<const std::uint8_t> fill, std::uint8_t line_end,
                    std::size_t longest_word, InputFindings& findings);

}  // namespace wordweld
