// Fuzzes sequences of PrevByte, BackLines, SkipLines, ScanPast, SeekRead,
// TellRead, RewindBlock and GetByte on arbitrary files. A model of the block,
// computed from the file's bytes and the operations' definitions alone, gives
// every status, byte and position, and the header each operation leaves.
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace blockfile;
using fuzz_support::FuzzInput;

constexpr std::uint8_t CR = 0x0D, LF = 0x0A;

// Model is a reading block as the definitions describe it: the piece of the file
// it holds (from start, filled bytes), the read position in that piece, and
// whether a fill has seen the end. The file pointer stands after the piece.
struct Model {
  std::string_view file;
  std::uint32_t data_area;
  std::uint32_t start = 0, filled = 0, pos = 0;
  bool end_seen = false;

  std::uint32_t At() const { return start + pos; }
  std::uint32_t FilePointer() const { return start + filled; }
  std::uint8_t ByteAt(std::uint32_t offset) const {
    return static_cast<std::uint8_t>(file[offset]);
  }

  void EmptyAt(std::uint32_t offset) {
    start = offset;
    filled = pos = 0;
    end_seen = false;
  }
  // LoadAt fills an empty block from offset: up to a data area of the file.
  void LoadAt(std::uint32_t offset) {
    EmptyAt(offset);
    filled = offset < file.size() ? std::min<std::uint32_t>(
                                        data_area, static_cast<std::uint32_t>(file.size()) - offset)
                                  : 0;
    end_seen = filled < data_area;
  }
  Status Fill() {
    if (end_seen) return StatusEnd;
    LoadAt(FilePointer());
    return StatusOk;
  }

  Status Get(std::uint8_t& byte) {
    if (pos == filled) {
      if (Fill() != StatusOk || filled == 0) return StatusEnd;
    }
    byte = ByteAt(start + pos++);
    return StatusOk;
  }
  void Rewind() {
    pos = 0;
    if (start != 0) EmptyAt(0);
  }
  // Prev steps back; across the start of the piece it reloads the data area
  // before it, or stands at the start of the file when less than that lies there.
  Status Prev(std::uint8_t& byte) {
    if (pos == 0) {
      if (start < data_area) {
        Rewind();
        return StatusBegin;
      }
      LoadAt(start - data_area);
      if (filled < data_area) {
        pos = filled;
        return StatusEnd;
      }
      pos = filled;
    }
    byte = ByteAt(start + --pos);
    return StatusOk;
  }
  Status Back(std::int32_t count) {
    std::uint8_t byte = 0;
    for (auto left = static_cast<std::uint32_t>(count); left != 0; --left) {
      do {
        if (Status status = Prev(byte); status != StatusOk) return status;
      } while (byte != CR);
    }
    do {
      if (Status status = Get(byte); status != StatusOk) return status;
    } while (byte != CR);
    Status status = Get(byte);
    if (status == StatusOk && byte != LF) --pos;
    return status;
  }
  // PassNext moves past the next byte, searching each piece, filling the next.
  Status PassNext(std::uint8_t byte) {
    for (;;) {
      for (std::uint32_t i = pos; i < filled; ++i) {
        if (ByteAt(start + i) == byte) {
          pos = i + 1;
          return StatusOk;
        }
      }
      if (Status status = Fill(); status != StatusOk) return status;
    }
  }
  Status Skip(std::int32_t count, std::int32_t& remaining) {
    remaining = count;
    if (count < 0 || count == 1) return StatusOk;
    for (; remaining > 1; --remaining) {
      if (Status status = PassNext(CR); status != StatusOk) return status;
    }
    std::uint8_t line_feed = 0;
    return Get(line_feed);
  }
  // Seek serves a target within the piece, or just after it, from memory; any
  // other leaves the block empty at the target, or, refused, at the file pointer.
  bool Seek(std::int64_t target) {
    std::int64_t k = target - start;
    if (k >= 0 && k <= filled) {
      pos = static_cast<std::uint32_t>(k);
      return true;
    }
    EmptyAt(FilePointer());
    if (target < 0) return false;
    start = static_cast<std::uint32_t>(target);
    return true;
  }
};

struct Checker {
  FileBlock* block;
  Model model;

