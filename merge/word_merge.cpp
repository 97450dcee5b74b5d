// MergeWords: the dictionary and the new words merged into the output in one pass.
#include "word_merge.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <utility>

#include "blockfile/blockfile.h"
#include "byte_mask.h"
#include "decimal.h"
#include "line_scanner.h"
#include "line_tracker.h"
#include "output_run.h"

namespace wordweld {
namespace {

using blockfile::FileBlock;
using blockfile::Status;
using blockfile::StatusEnd;
using blockfile::StatusOk;

// A key is compared from the ninth byte on when the first eight agree.
constexpr std::size_t KeyBytes = 8;

enum class NewWord { Taken, Dropped, End, Failed };

// Flow is what the copy of dictionary lines does next: go on, return with a
// line pending at a new word that sorts before it, or stop at a failure.
enum class Flow { Go, Pending, Stop };

// LineRef is a dictionary line where its bytes lie: in the dictionary's block,
// or in a word of the merge's own. A line longer than 80 bytes is kept as its
// first 80. Its key is made where it is compared: the fast path ends a stretch
// at every new word, and most such lines are never compared again.
struct LineRef {
  const std::uint8_t* chars;
  std::uint8_t length;
  bool long_line = false;
};

// WordMerge holds the state of one merge; each member is one part of it.
//
// The count shown on the console is kept as progress_at_ - to_progress_: the
// count at the next showing and the comparisons left until it, so that a loop
// over lines keeps one number that it counts down.
class WordMerge {
 public:
  WordMerge(const MergeFiles& files, MergeCounters& counters, Console& console, MergePaths paths)
      : files_(files),
        counters_(counters),
        console_(console),
        paths_(paths),
        checked_from_(std::min<int>(files.new_word_rules.longest + 1, MaxLine)),
        progress_at_(counters.WordCount + (TicksPerProgress - counters.Tick)),
        to_progress_(TicksPerProgress - counters.Tick) {}

  // Run merges each accepted new word after the dictionary lines below it, then
  // copies every dictionary line left once the new words are exhausted.
  MergeOutcome Run() {
    Merge();
    counters_.WordCount = progress_at_ - to_progress_;
    counters_.Tick = static_cast<std::uint8_t>(TicksPerProgress - to_progress_);
    outcome_.dictionary.lines = dictionary_lines_.Line();
    outcome_.lines_taken_whole = dictionary_lines_.Line() - lines_begun_singly_;
    outcome_.new_words.lines = new_word_lines_.Line();
    // Without capitals, the new words as read are the words taken.
    if (!outcome_.new_words.capitals)
      outcome_.new_words.byte_order_line = outcome_.new_words.order_line;
    outcome_.looks_swapped =
        LookSwapped(outcome_.dictionary, outcome_.new_words, files_.new_word_rules.keep_case);
    return outcome_;
  }

 private:
  void Merge() {
    for (;;) {
      NewWord next = TakeNewWord();
      if (next == NewWord::Failed) return;
      if (next == NewWord::End) break;
      if (next == NewWord::Dropped) continue;
      bool pending_line = !end_dictionary_ && CopyDictionary<true>();
      if (outcome_.status != StatusOk) return;
      WriteNewWord(pending_line);
      if (outcome_.status != StatusOk) return;
    }
    if (!end_dictionary_) CopyDictionary<false>();
  }

  // Prime fills an input's block for its first read and looks at the start
  // of the file, its first data area: a regular file's first fill, and from a
  // pipe, which brings its bytes as they come, as many fills as it takes to
  // hold as much, so that what is seen of an input is the same however it
  // comes. False when a fill failed.
  bool Prime(FileBlock* block, InputFindings& findings, File file) {
    Status status = blockfile::FillBlock(block);
    const std::size_t data_area = block->BlockSize - blockfile::HeaderSize;
    while (status == StatusOk && blockfile::UnreadBytes(block).size() < data_area)
      status = blockfile::FillKeepingUnread(block);
    if (status == StatusEnd) status = StatusOk;  // the file is shorter than a data area
    if (status != StatusOk) {
      Fail(status, file);
      return false;
    }
    if (block->BlockStart == 0) {
      const bool lf = files_.line_ends == LineEnds::Lf;
      CheckFirstFill(blockfile::UnreadBytes(block), lf ? LineFeed : CarriageReturn,
                     files_.new_word_rules.longest, findings);
    }
    return true;
  }

