// The tool's start and end: banner, operands, the three blocks, the merge, the
// count line and the exit code.
#pragma once

#include <cstdint>
#include <span>

#include "console.h"
#include "files.h"
#include "word_merge.h"

namespace wordweld {

// The exit codes.
inline constexpr int ExitMerged = 0;
inline constexpr int ExitNotOpened = 1;
inline constexpr int ExitFailedDuringMerge = 2;
inline constexpr int ExitMisread = 3;
inline constexpr int ExitNoMemory = 203;

// RunWordweld reads the command line's arguments (options.h) and merges the
// operands' first file (the dictionary) and second (the new words) into the
// third (the output), and returns the exit code: 0 after a whole merge, 1 when
// an option is unknown or a value of --longest refused, a file cannot be
// opened, the output is refused (the new words, a pipe that is an input, a
// file of the standard streams) or there are more than three operands, 2 when
// a read or write failed during the merge or the output's close, 3 when the
// merge was made but an input did not read as meant (an LF that no CR comes
// before, or under --lf a CR that no LF follows; a byte-order mark; an order
// broken) or the inputs look swapped, 203 without memory for the blocks, and
// the system's error number of a failed console write. "-"
// as an input is standard input. A regular output gets the merge only when it
// is complete: it is written beside the file and then takes its name; an
// output that is the dictionary is updated so, unless the exit code is 3, when
// it is left as it was. The three blocks are its only memory from the heap.
// The reason of a failure, and warnings about the inputs, go to standard
// error; -q leaves standard output without a word, --lf reads and writes the
// three files with LF line ends, and --longest and --keep-case say which new
// words are taken and how (NewWordRules). -h or --help, -V or --version answers
// on standard output and returns 0; an unknown option is refused before any
// file is opened. paths chooses the merge's ways of reading the dictionary
// (MergePaths), which give the same result: the tool always takes both, and
// the parameter is here so that the suite can run whole commands through the
// general path alone and compare them with the tool's.
int RunWordweld(std::span<const char* const> arguments, Console& console,
                MergePaths paths = MergePaths::FastAndGeneral);

}  // namespace wordweld
