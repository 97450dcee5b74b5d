// What the merge notices about its inputs on the way, without a second pass: the
// signs of a file that this tool will not read as its user meant. Each is kept
// once per file, with the line where it was first seen; none changes the merge.
#pragma once

#include <cstdint>
#include <span>

namespace wordweld {

// InputFindings are the findings of one input. Line numbers count line ends from
// the start of the file, as an editor does (a line read in pieces of 80 bytes is
// one line); 0 means not seen.
struct InputFindings {
  std::uint64_t line_feed_line = 0;        // first line holding an LF that no CR comes before
  std::uint64_t carriage_return_line = 0;  // under LF line ends, first holding a CR that
                                           // no LF follows
  bool byte_order_mark = false;            // the file starts with a UTF-8 byte-order mark
  // Of the lines in the first data area: one begins with a letter from A to Z,
  // one is longer than a new word may be.
  bool capital_start = false;
  bool long_start = false;
  std::uint64_t order_line = 0;  // first line that sorts below the one before it
                                 // (long lines as MergeWords says)
  std::uint64_t long_words = 0;  // new words left out for more than 12 bytes
  std::uint64_t first_long_word_line = 0;
  std::uint64_t long_lines = 0;  // dictionary lines of more than 80 bytes, kept whole
  std::uint64_t first_long_line = 0;
  bool capitals = false;    // a new word held a letter from A to Z
  std::uint64_t lines = 0;  // lines read, up to where the merge stopped

  // Misread tells whether the input did not read as its user meant it: its
  // line ends, its first bytes or its order say that the merge is not what
  // the rules would make of the words the user sees.
  bool Misread() const {
    return line_feed_line != 0 || carriage_return_line != 0 || byte_order_mark || order_line != 0;
  }
};

// LookSwapped tells whether the inputs look given in the wrong order: the
// dictionary reads like new words (not empty, and lower-case: no line of its
// first data area begins with a capital), and the new words like a dictionary
// (capitals with an order that breaks once lower-cased, as a dictionary's byte
// order does; or an eighth of their lines over 12 bytes, when the dictionary
// has fewer lines and none of its first data area is that long). New words
// lower-cased from any list, of
// any language and size, never look like a dictionary by their capitals, and
// a dictionary with capitals or long lines never looks like new words.
bool LookSwapped(const InputFindings& dictionary, const InputFindings& new_words);

// CheckFirstPiece looks at the first bytes of a file, as the first fill of its
// block brought them: for a byte-order mark, and at each line in them, ended
// by line_end (CR, which takes an LF after it along, or LF, which takes a CR
// before it along), for one that begins with a letter from A to Z and for one
// longer than longest_word bytes. A line that runs past the piece counts by
// its bytes in it.
void CheckFirstPiece(std::span<const std::uint8_t> piece, std::uint8_t line_end,
                     std::size_t longest_word, InputFindings& findings);

}  // namespace wordweld