  // TakeNewWord reads the next new word, lower-cased unless the rules keep its
  // case; lines of 0 bytes or more than the rules' longest are dropped whole,
  // however long. Each word taken is checked against the order of the one before.
  NewWord TakeNewWord() {
    if (!new_words_primed_) {
      new_words_primed_ = true;
      if (!Prime(files_.new_words, outcome_.new_words, File::NewWords)) return NewWord::Failed;
    }
    Status status = ReadInputLine(files_.new_words, new_word_);
    if (status == StatusEnd) return NewWord::End;
    if (status != StatusOk) {
      Fail(status, File::NewWords);
      return NewWord::Failed;
    }
    // A read that goes on with a line of more than 80 bytes is the rest of a
    // word too long, left out with its first 80 bytes.
    const bool began = new_word_lines_.Read(new_word_.Length);
    CheckLineEnds(new_word_, outcome_.new_words, new_word_lines_.Line());
    if (!began || new_word_.Length == 0) return NewWord::Dropped;
    if (new_word_.Length >= checked_from_) {
      const NewWord taken = CheckLength();
      if (taken != NewWord::Taken) return taken;
    }
    TakeCase();
    ++outcome_.new_words.taken;
    return NewWord::Taken;
  }

  // CheckLength takes or leaves out a new word that may be too long. One read
  // as 80 bytes is followed at once by the read after it, which tells whether
  // it has more, and whether the end of the file drops a last Ctrl-Z of it.
  NewWord CheckLength() {
    if (new_word_.Length == MaxLine) {
      Status status = ReadAfterFull(files_.new_words, new_word_, new_word_rest_, new_word_lines_,
                                    outcome_.new_words);
      if (status != StatusOk) {
        Fail(status, File::NewWords);
        return NewWord::Failed;
      }
    }
    const bool too_long =
        new_word_.Length > files_.new_word_rules.longest || new_word_rest_.Length != 0;
    new_word_rest_.Length = 0;
    if (!too_long) return NewWord::Taken;
    NoteLongWord();
    return NewWord::Dropped;
  }

  // TakeCase lower-cases the new word unless the rules keep its case, and
  // checks it against the order of the one before.
  void TakeCase() {
    const bool capitals = !files_.new_word_rules.keep_case && LowerWord(new_word_, as_read_.Chars);
    new_word_key_ = SortKey(new_word_);
    if (capitals || outcome_.new_words.capitals) TrackByteOrder(capitals);
    CheckNewWordOrder();
  }

  // TrackByteOrder holds the new word as read, which as_read_ keeps, to the
  // byte order of the one before as read, from the first word with capitals
  // on. Up to that word the words as read are the words taken, whose order
  // line is that of both.
  void TrackByteOrder(bool capitals) {
    InputFindings& findings = outcome_.new_words;
    const Word& previous = findings.capitals ? previous_as_read_ : previous_new_word_;
    if (!findings.capitals) findings.byte_order_line = findings.order_line;
    findings.capitals = findings.capitals || capitals;
    if (findings.byte_order_line == 0 &&
        CompareWords(as_read_.Chars, new_word_.Length, previous.Chars, previous.Length) < 0)
      findings.byte_order_line = new_word_lines_.Line();
    CopyWord(as_read_.Chars, new_word_.Length, previous_as_read_);
  }

