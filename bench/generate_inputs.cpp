// Writes the benchmark's inputs, the same bytes for the same seed and sizes: a
// byte-sorted dictionary of real-looking words of varied length (capitalised
// names, possessives and a share of UTF-8 words among them) and a sorted list of
// lower-case new words of 1 to 12 bytes, both with CR LF line ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/random.h"

namespace {

using testing_support::Random;

const char* const kOnsets[] = {"b",  "c",  "d",   "f",  "g",  "h",  "j",  "k",  "l",
                               "m",  "n",  "p",   "r",  "s",  "t",  "v",  "w",  "z",
                               "br", "ch", "cl",  "dr", "fl", "gr", "pl", "pr", "sh",
                               "sl", "st", "str", "th", "tr", "qu", "",   ""};
const char* const kNuclei[] = {"a", "e", "i", "o", "u", "ai", "ea", "ee", "io", "ou", "oo", "y"};
const char* const kCodas[] = {"",  "",  "",   "n",  "r",  "s",  "t",
                              "l", "m", "ck", "ng", "st", "nd", "rt"};
const char* const kEndings[] = {"",   "",   "",     "",     "s",    "ed", "ing",
                                "er", "ly", "tion", "able", "ness", "'s"};
const char* const kAccents[] = {"\xc3\xa9", "\xc3\xa8", "\xc3\xbc",
                                "\xc3\xb6", "\xc3\xa7", "\xc3\xb1"};

template <std::size_t N>
const char* Pick(Random& random, const char* const (&choices)[N]) {
  return choices[random.Below(N)];
}

// Word builds a word of 1 to `syllables` syllables with an optional ending.
std::string Word(Random& random, std::size_t syllables) {
  std::string word;
  std::size_t count = 1 + random.Below(syllables);
  for (std::size_t i = 0; i < count; ++i) {
    word += Pick(random, kOnsets);
    word += Pick(random, kNuclei);
    word += Pick(random, kCodas);
  }
  return word + Pick(random, kEndings);
}

std::string DictionaryLine(Random& random) {
  std::string word = Word(random, 3);
  std::size_t kind = random.Below(100);
  if (kind < 8) word[0] = static_cast<char>(word[0] - 0x20 * (word[0] >= 'a' && word[0] <= 'z'));
  if (kind >= 95) word.insert(random.Below(word.size() + 1), Pick(random, kAccents));
  return word;
}

void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::ofstream out(path, std::ios::binary);
  for (const std::string& line : lines) out << line << "\r\n";
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::vector<std::string> SortedUnique(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  return lines;
}

// Thin keeps n of the sorted lines, spread evenly, so that the last lines (the
// UTF-8 words among them) stay in.
std::vector<std::string> Thin(std::vector<std::string> lines, std::size_t n) {
  std::vector<std::string> kept;
  kept.reserve(n);
  const std::size_t size = lines.size();
  for (std::size_t i = 0; i < size; ++i) {
    if ((i * n) / size != ((i + 1) * n) / size) kept.push_back(std::move(lines[i]));
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s seed dictionary-lines new-words dictionary-file words-file\n",
                 argv[0]);
    return 2;
  }
  Random random(std::strtoull(argv[1], nullptr, 10));
  const std::size_t dictionary_lines = std::strtoull(argv[2], nullptr, 10);
  const std::size_t new_words = std::strtoull(argv[3], nullptr, 10);

  std::vector<std::string> dictionary;
  while (dictionary.size() < dictionary_lines) {
    // Draw a few more than are missing, since some repeat.
    std::size_t draws = (dictionary_lines - dictionary.size()) * 2 + 16;
    for (std::size_t i = 0; i < draws; ++i) dictionary.push_back(DictionaryLine(random));
    dictionary = SortedUnique(std::move(dictionary));
  }
  dictionary = Thin(std::move(dictionary), dictionary_lines);

  std::vector<std::string> words;
  while (words.size() < new_words) {
    for (std::size_t i = words.size(); i < new_words * 2 + 16; ++i) {
      std::string word = Word(random, 3);
      if (word.size() <= 12 && word.find('\'') == std::string::npos) words.push_back(word);
    }
    words = SortedUnique(std::move(words));
  }
  words = Thin(std::move(words), new_words);

  WriteLines(argv[4], dictionary);
  WriteLines(argv[5], words);
  return 0;
}
