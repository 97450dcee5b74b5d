// MergeWords: the dictionary and the new words merged into the output in one pass.
#include "merge/word_merge.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "blockfile/blockfile.h"

namespace wordweld {
namespace {

using blockfile::FileBlock;
using blockfile::Status;
using blockfile::StatusEnd;
using blockfile::StatusOk;

// The new word that stands in once the new words are exhausted.
const Word& EndSentinel() {
  static const Word sentinel = [] {
    Word word;
    word.Assign("\x80\x80");
    return word;
  }();
  return sentinel;
}

// WordMerge holds the state of one merge; each member is one step of it.
class WordMerge {
 public:
  WordMerge(const MergeFiles& files, MergeCounters& counters, Console& console)
      : files_(files), counters_(counters), console_(console) {}

  MergeOutcome Run() {
    while (!(end_dictionary_ && end_new_words_) && outcome_.status == StatusOk) {
      if (!TakeNewWord()) continue;
      CopyDictionaryBelowNewWord();
      if (outcome_.status == StatusOk && !end_new_words_) WriteNewWord();
    }
    return outcome_;
  }

 private:
  // TakeNewWord reads the next new word; false when it is dropped or failed.
  bool TakeNewWord() {
    Status status = blockfile::ReadString(files_.new_words, new_word_, MaxLine);
    if (status == StatusEnd) {
      end_new_words_ = true;
      new_word_ = EndSentinel();
      return true;
    }
    if (status != StatusOk) return Fail(status, FailedFile::NewWords);
    if (new_word_.Length == 0 || new_word_.Length > MaxNewWord) return false;
    LowerWord(new_word_);
    new_word_key_ = SortKey(new_word_);
    return true;
  }

  // CopyDictionaryBelowNewWord writes the dictionary lines that sort before the
  // new word, and stops at the first that does not, which stays pending. The
  // loop works on local copies of the state it changes: the stores of each line's
  // bytes could alias members, which would then be reloaded for every line.
  void CopyDictionaryBelowNewWord() {
    FileBlock* const dictionary = files_.dictionary;
    FileBlock* const output = files_.output;
    const bool after_last_new_word = end_new_words_;
    std::int64_t word_count = counters_.WordCount;
    std::uint8_t tick = counters_.Tick;
    bool pending = pending_;
    bool passed = false;
    Status status = StatusOk;
    do {
      status = pending ? StatusOk : blockfile::ReadString(dictionary, line_, MaxLine);
      pending = false;
      if (line_.Length != 0 && status == StatusOk) {
        ++word_count;
        if (++tick >= TicksPerProgress) {
          tick = 0;
          counters_.WordCount = word_count;
          ShowProgress();
        }
        passed = !after_last_new_word && NotBelowNewWord();
        if (!passed) status = blockfile::WriteRecord(output, line_.Chars, line_.Length, true);
        if (status != StatusOk) Fail(status, FailedFile::Output);
      } else {
        passed = false;
        if (status == StatusEnd) {
          end_dictionary_ = true;
          status = StatusOk;
        } else if (status != StatusOk) {
          Fail(status, FailedFile::Dictionary);
        }
      }
    } while (status == StatusOk && !passed && !end_dictionary_);
    counters_.WordCount = word_count;
    counters_.Tick = tick;
    pending_ = pending;
  }

  // NotBelowNewWord tells whether the line sorts at or after the new word; the
  // keys of their first eight bytes settle most comparisons.
  bool NotBelowNewWord() const {
    std::uint64_t line_key = SortKey(line_);
    if (line_key != new_word_key_) return line_key > new_word_key_;
    return CompareWords(line_, new_word_) >= 0;
  }

  void WriteNewWord() {
    Write(new_word_);
    ++counters_.WordCount;
    // An equal dictionary line is dropped: the new word was written in its place.
    if (CompareWords(new_word_, line_) != 0) pending_ = true;
  }

  void Write(const Word& word) {
    Status status = blockfile::WriteRecord(files_.output, word.Chars, word.Length, true);
    if (status != StatusOk) Fail(status, FailedFile::Output);
  }

  // ShowProgress writes the count and steps back over each of its characters,
  // so that the next output overwrites it.
  void ShowProgress() {
    CountText text = FormatCount(counters_.WordCount);
    std::memset(text.chars + text.length, '\b', text.length);
    console_.Write({std::string_view(text.chars, 2 * text.length)});
  }

  bool Fail(Status status, FailedFile file) {
    outcome_ = {status, file};
    return false;
  }

  const MergeFiles& files_;
  MergeCounters& counters_;
  Console& console_;
  Word line_;
  Word new_word_;
  std::uint64_t new_word_key_ = 0;
  bool pending_ = false;
  bool end_dictionary_ = false;
  bool end_new_words_ = false;
  MergeOutcome outcome_;
};

}  // namespace

void LowerWord(Word& word) {
  for (std::uint8_t i = 0; i < word.Length; ++i) {
    if (word.Chars[i] >= 'A' && word.Chars[i] <= 'Z') word.Chars[i] += 0x20;
  }
}

CountText FormatCount(std::int64_t value) {
  char digits[20];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  auto length = static_cast<std::size_t>(result.ptr - digits);
  std::size_t padding = length < 6 ? 6 - length : 0;
  CountText text{};
  std::memset(text.chars, ' ', padding);
  std::memcpy(text.chars + padding, digits, length);
  text.length = padding + length;
  return text;
}

MergeOutcome MergeWords(const MergeFiles& files, MergeCounters& counters, Console& console) {
  return WordMerge(files, counters, console).Run();
}

}  // namespace wordweld