  // ReadAfterFull reads, after a read of exactly 80 bytes, full, of an input,
  // what follows it: the next piece of its line into next, or the empty read
  // of its line end. There is none at the end of the file, which then ends the
  // line, and which under CR line ends drops a last Ctrl-Z of it as a line of
  // any length loses one: full is then its first 79 bytes.
  Status ReadAfterFull(FileBlock* input, Word& full, Word& next, LineTracker& lines,
                       InputFindings& findings) {
    Status status = ReadInputLine(input, next);
    if (status == StatusEnd) {
      next.Length = 0;
      lines.Read(0);
      if (files_.line_ends == LineEnds::CrLf && full.Chars[MaxLine - 1] == CtrlZ)
        full.Length = MaxLine - 1;
      return StatusOk;
    }
    if (status != StatusOk) return status;
    lines.Read(next.Length);
    CheckLineEnds(next, findings, lines.Line());
    return StatusOk;
  }

  // ReadInputLine reads the next line of an input, or its next 80 bytes, under
  // the files' rule of line ends.
  Status ReadInputLine(FileBlock* input, Word& word) {
    if (files_.line_ends == LineEnds::Lf) return blockfile::ReadLfString(input, word, MaxLine);
    return blockfile::ReadString(input, word, MaxLine);
  }

  // WriteLine writes a line to the output, ended as the files' rule ends lines.
  Status WriteLine(const std::uint8_t* chars, std::uint8_t length) {
    if (files_.line_ends == LineEnds::Lf)
      return blockfile::WriteLfRecord(files_.output, chars, length);
    return blockfile::WriteRecord(files_.output, chars, length, true);
  }

  // CheckLineEnds keeps the first line whose bytes read hold the byte of the
  // other rule's line end. Reads that end lines at CR take the LF after it
  // along, so every LF left in a line is one that no CR comes before; reads
  // that end lines at LF drop the CR right before it, so every CR left is one
  // that no LF follows.
  void CheckLineEnds(const Word& read, InputFindings& findings, std::uint64_t line) const {
    const bool lf = files_.line_ends == LineEnds::Lf;
    std::uint64_t& first = lf ? findings.carriage_return_line : findings.line_feed_line;
    if (first == 0 && Holds(read, lf ? CarriageReturn : LineFeed)) first = line;
  }

  // Holds tells whether a read holds a byte: one of 16 bytes or fewer, which a
  // new word of the block format is, by one compare of the word's first 16
  // bytes of storage.
  static bool Holds(const Word& read, std::uint8_t byte) {
    static_assert(sizeof read.Chars >= 16, "a read of up to 16 characters is one load");
    if (read.Length > 16) return std::memchr(read.Chars, byte, read.Length) != nullptr;
    return (EqualMask16(Load16(read.Chars), byte) & ((std::uint32_t{1} << read.Length) - 1)) != 0;
  }

  void NoteLongWord() {
    InputFindings& findings = outcome_.new_words;
    if (findings.long_words++ == 0) findings.first_long_word_line = new_word_lines_.Line();
  }

  void CheckNewWordOrder() {
    if (outcome_.new_words.order_line == 0 && CompareWords(new_word_, previous_new_word_) < 0)
      outcome_.new_words.order_line = new_word_lines_.Line();
    CopyWord(new_word_.Chars, new_word_.Length, previous_new_word_);
  }

  // CopyWord copies length bytes at chars, of a word's storage, into to: a word
  // of 16 bytes or fewer, which one of the block format is, as 16.
  static void CopyWord(const std::uint8_t* chars, std::uint8_t length, Word& to) {
    to.Length = length;
    if (length <= 16)
      std::memcpy(to.Chars, chars, 16);
    else
      std::memcpy(to.Chars, chars, length);
  }

