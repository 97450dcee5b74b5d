// MergeWords: the dictionary and the new words merged into the output in one pass.
#include "merge/word_merge.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#include "blockfile/blockfile.h"
#include "blockfile/detail/byte_runs.h"

namespace wordweld {
namespace {

using blockfile::FileBlock;
using blockfile::Status;
using blockfile::StatusEnd;
using blockfile::StatusOk;

constexpr std::uint8_t CarriageReturn = 0x0D;
constexpr std::uint8_t LineFeed = 0x0A;

enum class NewWord { Taken, Dropped, End, Failed };
enum class Step { Go, Held, Stop };

// LineRef is a dictionary line where its bytes lie: in the dictionary's block,
// or in a word of the merge's own.
struct LineRef {
  const std::uint8_t* chars;
  std::uint8_t length;
  std::uint64_t key;
};

// CompareLines orders two lines whose first eight bytes agree (their keys are
// equal) as CompareWords does, eight bytes at a time from the ninth on. Eight
// bytes are readable from any place before a line's end: the lines lie in words
// of 80 characters, or in the dictionary's block where the fast path reads
// them. A call of memcmp cost more than the comparison.
int CompareLines(const std::uint8_t* a, std::size_t a_length, const std::uint8_t* b,
                 std::size_t b_length) {
  const std::size_t shorter = std::min(a_length, b_length);
  for (std::size_t i = 8; i < shorter; i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x == y) continue;
    // The lowest differing byte is the first in the lines.
    const std::size_t first = i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    if (first >= shorter) break;
    return a[first] - b[first];
  }
  return static_cast<int>(a_length) - static_cast<int>(b_length);
}

// WordMerge holds the state of one merge; each member is one step of it.
//
// Lines are counted as the merge reads them, 80 bytes at most at a time: a read
// shorter than 80 bytes ends a line, so the line of a read is the reads so far
// less the 80-byte pieces among them (the pieces of one longer line).
class WordMerge {
 public:
  WordMerge(const MergeFiles& files, MergeCounters& counters, Console& console, MergePaths paths)
      : files_(files), counters_(counters), console_(console), paths_(paths) {}

  // Run merges each accepted new word after the dictionary lines below it, then
  // copies every dictionary line left once the new words are exhausted.
  MergeOutcome Run() {
    Merge();
    outcome_.dictionary.lines = DictionaryReads(counters_.WordCount) - dictionary_pieces_;
    outcome_.new_words.lines = NewWordLine();
    return outcome_;
  }

 private:
  void Merge() {
    for (;;) {
      NewWord next = TakeNewWord();
      if (next == NewWord::Failed) return;
      if (next == NewWord::End) break;
      if (next == NewWord::Dropped) continue;
      bool held = !end_dictionary_ && CopyDictionary<true>();
      if (outcome_.status != StatusOk) return;
      WriteNewWord(held);
      if (outcome_.status != StatusOk) return;
    }
    if (!end_dictionary_) CopyDictionary<false>();
  }

  // Prime fills an input's block for its first read, as that read would, and
  // looks at the start of the file; false when the fill failed.
  bool Prime(FileBlock* block, InputFindings& findings, FailedFile file) {
    Status status = blockfile::FillBlock(block);
    if (status != StatusOk) {
      Fail(status, file);
      return false;
    }
    CheckFirstPiece(block, findings);
    return true;
  }

  // TakeNewWord reads the next new word, lower-cased; words of 0 or more than 12
  // bytes are dropped. Whole words are held to the order of the ones before.
  NewWord TakeNewWord() {
    if (!new_words_primed_) {
      new_words_primed_ = true;
      if (!Prime(files_.new_words, outcome_.new_words, FailedFile::NewWords))
        return NewWord::Failed;
    }
    Status status = blockfile::ReadString(files_.new_words, new_word_, MaxLine);
    if (status == StatusEnd) return NewWord::End;
    if (status != StatusOk) {
      Fail(status, FailedFile::NewWords);
      return NewWord::Failed;
    }
    const bool continuation = new_word_continued_;
    new_word_continued_ = new_word_.Length == MaxLine;
    ++new_word_reads_;
    if (new_word_continued_) ++new_word_pieces_;
    if (new_word_.Length == 0) return NewWord::Dropped;
    if (new_word_.Length > MaxNewWord) {
      if (!continuation) NoteLongWord();
      return NewWord::Dropped;
    }
    if (LowerWord(new_word_)) outcome_.new_words.capitals = true;
    new_word_key_ = SortKey(new_word_);
    if (!continuation) CheckNewWordOrder();
    return NewWord::Taken;
  }

