// The tool on the real word lists of /usr/share/dict, prepared as README's
// recipe prepares them: each list as a dictionary in byte order, and each
// lower-cased and sorted without duplicates as new words; and each list with
// a word in a hundred held out as the new words, as a user adds words to a
// dictionary.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/system.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wordweld_command.h"

namespace {

using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WithTempDir;
using testing_support::Wordweld;

const char* const kLists[] = {"american-english", "british-english", "french", "ngerman"};

// PreparedList is a list as a dictionary and as new words, in files with LF
// line ends and with CR LF.
struct PreparedList {
  std::string dictionary_lf, words_lf, dictionary, words;
};

std::string Joined(const std::vector<std::string>& lines, const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

// RealLists are the lists installed, each prepared in dir; empty when none is.
class RealLists : public WithTempDir<::testing::Test> {
 protected:
  void SetUp() override {
    for (const char* list : kLists) {
      const std::string text = ReadFile(std::string("/usr/share/dict/") + list);
      if (text == "<missing>") continue;
      std::vector<std::string> lines;
      for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
      }
      std::vector<std::string> words = lines;
      for (std::string& word : words) {
        for (char& c : word) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
      }
      std::sort(lines.begin(), lines.end());
      std::sort(words.begin(), words.end());
      words.erase(std::unique(words.begin(), words.end()), words.end());
      const std::string name = list;
      lists[name] = {dir.Write(name + ".lf", Joined(lines, "\n")),
                     dir.Write(name + "-new.lf", Joined(words, "\n")),
                     dir.Write(name, Joined(lines, "\r\n")),
                     dir.Write(name + "-new", Joined(words, "\r\n"))};
    }
    if (lists.empty()) GTEST_SKIP() << "no word list in /usr/share/dict";
  }

  std::map<std::string, PreparedList> lists;
};

bool SwapNoteOf(const std::string& dictionary, const std::string& words, const TempDir& dir) {
  ProcessResult result = Wordweld({"-q", dictionary, words, dir.File("merged")});
  return result.err.find("the inputs look swapped") != std::string::npos;
}

// Every list's new words merged into every list's dictionary, the same list
// included, is no swap; each pair the other way round is, but where the list
// given as new words is french: it is in lower case, as new words are, and it
// has from a third as many lines as them to as many, too few to tell it from
// them by its size.
TEST_F(RealLists, AreNamedSwappedOnlyInTheWrongOrder) {
  for (const auto& [dictionary_name, dictionary] : lists) {
    for (const auto& [words_name, words] : lists) {
      const std::string pair = dictionary_name + " with the new words of " + words_name;
      EXPECT_FALSE(SwapNoteOf(dictionary.dictionary, words.words, dir)) << pair;
      EXPECT_EQ(SwapNoteOf(words.words, dictionary.dictionary, dir), dictionary_name != "french")
          << pair << ", swapped";
    }
  }
}

// With --lf, README's recipe is one command on the lists as they come, and it
// writes the CR LF merge of the same words with its CRs left out; in place
// too.
TEST_F(RealLists, MergeWithLfLineEndsAsTheyAreWithCrLf) {
  for (const auto& [dictionary_name, dictionary] : lists) {
    for (const auto& [words_name, words] : lists) {
      const std::string pair = dictionary_name + " with the new words of " + words_name;
      ProcessResult crlf = Wordweld({"-q", dictionary.dictionary, words.words, dir.File("crlf")});
      ProcessResult lf =
          Wordweld({"-q", "--lf", dictionary.dictionary_lf, words.words_lf, dir.File("lf")});
      EXPECT_EQ(lf.exit_code, crlf.exit_code) << pair;
      EXPECT_EQ(lf.exit_code, 0) << pair << ": " << lf.err;
      std::string expected = ReadFile(dir.File("crlf"));
      expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());
      EXPECT_TRUE(ReadFile(dir.File("lf")) == expected) << pair;
    }
  }
  // In place, the dictionary takes the merge that an output takes.
  const PreparedList& first = lists.begin()->second;
  ProcessResult to_output =
      Wordweld({"-q", "--lf", first.dictionary_lf, first.words_lf, dir.File("lf")});
  const std::string in_place = dir.Write("in-place", ReadFile(first.dictionary_lf));
  ProcessResult lf = Wordweld({"--lf", "-q", in_place, first.words_lf, in_place});
  EXPECT_EQ(lf.exit_code, 0) << lf.err;
  EXPECT_EQ(lf.out, "");
  EXPECT_TRUE(ReadFile(in_place) == ReadFile(dir.File("lf")));
}