  // CopyDictionary writes the dictionary's lines, each counted as compared,
  // until the dictionary ends or, with BelowNewWord, until a line sorts at or
  // after the new word: that line is pending, to be compared again with the next
  // new word, and true is returned. Empty lines are passed over. Each whole line
  // is checked against the order of the one before.
  template <bool BelowNewWord>
  bool CopyDictionary() {
    if (!dictionary_primed_) {
      dictionary_primed_ = true;
      if (!Prime(files_.dictionary, outcome_.dictionary, File::Dictionary)) return false;
    }
    if (pending_) {
      pending_ = false;
      Flow flow = TakeLine<BelowNewWord>(pending_line_.Chars, pending_line_.Length, pending_key_);
      if (flow != Flow::Go) return flow == Flow::Pending;
    }
    for (;;) {
      Flow flow = Flow::Go;
      if (paths_ == MergePaths::FastAndGeneral && !dictionary_lines_.Open()) {
        flow = files_.line_ends == LineEnds::Lf ? CopyWholeLines<BelowNewWord, LineEnds::Lf>()
                                                : CopyWholeLines<BelowNewWord, LineEnds::CrLf>();
      }
      if (flow == Flow::Go) flow = CopyNextRead<BelowNewWord>();
      if (flow != Flow::Go) return flow == Flow::Pending;
    }
  }

  // CopyWholeLines is the fast path: the lines that lie whole in the block's
  // unread bytes, of 1 to 32 bytes and ended by CR LF (under Lf, by an LF
  // alone, with no CR in the line), taken from the block itself. A line goes
  // to the output as its own bytes, line end included, so the written lines of
  // a stretch are one run of the input, stored in the output's free bytes with
  // one copy when the stretch ends; each is accounted for against the output's
  // free space as WriteRecord would, and one that does not fit is written by
  // WriteLine, so the output is flushed at the same bytes. It returns Go when
  // the next line needs the general path. It stands out of line: inlined into
  // the merge, whose taking of new words holds registers of its own, its loop
  // counted more instructions than the call costs.
  template <bool BelowNewWord, LineEnds Ends>
  [[gnu::noinline]] Flow CopyWholeLines() {
    WholeLineScanner<Ends> lines(blockfile::UnreadBytes(files_.dictionary));
    OutputRun run(files_.output, lines.Input());
    Stretch stretch{progress_at_, to_progress_, FollowedBy<Ends>(lines.Input())};
    const Flow flow = TakeWholeLines<BelowNewWord>(lines, run, stretch);
    run.Store(lines.Pos());
    blockfile::ConsumeBytes(files_.dictionary,
                            static_cast<std::size_t>(lines.Pos() - lines.Input()));
    dictionary_lines_.TakeWhole(lines.Count());
    progress_at_ = stretch.progress_at;
    to_progress_ = stretch.to_progress;
    if (stretch.previous_chars != nullptr)
      previous_ = {stretch.previous_chars, LengthBefore<Ends>(stretch.previous_chars, lines.Pos())};
    return flow;
  }

  // FollowedBy is where the line before starts where it is the fast path's
  // last, its line end right before input, as its block still holds it;
  // nullptr otherwise. A line of the merge's own words, which every read of
  // the general path leaves previous_ in, lies elsewhere.
  template <LineEnds Ends>
  const std::uint8_t* FollowedBy(const std::uint8_t* input) const {
    return previous_.chars + previous_.length + FastLines<Ends>::EndBytes == input ? previous_.chars
                                                                                   : nullptr;
  }

  // Stretch is what the fast path changes or reads for every line, kept in
  // locals while it runs: the stores of the output's bytes could alias
  // members, which would otherwise be reloaded for every line.
  struct Stretch {
    std::int64_t progress_at;
    std::int64_t to_progress;
    // Once the stretch has taken a line, where that line starts (it ends where
    // the line end before the next begins); before, previous_ is the line
    // before.
    const std::uint8_t* previous_chars = nullptr;
  };