  std::uint64_t NewWordLine() const {
    return new_word_reads_ - new_word_pieces_ + (new_word_continued_ ? 1 : 0);
  }

  void NoteLongWord() {
    InputFindings& findings = outcome_.new_words;
    if (findings.long_words++ == 0) findings.first_long_line = NewWordLine();
  }

  void CheckNewWordOrder() {
    if (outcome_.new_words.order_line == 0 && CompareWords(new_word_, previous_new_word_) < 0)
      outcome_.new_words.order_line = NewWordLine();
    // The 12 characters at most of an accepted word.
    previous_new_word_.Length = new_word_.Length;
    std::memcpy(previous_new_word_.Chars, new_word_.Chars, MaxNewWord);
  }

  // CopyDictionary writes the dictionary's lines, each counted as compared,
  // until the dictionary ends or, with BelowNewWord, until a line sorts at or
  // after the new word: that line is held, to be compared again with the next
  // new word, and true is returned. Empty lines are passed over. Each whole line
  // is held to the order of the one before.
  template <bool BelowNewWord>
  bool CopyDictionary() {
    if (!dictionary_primed_) {
      dictionary_primed_ = true;
      if (!Prime(files_.dictionary, outcome_.dictionary, FailedFile::Dictionary)) return false;
    }
    if (pending_) {
      pending_ = false;
      ++comparisons_again_;
      Step step = TakeLine<BelowNewWord>(held_.Chars, held_.Length, held_key_);
      if (step != Step::Go) return step == Step::Held;
    }
    for (;;) {
      Step step = Step::Go;
      if (paths_ == MergePaths::FastAndGeneral && !dictionary_continued_)
        step = CopyWholeLines<BelowNewWord>();
      if (step == Step::Go) step = CopyNextRead<BelowNewWord>();
      if (step != Step::Go) return step == Step::Held;
    }
  }

