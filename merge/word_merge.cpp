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

enum class NewWord { Taken, Dropped, End, Failed };

// WordMerge holds the state of one merge; each member is one step of it.
class WordMerge {
 public:
  WordMerge(const MergeFiles& files, MergeCounters& counters, Console& console)
      : files_(files), counters_(counters), console_(console) {}

  // Run merges each accepted new word after the dictionary lines below it, then
  // copies every dictionary line left once the new words are exhausted.
  MergeOutcome Run() {
    for (;;) {
      NewWord next = TakeNewWord();
      if (next == NewWord::Failed) return outcome_;
      if (next == NewWord::End) break;
      if (next == NewWord::Dropped) continue;
      bool held = !end_dictionary_ && CopyDictionary(true);
      if (outcome_.status != StatusOk) return outcome_;
      WriteNewWord(held);
      if (outcome_.status != StatusOk) return outcome_;
    }
    if (!end_dictionary_) CopyDictionary(false);
    return outcome_;
  }

 private:
  // TakeNewWord reads the next new word, lower-cased; words of 0 or more than 12
  // bytes are dropped.
  NewWord TakeNewWord() {
    Status status = blockfile::ReadString(files_.new_words, new_word_, MaxLine);
    if (status == StatusEnd) return NewWord::End;
    if (status != StatusOk) {
      Fail(status, FailedFile::NewWords);
      return NewWord::Failed;
    }
    if (new_word_.Length == 0 || new_word_.Length > MaxNewWord) return NewWord::Dropped;
    LowerWord(new_word_);
    new_word_key_ = SortKey(new_word_);
    return NewWord::Taken;
  }

  // CopyDictionary writes the dictionary's lines, each counted as compared,
  // until the dictionary ends or, with below_new_word, until a line sorts at or
  // after the new word: that line is held, to be compared again with the next
  // new word, and true is returned. Empty lines are passed over. The loop works
  // on local copies of the state it changes: the stores of each line's bytes
  // could alias members, which would then be reloaded for every line.
  bool CopyDictionary(bool below_new_word) {
    FileBlock* const dictionary = files_.dictionary;
    FileBlock* const output = files_.output;
    std::int64_t word_count = counters_.WordCount;
    std::uint8_t tick = counters_.Tick;
    bool pending = pending_;
    bool held = false;
    for (;;) {
      Status status = pending ? StatusOk : blockfile::ReadString(dictionary, line_, MaxLine);
      pending = false;
      if (status == StatusEnd) {
        end_dictionary_ = true;
        break;
      }
      if (status != StatusOk) {
        Fail(status, FailedFile::Dictionary);
        break;
      }
      if (line_.Length == 0) continue;
      ++word_count;
      if (++tick >= TicksPerProgress) {
        tick = 0;
        ShowProgress(word_count);
      }
      if (below_new_word && NotBelowNewWord()) {
        held = true;
        break;
      }
      status = blockfile::WriteRecord(output, line_.Chars, line_.Length, true);
      if (status != StatusOk) {
        Fail(status, FailedFile::Output);
        break;
      }
    }
    counters_.WordCount = word_count;
    counters_.Tick = tick;
    return held;
  }

  // NotBelowNewWord tells whether the line sorts at or after the new word; the
  // keys of their first eight bytes settle most comparisons.
  bool NotBelowNewWord() const {
    std::uint64_t line_key = SortKey(line_);
    if (line_key != new_word_key_) return line_key > new_word_key_;
    return CompareWords(line_, new_word_) >= 0;
  }

  // WriteNewWord writes the new word, counted whatever the write's status. A
  // held dictionary line equal to it is dropped, the new word written in its
  // place; any other held line stays pending.
  void WriteNewWord(bool held) {
    Status status = blockfile::WriteRecord(files_.output, new_word_.Chars, new_word_.Length, true);
    ++counters_.WordCount;
    if (status != StatusOk) Fail(status, FailedFile::Output);
    pending_ = held && CompareWords(new_word_, line_) != 0;
  }

  // ShowProgress writes count and steps back over each of its characters, so
  // that the next output overwrites it.
  void ShowProgress(std::int64_t count) {
    CountText text = FormatCount(count);
    std::memset(text.chars + text.length, '\b', text.length);
    console_.Write({std::string_view(text.chars, 2 * text.length)});
  }

  void Fail(Status status, FailedFile file) { outcome_ = {status, file}; }

  const MergeFiles& files_;
  MergeCounters& counters_;
  Console& console_;
  Word line_;
  Word new_word_;
  std::uint64_t new_word_key_ = 0;
  bool pending_ = false;
  bool end_dictionary_ = false;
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