  // TakeWholeLines takes the lines that the scanner gives, a batch at a time
  // where it can and one at a time where it cannot, until one is pending or a
  // write fails. A batch is taken where its lines fit in the output's run, so
  // that none is written on its own, and sort below the new word (with
  // BelowNewWord): all of them, where the last does, the dictionary being in
  // order there; else those before the first that does not, which is then
  // taken on its own and pending. The first line of a stretch that does not
  // follow the fast path's last is taken on its own, being the one checked against
  // the order of previous_.
  template <bool BelowNewWord, LineEnds Ends>
  Flow TakeWholeLines(WholeLineScanner<Ends>& lines, OutputRun& run, Stretch& stretch) {
    for (;;) {
      unsigned singly = 1;
      if (stretch.previous_chars != nullptr) {
        Batch batch = lines.TakeBatch(stretch.previous_chars);
        const bool whole = !BelowNewWord || batch.count == 0 ||
                           LineBelowNewWord(batch.last, LengthBefore<Ends>(batch.last, batch.next));
        if (!whole)
          batch = lines.TakeLeading(batch, [this](const std::uint8_t* chars, std::size_t length) {
            return LineBelowNewWord(chars, length);
          });
        if (batch.count != 0 && !run.Fits(batch.next)) {
          singly = batch.count;
        } else if (batch.count != 0) {
          TickLines(stretch.progress_at, stretch.to_progress, batch.count);
          stretch.previous_chars = batch.last;
          lines.Pass(batch);
          if (whole) continue;
        }
      }
      bool general = false;
      const Flow flow = TakeSingly<BelowNewWord>(lines, run, stretch, singly, general);
      if (flow != Flow::Go || general) return flow;
    }
  }

  // LineBelowNewWord tells whether a line the scanner found, length bytes at
  // chars, sorts below the new word.
  bool LineBelowNewWord(const std::uint8_t* chars, std::size_t length) const {
    const auto size = static_cast<std::uint8_t>(length);
    return SortsBelowNewWord(chars, size, SortKey(chars, size), new_word_key_);
  }

  // TakeSingly takes count lines one at a time; general is set where the
  // next is the general path's.
  template <bool BelowNewWord, LineEnds Ends>
  Flow TakeSingly(WholeLineScanner<Ends>& lines, OutputRun& run, Stretch& stretch, unsigned count,
                  bool& general) {
    for (; count != 0; --count) {
      ScannedLine line;
      general = !lines.Next(line);
      if (general) return Flow::Go;
      const Flow flow = TakeWholeLine<BelowNewWord>(lines, line, run, stretch);
      if (flow != Flow::Go) return flow;
    }
    return Flow::Go;
  }

  // TakeWholeLine takes one line of a stretch: checks it against the order of
  // the line before, counts it as compared, and leaves it pending at the new
  // word (with BelowNewWord) or leaves it in the run, written on its own where the run
  // would not fit.
  template <bool BelowNewWord, LineEnds Ends>
  Flow TakeWholeLine(const WholeLineScanner<Ends>& lines, ScannedLine line, OutputRun& run,
                     Stretch& stretch) {
    const std::uint8_t* chars = line.chars;
    const auto length = static_cast<std::uint8_t>(line.length);
    const std::uint64_t key = SortKey(chars, length);
    if (stretch.previous_chars == nullptr) {
      CheckOrder(chars, length, false, key, previous_, dictionary_lines_.Line() + lines.Count());
    } else if (!WholeLineScanner<Ends>::SurelyInOrder(stretch.previous_chars, chars)) {
      const std::uint8_t previous_length = LengthBefore<Ends>(stretch.previous_chars, chars);
      const LineRef previous{stretch.previous_chars, previous_length};
      CheckOrder(chars, length, false, key, previous, dictionary_lines_.Line() + lines.Count());
    }
    stretch.previous_chars = chars;
    Tick(stretch.progress_at, stretch.to_progress);
    if (BelowNewWord && ReachesNewWord(chars, length, key, new_word_key_)) {
      run.StoreAndSkip(line.chars, lines.Pos());
      return Flow::Pending;
    }
    if (run.Fits(lines.Pos())) return Flow::Go;
    run.StoreAndSkip(line.chars, lines.Pos());
    Status status = WriteLine(chars, length);
    run.Refit();
    if (status == StatusOk) return Flow::Go;
    Fail(status, File::Output);
    return Flow::Stop;
  }