  std::uint32_t Tell() {
    std::uint16_t low = 0, high = 0;
    FUZZ_CHECK(TellRead(block, low, high) == StatusOk);
    return (std::uint32_t{high} << 16) | low;
  }
  // CheckHeader holds the block to the model, field by field.
  void CheckHeader() {
    fuzz_support::CheckReadingHeader(block);
    FUZZ_CHECK(block->BlockStart == model.start);
    FUZZ_CHECK(block->Filled == model.filled);
    FUZZ_CHECK(block->Pos == HeaderSize + model.pos);
    FUZZ_CHECK(block->EndSeen == (model.end_seen ? 1 : 0));
    FUZZ_CHECK(Tell() == model.At());
  }
  void Get() {
    std::uint8_t byte = 0, expected = 0;
    Status expected_status = model.Get(expected);
    FUZZ_CHECK(GetByte(block, byte) == expected_status);
    if (expected_status == StatusOk) FUZZ_CHECK(byte == expected);
  }
  void Prev() {
    std::uint8_t byte = 0, expected = 0;
    Status expected_status = model.Prev(expected);
    FUZZ_CHECK(PrevByte(block, byte) == expected_status);
    if (expected_status == StatusOk) FUZZ_CHECK(byte == expected);
  }
  void Back(std::int32_t count) {
    Status expected = model.Back(count);
    FUZZ_CHECK(BackLines(block, count) == expected);
    if (expected == StatusOk) {  // just after a line end, from the bytes alone
      std::uint32_t at = model.At();
      FUZZ_CHECK(at >= 1 && (model.ByteAt(at - 1) == CR || (model.ByteAt(at - 1) == LF && at >= 2 &&
                                                            model.ByteAt(at - 2) == CR)));
    }
  }
  void Skip(std::int32_t count) {
    std::int32_t remaining = 12345, expected_remaining = 0;
    Status expected = model.Skip(count, expected_remaining);
    FUZZ_CHECK(SkipLines(block, count, remaining) == expected);
    FUZZ_CHECK(remaining == expected_remaining);
  }
  void Scan(std::uint8_t byte) { FUZZ_CHECK(ScanPast(block, byte) == model.PassNext(byte)); }
  void SeekBy(std::uint8_t method, std::int32_t offset) {
    std::int64_t base = method == 1 ? model.At() : static_cast<std::int64_t>(model.file.size());
    bool expected = model.Seek(base + offset);
    auto bits = static_cast<std::uint32_t>(offset);
    Status status = SeekRead(block, method, static_cast<std::uint16_t>(bits & 0xFFFF),
                             static_cast<std::uint16_t>(bits >> 16));
    FUZZ_CHECK((status == StatusOk) == expected);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz_support::ScratchPath(0);
  FuzzInput input(data, size);
  const auto data_area = static_cast<std::uint16_t>(1 + input.Byte() % 64);
  std::uint8_t ops[48];
  const int op_count = 1 + input.Byte() % 48;
  for (int i = 0; i < op_count; ++i) ops[i] = input.Byte();
  const std::string_view file = input.Rest();
  fuzz_support::HeapBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  fuzz_support::OpenScratch(block, path, file, data_area);
  Checker checker{block.Get(), Model{file, data_area}};
  for (int i = 0; i < op_count; ++i) {
    const int argument = ops[i] >> 3;  // 0 to 31
    switch (ops[i] & 7) {
      case 0:
        checker.Get();
        break;
      case 1:
        checker.Prev();
        break;
      case 2:
        checker.Back(argument % 5 - 1);
        break;
      case 3:
        checker.Skip(argument % 6 - 1);
        break;
      case 4:
        checker.Scan(argument % 2 ? CR : static_cast<std::uint8_t>('a' + argument % 4));
        break;
      case 5: {
        auto target = static_cast<std::uint16_t>(argument * (file.size() + 2) / 31);
        FUZZ_CHECK(checker.model.Seek(target));
        FUZZ_CHECK(SeekRead(block.Get(), 0, target, 0) == StatusOk);
        break;
      }
      case 6:
        checker.SeekBy(argument & 1 ? 2 : 1, (argument >> 1) - 8);
        break;
      default:
        checker.model.Rewind();
        FUZZ_CHECK(RewindBlock(block.Get()) == StatusOk);
    }
    if (std::getenv("FUZZ_TRACE") != nullptr) {
      std::fprintf(stderr, "op %d arg %d: model at %u start %u; block start %u pos %u filled %u\n",
                   ops[i] & 7, argument, checker.model.At(), checker.model.start,
                   block.Get()->BlockStart, block.Get()->Pos, block.Get()->Filled);
    }
    checker.CheckHeader();
  }
  (void)CloseBlock(block.Get());
  return 0;
}
