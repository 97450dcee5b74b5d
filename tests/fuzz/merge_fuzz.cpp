// Fuzzes the whole merge: two arbitrary inputs, run in-process with each rule of
// line ends, checked against a reference merge written from the rules over
// whole strings.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "merge/wordweld.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/capturing_console.h"

namespace {

using fuzz_support::FuzzInput;

// Lines splits text into lines by the text-line rules: a CR ends a line and
// takes an LF after it along; a line that meets the end of the text loses a
// final Ctrl-Z, and is no line at all if nothing is left of it.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  for (;;) {
    std::string line;
    bool met_end = false;
    for (;;) {
      if (i == text.size()) {
        met_end = true;
        break;
      }
      char c = text[i++];
      if (c == '\r') {
        if (i == text.size()) {
          met_end = true;
        } else if (text[i] == '\n') {
          ++i;
        }
        break;
      }
      line.push_back(c);
    }
    if (met_end) {
      if (!line.empty() && line.back() == '\x1a') line.pop_back();
      if (line.empty()) return lines;
    }
    lines.push_back(line);
  }
}

// LfLines splits text into lines by the rule of --lf: an LF ends a line and
// takes a CR right before it along; the last line needs no LF, and nothing of
// it is dropped.
std::vector<std::string> LfLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (next != end && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = next;
  }
  return lines;
}

bool Below(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Rules are the options of a run that the model follows: the line ends, the
// longest new word taken, and whether new words keep their case.
struct Rules {
  bool lf = false;
  std::size_t longest = 12;
  bool keep_case = false;
};

// ReferenceMerge follows the merge's rules over whole lines, of any length:
// dictionary lines below each accepted new word go first, an equal line gives way to the new word,
// empty lines are left out, and once the new words end every remaining line is copied.
// The lines are read and written as the rules' line ends say, and the new
// words taken and cased as they say.
std::string ReferenceMerge(std::string_view dictionary, std::string_view new_words,
                           const Rules& rules, long& count) {
  const bool lf = rules.lf;
  std::vector<std::string> first = lf ? LfLines(dictionary) : Lines(dictionary);
  std::vector<std::string> second = lf ? LfLines(new_words) : Lines(new_words);
  std::string output;
  std::size_t next = 0;
  bool pending = false;
  std::string line;
  count = 0;
  auto write = [&](const std::string& word) { output += word + (lf ? "\n" : "\r\n"); };
  auto take_line = [&]() -> bool {
    if (pending) {
      pending = false;
      return true;
    }
    while (next < first.size()) {
      line = first[next++];
      if (!line.empty()) return true;
    }
    line.clear();
    return false;
  };
  for (std::string word : second) {
    if (word.empty() || word.size() > rules.longest) continue;
    for (char& c : word) {
      if (!rules.keep_case && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    bool held = false;
    while (take_line()) {
      ++count;
      if (!Below(line, word)) {
        held = true;
        break;
      }
      write(line);
    }
    if (!held) line.clear();
    write(word);
    ++count;
    if (line != word) pending = held;
  }
  while (take_line()) {
    ++count;
    write(line);
  }
  return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string paths[] = {fuzz_support::ScratchPath(0), fuzz_support::ScratchPath(1),
                                      fuzz_support::ScratchPath(2)};
  FuzzInput input(data, size);
  std::size_t split = input.Byte() | (std::size_t{input.Byte()} << 8);
  std::string_view rest = input.Rest();
  split = rest.empty() ? 0 : split % (rest.size() + 1);
  std::string_view dictionary = rest.substr(0, split), new_words = rest.substr(split);
  fuzz_support::WriteScratch(paths[0], dictionary);
  fuzz_support::WriteScratch(paths[1], new_words);

  // The default rules, and new words of up to a length from 1 to 80, with
  // their case kept or not, as the split's bits choose; under each rule of line
  // ends.
  const std::string longest = std::to_string(1 + split % 80);
  for (const Rules rules : {Rules{false}, Rules{true}, Rules{false, 1 + split % 80, split % 3 == 0},
                            Rules{true, 1 + split % 80, split % 3 != 0}}) {
    std::vector<const char*> arguments = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    if (rules.lf) arguments.insert(arguments.begin(), "--lf");
    if (rules.keep_case) arguments.insert(arguments.begin(), "--keep-case");
    if (rules.longest != 12) arguments.insert(arguments.begin(), {"--longest", longest.c_str()});
    long count = 0;
    const std::string expected = ReferenceMerge(dictionary, new_words, rules, count);
    std::string count_text = std::to_string(count);
    if (count_text.size() < 6) count_text.insert(0, 6 - count_text.size(), ' ');
    // Both of the merge's ways of reading the dictionary, each against the
    // model and against each other. The exit code is 3 where a warning says
    // an input did not read as meant.
    std::string errors[2], consoles[2];
    int exit_codes[2] = {};
    for (auto merge_paths :
         {wordweld::MergePaths::FastAndGeneral, wordweld::MergePaths::GeneralOnly}) {
      testing_support::CapturingConsole console;
      const int exit_code = wordweld::RunWordweld(arguments, console, merge_paths);
      if (exit_code != wordweld::ExitMerged && exit_code != wordweld::ExitMisread) {
        std::fprintf(stderr, "exit code %d, standard error:\n%s", exit_code, console.err.c_str());
      }
      FUZZ_CHECK(exit_code == wordweld::ExitMerged || exit_code == wordweld::ExitMisread);
      std::ifstream merged(paths[2], std::ios::binary);
      std::string output((std::istreambuf_iterator<char>(merged)),
                         std::istreambuf_iterator<char>());
      FUZZ_CHECK(output == expected);
      FUZZ_CHECK(console.out.ends_with(count_text + " words.\r\n"));
      const bool general = merge_paths == wordweld::MergePaths::GeneralOnly;
      errors[general] = console.err;
      consoles[general] = console.out;
      exit_codes[general] = exit_code;
    }
    FUZZ_CHECK(errors[0] == errors[1] && consoles[0] == consoles[1]);
    FUZZ_CHECK(exit_codes[0] == exit_codes[1]);
  }
  return 0;
}