  // CopyNextRead is the general path: one read of the dictionary through
  // ReadString, whatever it brings.
  template <bool BelowNewWord>
  Flow CopyNextRead() {
    SavePrevious();
    Status status = ReadInputLine(files_.dictionary, read_);
    if (status == StatusEnd) {
      end_dictionary_ = true;
      return Flow::Stop;
    }
    if (status != StatusOk) {
      Fail(status, File::Dictionary);
      return Flow::Stop;
    }
    // The rest of a line of 80 bytes or more is read only where its first
    // bytes are, so every read here begins a line.
    [[maybe_unused]] const bool began = dictionary_lines_.Read(read_.Length);
    assert(began && "the rest of a long line is read with its first bytes");
    CheckLineEnds(read_, outcome_.dictionary, dictionary_lines_.Line());
    ++lines_begun_singly_;
    if (read_.Length == 0) return Flow::Go;  // an empty line, passed over
    bool long_line = false;
    if (read_.Length == MaxLine && !ReadAfterFirstPiece(long_line)) return Flow::Stop;
    const std::uint8_t length = read_.Length;
    const std::uint64_t key = SortKey(read_);
    CheckOrder(read_.Chars, length, long_line, key, previous_, dictionary_lines_.Line());
    previous_ = {read_.Chars, length, long_line};
    return TakeLine<BelowNewWord>(read_.Chars, length, key);
  }

  // ReadAfterFirstPiece reads what follows a line's first 80 bytes at once, so
  // that the line is known where it is compared: whether it goes on, which
  // long_line tells and piece_ keeps the first piece of, and whether the end of
  // the file drops a last Ctrl-Z of it. False when the read failed.
  bool ReadAfterFirstPiece(bool& long_line) {
    Status status =
        ReadAfterFull(files_.dictionary, read_, piece_, dictionary_lines_, outcome_.dictionary);
    if (status != StatusOk) {
      Fail(status, File::Dictionary);
      return false;
    }
    long_line = piece_.Length != 0;
    InputFindings& findings = outcome_.dictionary;
    if (long_line && findings.long_lines++ == 0)
      findings.first_long_line = dictionary_lines_.Line();
    return true;
  }

  // TakeLine counts a line as compared and writes it, or, with BelowNewWord,
  // leaves it pending when it sorts at or after the new word. A line of 80 bytes or
  // more is compared by its first 80 and whether it has more: a new word of
  // at most 80 bytes differs from it within them, or is them, when a longer
  // line sorts after it, so they order it as all of its bytes do.
  template <bool BelowNewWord>
  Flow TakeLine(const std::uint8_t* chars, std::uint8_t length, std::uint64_t key) {
    Tick(progress_at_, to_progress_);
    if (BelowNewWord && ReachesNewWord(chars, length, key, new_word_key_)) return Flow::Pending;
    if (length == MaxLine) return CopyLongLine(chars);
    Status status = WriteLine(chars, length);
    if (status == StatusOk) return Flow::Go;
    Fail(status, File::Output);
    return Flow::Stop;
  }

