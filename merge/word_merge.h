// The word merge: one pass that writes the dictionary's lines and the accepted
// new words into the output in ascending byte order, each once where they agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "blockfile/file_block.h"
#include "console.h"
#include "files.h"
#include "input_checks.h"
#include "line_words.h"

namespace wordweld {

// NewWordRules are which new words the merge takes, and how: those of 1 to
// longest bytes (1 to 80), lower-cased (A to Z only) and in byte order once
// lower-cased, or with keep_case as given and in byte order as given. A length
// is counted in bytes whatever the encoding, as the block format counts the
// lengths of its lines.
struct NewWordRules {
  std::uint8_t longest = MaxNewWord;
  bool keep_case = false;
};

// MergeFiles are the three open blocks: the dictionary, the new words, the
// output; how their lines end, and which new words are taken.
struct MergeFiles {
  blockfile::FileBlock* dictionary;
  blockfile::FileBlock* new_words;
  blockfile::FileBlock* output;
  LineEnds line_ends = LineEnds::CrLf;
  NewWordRules new_word_rules = {};
};

// MergeCounters are the counts shown on the console. WordCount counts every
// comparison of a dictionary line and every new word written.
struct MergeCounters {
  std::int64_t WordCount = 0;
  std::uint8_t Tick = 0;
};

// MergeOutcome is StatusOk with no file after a whole merge, or the status that
// stopped it and the file whose read or write returned it; with what the merge
// noticed about each input on the way (up to where it stopped), whether the
// inputs look given in the wrong order from that (LookSwapped), and how many
// dictionary lines the fast path took: the merge's results are the same
// whichever path takes a line, so this count is what tells a test that the
// fast path still takes the lines it is built for.
struct MergeOutcome {
  blockfile::Status status = blockfile::StatusOk;
  std::optional<File> failed;
  InputFindings dictionary;
  InputFindings new_words;
  bool looks_swapped = false;
  std::uint64_t lines_taken_whole = 0;
};

// CountText is a count formatted for the console: right-aligned in 6
// characters, more when it has more digits, and ending at the same place
// whatever its length, so that as many characters again can follow it.
struct CountText {
  static constexpr std::size_t End = 24;
  char chars[2 * End];
  std::size_t length;
  std::string_view View() const { return {chars + End - length, length}; }
};

// FormatCount puts value right-aligned in 6 characters, more when it has more
// digits.
CountText FormatCount(std::int64_t value);

// MergePaths chooses how the dictionary's lines are read. The fast path takes
// the lines that lie whole in the block's data, under either rule of line ends,
// straight from the block and copies runs of them to the output at once; every
// other line goes through the block's reading and writing of one line. Both
// give the same bytes, counts and file-service calls. The choice is a
// parameter, not a setting of the build, so that one test binary can run both
// paths over the same inputs and compare them: run together, the fast path
// would hide every fault of the general one in the lines it takes.
enum class MergePaths { FastAndGeneral, GeneralOnly };

// MergeWords runs the merge, showing progress on the console every 92
// comparisons (Console::Progress), its lines read and written as
// files.line_ends says, its new words taken as files.new_word_rules says. A
// dictionary line is copied even when it sorts after every new word, so no
// line of the dictionary is lost, and one longer than 80 bytes, of any length,
// is written whole and in its place: it is read in pieces of 80 bytes and
// streamed to the output, and compared with the new words by its first 80 and
// whether it has more, which order it among words of 1 to 80 bytes as all its
// bytes do. A new word longer than 80 bytes is left out whole. The order of
// the dictionary is checked on the first 80 bytes of each line and whether it
// has more: a longer line sorts after a line made of its first 80 bytes or
// fewer, and two longer lines that agree on their first 80 bytes, the bytes
// the merge keeps of them, are taken to be in order whatever follows. Under CR
// line ends a line that the end of the file ends loses a last Ctrl-Z at any
// length, a multiple of 80 bytes among them.
[[nodiscard]] MergeOutcome MergeWords(const MergeFiles& files, MergeCounters& counters,
                                      Console& console,
                                      MergePaths paths = MergePaths::FastAndGeneral);

}  // namespace wordweld