  // CopyWholeLines is the fast path: the lines that lie whole in the block's
  // available data, shorter than 80 bytes and ended by CR LF, taken from the
  // block itself, their line ends found 64 bytes at a time. A line goes to the
  // output as its own bytes, so the written lines of a stretch are one run of
  // the input, stored with one copy when the stretch ends; each is accounted for
  // against the output's free space as WriteRecord would, and one that does not
  // fit is written by WriteRecord, so the output is flushed at the same bytes.
  // It returns Go when the next line needs the general path. The loop keeps its
  // state in locals: the stores of the output's bytes could alias members,
  // which would otherwise be reloaded for every line.
  template <bool BelowNewWord>
  Step CopyWholeLines() {
    FileBlock* const dictionary = files_.dictionary;
    FileBlock* const output = files_.output;
    const std::uint8_t* const input = blockfile::BlockBytes(dictionary);
    std::uint32_t pos = dictionary->Pos;
    const std::uint32_t end = pos + dictionary->Avail;
    // The windows read: 64 bytes, each followed by a byte of the available data
    // (the LF of a CR at the window's end), and the 8 bytes a key reads from any
    // place before a line's end, within the block.
    if (end < 65) return Step::Go;
    const std::uint32_t window_limit =
        std::min<std::uint32_t>(end - 65, dictionary->BlockSize - 64u - 8u);
    if (pos > window_limit) return Step::Go;
    const std::uint64_t new_word_key = new_word_key_;
    // The count is progress_at - to_progress: only the count down to the next
    // progress is kept in the loop.
    std::int64_t progress_at = counters_.WordCount + (TicksPerProgress - counters_.Tick);
    std::int64_t to_progress = TicksPerProgress - counters_.Tick;
    // The line before: its key, and its start when it is a line of this stretch
    // (it then ends two bytes before the next); before the first, previous_.
    std::uint64_t previous_key = previous_.key;
    constexpr std::uint32_t BeforeStretch = UINT32_MAX;
    std::uint32_t previous_start = BeforeStretch;
    std::uint32_t run = pos;  // the lines from run to pos are written but not yet stored
    // A written line whose end reaches flush_at does not fit in the output's
    // free space: WriteRecord would flush before it.
    std::uint32_t flush_at = run + output->Avail;
    std::uint32_t window = pos;
    std::uint64_t line_ends = blockfile::detail::ByteMask64(input + window, CarriageReturn);
    Step step = Step::Go;
    for (;;) {
      while (line_ends != 0) {
        const std::uint32_t line_end =
            window + static_cast<std::uint32_t>(std::countr_zero(line_ends));
        const std::uint32_t length = line_end - pos;
        if (length - 1 >= MaxLine - 1u || input[line_end + 1] != LineFeed) goto stop;
        line_ends &= line_ends - 1;
        const std::uint8_t* chars = input + pos;
        const auto short_length = static_cast<std::uint8_t>(length);
        const std::uint64_t key = SortKey(chars, length);
        if (key <= previous_key) {
          const LineRef previous =
              previous_start == BeforeStretch
                  ? previous_
                  : LineRef{input + previous_start,
                            static_cast<std::uint8_t>(pos - 2 - previous_start), previous_key};
          if (key < previous_key ||
              CompareLines(chars, length, previous.chars, previous.length) < 0)
            NoteDictionaryOrder(progress_at - to_progress + 1);
        }
        previous_key = key;
        previous_start = pos;
        if (--to_progress == 0) {
          ShowProgress(progress_at);
          progress_at += TicksPerProgress;
          to_progress = TicksPerProgress;
        }
        const std::uint32_t line_start = pos;
        pos = line_end + 2;
        if (BelowNewWord && NotBelowNewWord(chars, short_length, key, new_word_key)) {
          Hold(chars, short_length, key);  // read, not written
          StoreRun(output, input + run, line_start - run);
          run = pos;
          step = Step::Held;
          goto stop;
        }
        if (pos >= flush_at) {
          StoreRun(output, input + run, line_start - run);
          run = pos;
          Status status = blockfile::WriteRecord(output, chars, short_length, true);
          flush_at = run + output->Avail;
          if (status != StatusOk) {
            Fail(status, FailedFile::Output);
            step = Step::Stop;
            goto stop;
          }
        }
      }
      window += 64;
      if (window > window_limit || window >= pos + MaxLine) break;
      line_ends = blockfile::detail::ByteMask64(input + window, CarriageReturn);
    }
  stop:
    StoreRun(output, input + run, pos - run);
    dictionary->Avail = static_cast<std::uint16_t>(end - pos);
    dictionary->Pos = static_cast<std::uint16_t>(pos);
    counters_.WordCount = progress_at - to_progress;
    counters_.Tick = static_cast<std::uint8_t>(TicksPerProgress - to_progress);
    if (previous_start != BeforeStretch) {
      previous_ = {input + previous_start, static_cast<std::uint8_t>(pos - 2 - previous_start),
                   previous_key};
    }
    return step;
  }

  // StoreRun appends bytes already accounted for in the output's free space.
  static void StoreRun(FileBlock* output, const std::uint8_t* bytes, std::uint32_t size) {
    if (size == 0) return;
    std::memcpy(blockfile::BlockBytes(output) + output->Pos, bytes, size);
    output->Pos = static_cast<std::uint16_t>(output->Pos + size);
    output->Avail = static_cast<std::uint16_t>(output->Avail - size);
  }