  // CopyLongLine writes a line whose first 80 bytes are first, and streams the
  // rest of it, whose first piece piece_ holds, from the dictionary's block to
  // the output in pieces of at most 80 bytes, so that a line of any length
  // comes out whole and in its place, with the memory of two pieces. A piece of
  // 80 bytes is written once the read after it tells whether it is the last,
  // and so loses a Ctrl-Z to the end of the file. A pending line's rest after its
  // first piece stays unread until then.
  Flow CopyLongLine(const std::uint8_t* first) {
    Status status = blockfile::WriteRecord(files_.output, first, MaxLine, false);
    Word* piece = &piece_;
    Word* next = &next_piece_;
    while (status == StatusOk && piece->Length == MaxLine) {
      Status read =
          ReadAfterFull(files_.dictionary, *piece, *next, dictionary_lines_, outcome_.dictionary);
      if (read != StatusOk) {
        Fail(read, File::Dictionary);
        return Flow::Stop;
      }
      if (piece->Length != MaxLine) break;  // its Ctrl-Z dropped: the line's last piece
      status = blockfile::WriteRecord(files_.output, piece->Chars, MaxLine, false);
      std::swap(piece, next);
    }
    if (status == StatusOk) status = WriteLine(piece->Chars, piece->Length);
    if (status == StatusOk) return Flow::Go;
    Fail(status, File::Output);
    return Flow::Stop;
  }

  // Tick counts one comparison of a dictionary line, and shows the count every
  // 92 comparisons. Both paths count through it, the fast one with its locals.
  // It is TickLines of one, kept on its own: a line of the general path
  // costs fewer instructions with its test for zero.
  void Tick(std::int64_t& progress_at, std::int64_t& to_progress) {
    if (--to_progress != 0) return;
    ShowProgress(progress_at);
    progress_at += TicksPerProgress;
    to_progress = TicksPerProgress;
  }

  // TickLines counts count comparisons, 1 to 91, at once: the count is shown
  // where one of them reaches a showing, as one Tick after another would.
  void TickLines(std::int64_t& progress_at, std::int64_t& to_progress, unsigned count) {
    to_progress -= count;
    if (to_progress > 0) return;
    ShowProgress(progress_at);
    progress_at += TicksPerProgress;
    to_progress += TicksPerProgress;
  }

  // CheckOrder keeps the first line, on line of the dictionary, that sorts
  // below the line before it; the keys of their first eight bytes settle most
  // comparisons. A line longer than 80 bytes is known by its first 80 and its
  // being longer: it sorts after a line that is its first 80 bytes or fewer of
  // them, and two such lines that agree on their first 80 bytes are taken to
  // be in order, whatever their bytes after those.
  void CheckOrder(const std::uint8_t* chars, std::uint8_t length, bool long_line, std::uint64_t key,
                  const LineRef& previous, std::uint64_t line) {
    const std::uint64_t previous_key = SortKey(previous.chars, previous.length);
    bool below = key < previous_key;
    if (key == previous_key) {
      const int order = CompareWords(chars, length, previous.chars, previous.length, KeyBytes);
      below = order < 0 || (order == 0 && !long_line && previous.long_line);
    }
    if (below && outcome_.dictionary.order_line == 0) outcome_.dictionary.order_line = line;
  }

  // SortsBelowNewWord tells whether a line, whose key is key, sorts below the
  // new word, whose key is new_word_key.
  bool SortsBelowNewWord(const std::uint8_t* chars, std::uint8_t length, std::uint64_t key,
                         std::uint64_t new_word_key) const {
    return key < new_word_key ||
           (key == new_word_key &&
            CompareWords(chars, length, new_word_.Chars, new_word_.Length, KeyBytes) < 0);
  }

  // ReachesNewWord tells whether a line sorts at or after the new word, and
  // then keeps it pending, read but not written, to be compared with the next
  // new word.
  bool ReachesNewWord(const std::uint8_t* chars, std::uint8_t length, std::uint64_t key,
                      std::uint64_t new_word_key) {
    if (SortsBelowNewWord(chars, length, key, new_word_key)) return false;
    if (chars != pending_line_.Chars) {  // a pending line compared again is there already
      // A line of the fast path has 34 bytes readable from its start, and a
      // read its word of 80, so a line of 32 bytes or fewer is copied with 32.
      static_assert(WholeLineScanner<LineEnds::CrLf>::Margin >= 32 && sizeof read_.Chars >= 32);
      if (length <= 32)
        std::memcpy(pending_line_.Chars, chars, 32);
      else
        std::memcpy(pending_line_.Chars, chars, length);
      pending_line_.Length = length;
    }
    pending_key_ = key;
    return true;
  }