// Lines are the lines of text, each ended by an LF, but the last maybe.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The word lists of Debian's w* packages, of fifteen languages, Norwegian in
// both of its written forms; in UTF-8 but for swedish, bokmaal and nynorsk,
// which are in ISO 8859-1. The tests skip a list that is not installed.
const char* const kDebianLists[] = {
    "american-english", "british-english", "french", "ngerman",       "spanish", "italian",
    "portuguese",       "swedish",         "polish", "dutch",         "bokmaal", "nynorsk",
    "catalan",          "bulgarian",       "danish", "german-medical"};

// HeldOut is a list with every hundredth word held out as new words, as they
// stand in the list (raw) and lower-cased and sorted without duplicates
// (sorted), the other words the dictionary in byte order; each with LF line
// ends and with CR LF.
class HeldOut : public WithTempDir<::testing::TestWithParam<const char*>> {
 protected:
  void SetUp() override {
    const std::string text = ReadFile(std::string("/usr/share/dict/") + GetParam());
    if (text == "<missing>") GTEST_SKIP() << GetParam() << " is not installed";
    std::vector<std::string> dictionary, raw;
    const std::vector<std::string> lines = LinesOf(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
      (i % 100 == 49 ? raw : dictionary).push_back(lines[i]);
    std::sort(dictionary.begin(), dictionary.end());
    std::vector<std::string> sorted = raw;
    for (std::string& word : sorted) {
      for (char& c : word) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (const char* end : {"\n", "\r\n"}) {
      const std::string suffix = end[0] == '\n' ? ".lf" : "";
      dir.Write("dictionary" + suffix, Joined(dictionary, end));
      dir.Write("raw" + suffix, Joined(raw, end));
      dir.Write("sorted" + suffix, Joined(sorted, end));
    }
  }

  // Merge merges the files named first and second into output, with --lf for
  // the files with LF line ends.
  ProcessResult Merge(const std::string& first, const std::string& second, bool lf,
                      const std::string& output) {
    const std::string suffix = lf ? ".lf" : "";
    std::vector<std::string> arguments = {"-q", dir.File(first + suffix), dir.File(second + suffix),
                                          dir.File(output + suffix)};
    if (lf) arguments.insert(arguments.begin(), "--lf");
    return Wordweld(arguments);
  }

  TempDir dir;
};

bool SwapNoted(const ProcessResult& result) {
  return result.err.find("the inputs look swapped") != std::string::npos;
}

// The new words, sorted or as the list gives them, merged into the dictionary
// are no swap, and the same inputs given the other way round are: the run
// says so and ends with 3, and a merge in place into the file given as the
// dictionary leaves it as it was. With either rule of line ends.
TEST_P(HeldOut, AreNamedSwappedOnlyInTheWrongOrder) {
  for (bool lf : {true, false}) {
    const std::string ends = lf ? " with --lf" : " with CR LF";
    for (const char* words : {"sorted", "raw"}) {
      ProcessResult right = Merge("dictionary", words, lf, "merged");
      EXPECT_FALSE(SwapNoted(right)) << words << ends << ": " << right.err;
      // Raw new words are out of order once lower-cased, but for lists that
      // are in that order as they come.
      if (std::string(words) == "sorted") {
        EXPECT_EQ(right.exit_code, 0) << ends << right.err;
      }
      ProcessResult swapped = Merge(words, "dictionary", lf, "merged");
      EXPECT_TRUE(SwapNoted(swapped)) << words << ends << ", swapped: " << swapped.err;
      EXPECT_EQ(swapped.exit_code, 3) << words << ends << ", swapped";
    }
    const std::string suffix = lf ? ".lf" : "";
    const std::string before = ReadFile(dir.File("sorted" + suffix));
    ProcessResult in_place = Merge("sorted", "dictionary", lf, "sorted");
    EXPECT_TRUE(SwapNoted(in_place)) << ends << ", in place: " << in_place.err;
    EXPECT_EQ(in_place.exit_code, 3) << ends << ", in place";
    EXPECT_TRUE(ReadFile(dir.File("sorted" + suffix)) == before) << ends << ", in place";
  }
}

INSTANTIATE_TEST_SUITE_P(DebianLists, HeldOut, ::testing::ValuesIn(kDebianLists),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