  // CopyNextRead is the general path: one read of the dictionary through
  // ReadString, whatever it brings.
  template <bool BelowNewWord>
  Step CopyNextRead() {
    SavePrevious();
    Status status = blockfile::ReadString(files_.dictionary, read_, MaxLine);
    if (status == StatusEnd) {
      end_dictionary_ = true;
      return Step::Stop;
    }
    if (status != StatusOk) {
      Fail(status, FailedFile::Dictionary);
      return Step::Stop;
    }
    const std::uint8_t length = read_.Length;
    const bool whole = length != 0 && length != MaxLine && !dictionary_continued_;
    if (!whole) {
      // An empty line, the first 80 bytes of a longer one, or its rest.
      dictionary_continued_ = length == MaxLine;
      if (dictionary_continued_) ++dictionary_pieces_;
      if (length == 0) {
        ++dictionary_empty_reads_;
        return Step::Go;
      }
    }
    const std::uint64_t key = SortKey(read_);
    if (whole) {
      if (key < previous_.key ||
          (key == previous_.key &&
           CompareLines(read_.Chars, length, previous_.chars, previous_.length) < 0))
        NoteDictionaryOrder(counters_.WordCount + 1);
      previous_ = {read_.Chars, length, key};
    }
    return TakeLine<BelowNewWord>(read_.Chars, length, key);
  }

  // TakeLine counts a line as compared and writes it, or, with BelowNewWord,
  // holds it when it sorts at or after the new word.
  template <bool BelowNewWord>
  Step TakeLine(const std::uint8_t* chars, std::uint8_t length, std::uint64_t key) {
    ++counters_.WordCount;
    if (++counters_.Tick >= TicksPerProgress) {
      counters_.Tick = 0;
      ShowProgress(counters_.WordCount);
    }
    if (BelowNewWord && NotBelowNewWord(chars, length, key, new_word_key_)) {
      if (chars != held_.Chars) Hold(chars, length, key);
      return Step::Held;
    }
    Status status = blockfile::WriteRecord(files_.output, chars, length, true);
    if (status == StatusOk) return Step::Go;
    Fail(status, FailedFile::Output);
    return Step::Stop;
  }

  // SavePrevious moves the line before into a word of the merge's own, since
  // the next read may refill the block or the word that holds it.
  void SavePrevious() {
    if (previous_.chars == saved_previous_.Chars) return;
    std::memmove(saved_previous_.Chars, previous_.chars, previous_.length);
    previous_.chars = saved_previous_.Chars;
  }

  void Hold(const std::uint8_t* chars, std::uint8_t length, std::uint64_t key) {
    std::memcpy(held_.Chars, chars, length);
    held_.Length = length;
    held_key_ = key;
  }

  // NoteDictionaryOrder keeps the first whole line that sorts below the one
  // before it, counted from word_count as it stands once the line is counted.
  void NoteDictionaryOrder(std::int64_t word_count) {
    if (outcome_.dictionary.order_line == 0)
      outcome_.dictionary.order_line = DictionaryReads(word_count) - dictionary_pieces_;
  }

  // DictionaryReads is the number of reads of the dictionary so far, derived
  // from the count, which adds one for every read of a line that is not empty,
  // for every comparison again of a held line and for every new word written,
  // so that the loops over the lines keep no count of their own.
  std::uint64_t DictionaryReads(std::int64_t word_count) const {
    return static_cast<std::uint64_t>(word_count - first_count_) - new_words_written_ -
           comparisons_again_ + dictionary_empty_reads_;
  }

  // NotBelowNewWord tells whether a line sorts at or after the new word; the
  // keys of their first eight bytes settle most comparisons.
  bool NotBelowNewWord(const std::uint8_t* chars, std::uint8_t length, std::uint64_t key,
                       std::uint64_t new_word_key) const {
    return key >= new_word_key &&
           (key > new_word_key ||
            CompareLines(chars, length, new_word_.Chars, new_word_.Length) >= 0);
  }