  // SavePrevious moves the line before into a word of the merge's own, since
  // the next read may refill the block or the word that holds it.
  void SavePrevious() {
    if (previous_.chars == saved_previous_.Chars) return;
    std::memmove(saved_previous_.Chars, previous_.chars, previous_.length);
    previous_.chars = saved_previous_.Chars;
  }

  // WriteNewWord writes the new word, counted whatever the write's status. A
  // pending dictionary line equal to it is dropped, the new word written in its
  // place; any other pending line stays pending.
  void WriteNewWord(bool pending_line) {
    Status status = WriteLine(new_word_.Chars, new_word_.Length);
    ++progress_at_;  // one more counted, the showing as far away
    if (status != StatusOk) Fail(status, File::Output);
    // Keys that differ tell at once that the words do. A pending line of 80 bytes
    // that goes on, which piece_ then holds the next piece of, is longer than
    // any new word.
    pending_ = pending_line &&
               (new_word_key_ != pending_key_ || CompareWords(new_word_, pending_line_) != 0 ||
                (pending_line_.Length == MaxLine && piece_.Length != 0));
  }

  // ShowProgress writes count and steps back over each of its characters, so
  // that the next output overwrites it.
  void ShowProgress(std::int64_t count) {
    CountText text = FormatCount(count);
    std::memset(text.chars + CountText::End, '\b', MaxDigits);  // the count's length at most
    console_.Progress({text.View().data(), 2 * text.length});
  }

  void Fail(Status status, File file) {
    outcome_.status = status;
    outcome_.failed = file;
  }

  const MergeFiles& files_;
  MergeCounters& counters_;
  Console& console_;
  const MergePaths paths_;
  // New words of this length or more may be too long: those of 80 bytes, and
  // those longer than the rules take.
  const int checked_from_;
  std::int64_t progress_at_;
  std::int64_t to_progress_;
  // The dictionary: the general path's reads, the pieces of a long line after
  // its first (the one being written and the one read after it), the line pending
  // at or after the new word, and the line before the next, moved into a word
  // of its own before any read that could overwrite it.
  Word read_;
  Word piece_;
  Word next_piece_;
  Word pending_line_;
  std::uint64_t pending_key_ = 0;
  Word saved_previous_;
  LineRef previous_{saved_previous_.Chars, 0};
  LineTracker dictionary_lines_{MaxLine};
  std::uint64_t lines_begun_singly_ = 0;  // by the general path
  bool dictionary_primed_ = false;
  // The new words: the one taken, what follows one of 80 bytes, the one before
  // as the rules take it, and the one taken and the one before as read.
  Word new_word_;
  Word new_word_rest_;
  std::uint64_t new_word_key_ = 0;
  Word previous_new_word_;
  Word as_read_;
  Word previous_as_read_;
  LineTracker new_word_lines_{MaxLine};
  bool new_words_primed_ = false;
  bool pending_ = false;
  bool end_dictionary_ = false;
  MergeOutcome outcome_;
};

}  // namespace

CountText FormatCount(std::int64_t value) {
  // Fixed sizes and a digit loop, with no copy: counts are formatted every 92
  // comparisons. A count is never negative.
  CountText text;
  std::memset(text.chars, ' ', CountText::End);
  const char* first = WriteDigits(text.chars + CountText::End, static_cast<std::uint64_t>(value));
  text.length =
      std::max<std::size_t>(6, static_cast<std::size_t>(text.chars + CountText::End - first));
  return text;
}

MergeOutcome MergeWords(const MergeFiles& files, MergeCounters& counters, Console& console,
                        MergePaths paths) {
  return WordMerge(files, counters, console, paths).Run();
}

}  // namespace wordweld
