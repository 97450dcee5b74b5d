// Fuzzes sequences of PrevByte, BackLines, SkipLines, ScanPast, SeekRead,
// TellRead, RewindBlock and GetByte on arbitrary files. A model of the file as a
// string and a read offset checks the position each operation reaches, the bytes
// it returns and its status.
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace blockfile;
using fuzz_support::Reader;

constexpr char CR = 0x0D, LF = 0x0A;

struct Checker {
  FileBlock* block;
  std::string_view file;
  std::uint16_t data_area;
  std::uint32_t at = 0;  // the model's offset of the next byte to read

  std::uint32_t Tell() {
    std::uint16_t low = 0, high = 0;
    FUZZ_CHECK(TellRead(block, low, high) == StatusOk);
    return (std::uint32_t{high} << 16) | low;
  }
  void CheckHeader() {
    fuzz_support::CheckReadingHeader(block);
    FUZZ_CHECK(Tell() == at);
  }
  void Get() {
    std::uint8_t byte = 0;
    Status status = GetByte(block, byte);
    if (at < file.size()) {
      FUZZ_CHECK(status == StatusOk && byte == static_cast<std::uint8_t>(file[at]));
      ++at;
    } else {
      FUZZ_CHECK(status == StatusEnd);
    }
  }
  void Prev() {
    std::uint8_t byte = 0;
    Status status = PrevByte(block, byte);
    if (status == StatusOk) {
      FUZZ_CHECK(at >= 1 && at - 1 < file.size());
      --at;
      FUZZ_CHECK(byte == static_cast<std::uint8_t>(file[at]));
    } else if (status == StatusBegin) {
      FUZZ_CHECK(at < data_area || at == 0 || block->BlockStart < data_area);
      at = 0;
    } else {
      FUZZ_CHECK(status == StatusEnd && at > file.size());  // a block placed past the end
      at = Tell();
    }
  }
  void Scan(char byte) {
    std::size_t found = at < file.size() ? file.find(byte, at) : std::string_view::npos;
    Status status = ScanPast(block, static_cast<std::uint8_t>(byte));
    if (found != std::string_view::npos) {
      FUZZ_CHECK(status == StatusOk);
      at = static_cast<std::uint32_t>(found + 1);
    } else {
      FUZZ_CHECK(status == StatusEnd);
      std::uint32_t reached = Tell();
      FUZZ_CHECK(reached >= at || at > file.size());
      at = reached;
    }
  }
  void Skip(std::int32_t count) {
    std::int32_t remaining = 12345;
    Status status = SkipLines(block, count, remaining);
    if (count < 0 || count == 1) {
      FUZZ_CHECK(status == StatusOk && remaining == count);
      return;
    }
    std::int32_t left = count;
    std::size_t p = at;
    while (left > 1) {
      std::size_t cr = p < file.size() ? file.find(CR, p) : std::string_view::npos;
      if (cr == std::string_view::npos) break;
      p = cr + 1;
      --left;
    }
    if (left > 1) {
      FUZZ_CHECK(status == StatusEnd && remaining == left);
      at = Tell();
    } else if (p < file.size()) {
      FUZZ_CHECK(status == StatusOk && remaining == left);
      at = static_cast<std::uint32_t>(p + 1);
    } else {
      FUZZ_CHECK(status == StatusEnd && remaining == left);
      at = Tell();
      FUZZ_CHECK(at >= file.size());
    }
  }
  void Back(std::int32_t count) {
    Status status = BackLines(block, count);
    std::uint32_t reached = Tell();
    if (status == StatusOk) {
      FUZZ_CHECK(reached >= 1 && reached <= file.size());
      char before = file[reached - 1];
      FUZZ_CHECK(before == CR || (before == LF && reached >= 2 && file[reached - 2] == CR));
      if (count == 0) FUZZ_CHECK(reached > at || at > file.size());
    } else if (status == StatusBegin) {
      FUZZ_CHECK(reached == 0);
    } else {
      FUZZ_CHECK(status == StatusEnd && reached >= file.size());
    }
    at = reached;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz_support::ScratchPath(0);
  Reader reader(data, size);
  const auto data_area = static_cast<std::uint16_t>(1 + reader.Byte() % 64);
  std::uint8_t ops[48];
  const int op_count = 1 + reader.Byte() % 48;
  for (int i = 0; i < op_count; ++i) ops[i] = reader.Byte();
  const std::string_view file = reader.Rest();
  fuzz_support::HeapBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  fuzz_support::OpenScratch(block, path, file, data_area);
  Checker checker{block.Get(), file, data_area};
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
        checker.Scan(argument % 2 ? CR : static_cast<char>('a' + argument % 4));
        break;
      case 5: {
        auto target = static_cast<std::uint16_t>(argument * (file.size() + 2) / 31);
        FUZZ_CHECK(SeekRead(block.Get(), 0, target, 0) == StatusOk);
        checker.at = target;
        break;
      }
      case 6: {
        std::int32_t offset = argument - 16;
        std::int64_t target = std::int64_t{checker.at} + offset;
        std::uint16_t low = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) & 0xFFFF);
        std::uint16_t high = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
        Status status = SeekRead(block.Get(), 1, low, high);
        FUZZ_CHECK((status == StatusOk) == (target >= 0));
        // A refused move leaves the block empty at the file pointer, just after
        // the data it held: reading goes on from there.
        checker.at = status == StatusOk ? static_cast<std::uint32_t>(target) : checker.Tell();
        break;
      }
      default:
        FUZZ_CHECK(RewindBlock(block.Get()) == StatusOk);
        checker.at = 0;
    }
    if (std::getenv("FUZZ_TRACE") != nullptr) {
      std::fprintf(stderr, "op %d arg %d: model at %u, block start %u pos %u filled %u\n",
                   ops[i] & 7, argument, checker.at, block.Get()->BlockStart, block.Get()->Pos,
                   block.Get()->Filled);
    }
    checker.CheckHeader();
  }
  CloseBlock(block.Get());
  return 0;
}