  // WriteNewWord writes the new word, counted whatever the write's status. A
  // held dictionary line equal to it is dropped, the new word written in its
  // place; any other held line stays pending.
  void WriteNewWord(bool held) {
    Status status = blockfile::WriteRecord(files_.output, new_word_.Chars, new_word_.Length, true);
    ++counters_.WordCount;
    ++new_words_written_;
    if (status != StatusOk) Fail(status, FailedFile::Output);
    // Keys that differ tell at once that the words do.
    pending_ = held && (new_word_key_ != held_key_ || CompareWords(new_word_, held_) != 0);
  }

  // ShowProgress writes count and steps back over each of its characters, so
  // that the next output overwrites it.
  void ShowProgress(std::int64_t count) {
    CountText text = FormatCount(count);
    std::memset(text.chars + text.length, '\b', 20);  // the count's length at most
    console_.Write({std::string_view(text.chars, 2 * text.length)});
  }

  void Fail(Status status, FailedFile file) {
    outcome_.status = status;
    outcome_.failed = file;
  }

  const MergeFiles& files_;
  MergeCounters& counters_;
  Console& console_;
  const MergePaths paths_;
  // The dictionary: the general path's reads, the line held at or after the
  // new word, and the whole line before the next, moved into a word of its own
  // before any read that could overwrite it.
  Word read_;
  Word held_;
  std::uint64_t held_key_ = 0;
  Word saved_previous_;
  LineRef previous_{saved_previous_.Chars, 0, 0};
  std::uint64_t dictionary_pieces_ = 0;
  std::uint64_t dictionary_empty_reads_ = 0;
  bool dictionary_continued_ = false;
  bool dictionary_primed_ = false;
  // The new words.
  Word new_word_;
  std::uint64_t new_word_key_ = 0;
  Word previous_new_word_;
  std::uint64_t new_word_reads_ = 0;
  std::uint64_t new_word_pieces_ = 0;
  bool new_word_continued_ = false;
  bool new_words_primed_ = false;
  bool pending_ = false;
  bool end_dictionary_ = false;
  // What the count is made of, for the dictionary's line numbers.
  const std::int64_t first_count_ = counters_.WordCount;
  std::uint64_t new_words_written_ = 0;
  std::uint64_t comparisons_again_ = 0;
  MergeOutcome outcome_;
};

}  // namespace

bool LowerWord(Word& word) {
  // Eight characters at a time, within the 80 of storage: a byte from A to Z
  // gets 0x20 added, every other byte stays, those past the length included.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i < word.Length; i += 8) {
    std::uint64_t bytes;
    std::memcpy(&bytes, word.Chars + i, 8);
    // High bit of each byte: set when its low seven bits are at least 'A'
    // and below 'Z' + 1, and the byte itself is below 0x80.
    const std::uint64_t low7 = bytes & ~highs;
    const std::uint64_t from_a = low7 + ones * (0x80 - 'A');
    const std::uint64_t past_z = low7 + ones * (0x80 - 'Z' - 1);
    const std::uint64_t upper = from_a & ~past_z & ~bytes & highs;
    bytes += upper >> 2;  // 0x80 >> 2 is 0x20
    std::memcpy(word.Chars + i, &bytes, 8);
    // Only letters within the length count; the word's bytes come first.
    const std::size_t within = std::min<std::size_t>(8, word.Length - i);
    changed |= within == 8 ? upper : upper & ((std::uint64_t{1} << (8 * within)) - 1);
  }
  return changed != 0;
}

CountText FormatCount(std::int64_t value) {
  // Copies of fixed sizes, within the storage: counts are formatted every 92
  // comparisons.
  char digits[24];
  const auto length =
      static_cast<std::size_t>(std::to_chars(digits, digits + 20, value).ptr - digits);
  const std::size_t padding = length < 6 ? 6 - length : 0;
  CountText text;
  std::memset(text.chars, ' ', 8);
  std::memcpy(text.chars + padding, digits, 20);
  text.length = padding + length;
  return text;
}

MergeOutcome MergeWords(const MergeFiles& files, MergeCounters& counters, Console& console,
                        MergePaths paths) {
  return WordMerge(files, counters, console, paths).Run();
}

}  // namespace wordweld
