// Fuzzes GetByte, UngetByte, ReadLine, ReadString and ReadBytes on arbitrary
// bytes, maxima and data areas, against a byte-at-a-time model of the line rules.
#include <string>

#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace blockfile;
using fuzz_support::FuzzInput;

// Each input is split into a data area size, a list of operations and the bytes of a file, which
// is opened as a block. Every operation then runs on both the block and Model, and their status
// and bytes must agree. The two read positions move in step through the whole run, so a
// pushed-back byte has to be pushed back in both.
constexpr std::uint8_t CR = 0x0D, LF = 0x0A, CtrlZ = 0x1A;

// Model reads the file as the text-line rules say, one byte at a time.
struct Model {
  std::string_view file;
  std::size_t pos = 0;

  Status Get(std::uint8_t& byte) {
    if (pos == file.size()) return StatusEnd;
    byte = static_cast<std::uint8_t>(file[pos++]);
    return StatusOk;
  }
  Status Line(std::string& line, int maximum) {
    line.clear();
    std::uint8_t byte = 0;
    // A maximum of zero or less gives an empty line with StatusOk and reads nothing. A line that
    // reaches the maximum stops before its CR is looked at: with maximum 2, "ab" CR LF gives "ab",
    // then an empty line.
    while (static_cast<int>(line.size()) < maximum) {
      Status status = Get(byte);
      if (status != StatusOk) return LineEnded(line, status);
      if (byte == CR) {
        status = Get(byte);
        if (status != StatusOk) return LineEnded(line, status);
        // A byte other than LF belongs to the next line, so it is put back.
        if (byte != LF) --pos;
        return StatusOk;
      }
      line.push_back(static_cast<char>(byte));
    }
    return StatusOk;
  }
  // Only a line that meets the end of the file comes here, and it loses at most one Ctrl-Z: "a"
  // Ctrl-Z gives "a" with StatusOk, a lone Ctrl-Z gives StatusEnd.
  static Status LineEnded(std::string& line, Status status) {
    if (line.empty()) return status;
    if (static_cast<std::uint8_t>(line.back()) == CtrlZ) line.pop_back();
    return line.empty() ? StatusEnd : StatusOk;
  }
  Status Bytes(std::string& bytes, int maximum) {
    bytes.clear();
    std::uint8_t byte = 0;
    while (static_cast<int>(bytes.size()) < maximum) {
      // The bytes read before the end stay in the result, and the caller compares them too.
      if (Get(byte) != StatusOk) return StatusEnd;
      bytes.push_back(static_cast<char>(byte));
    }
    return StatusOk;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzz_support::ScratchPath(0);
  FuzzInput input(data, size);
  const auto data_area = static_cast<std::uint16_t>(1 + input.Byte());
  std::uint8_t ops[32];
  const int op_count = 1 + input.Byte() % 32;
  for (int i = 0; i < op_count; ++i) ops[i] = input.Byte();
  const std::string_view file = input.Rest();
  fuzz_support::HeapBlock block(static_cast<std::uint16_t>(HeaderSize + data_area));
  fuzz_support::OpenScratch(block, path, file, data_area);
  Model model{file};
  // Neither side is reset between rounds, so later rounds read on from where the last one stopped,
  // or at the end of the file.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < op_count; ++i) {
      const int maximum = (ops[i] & 0x3F) - 4;  // -4 to 59, against a destination of 40
      const int cut = maximum < 40 ? maximum : 40;
      std::string expected;
      // The top two bits choose the operation: 0x45 is ReadString with maximum 1.
      switch (ops[i] >> 6) {
        case 0: {
          // Every other round through the slow path on its own.
          std::uint8_t line[40];
          std::uint16_t count = 0;
          const auto limit = static_cast<std::int16_t>(maximum);
          Status status = round % 2 ? detail::ReadLineSlow(block.Get(), line, count, limit)
                                    : ReadLine(block.Get(), line, count, limit);
          FUZZ_CHECK(status == model.Line(expected, cut));
          FUZZ_CHECK(std::string_view(reinterpret_cast<char*>(line), count) == expected);
          break;
        }
        case 1: {
          ShortString<40> string;
          Status status = ReadString(block.Get(), string, static_cast<std::int16_t>(maximum));
          FUZZ_CHECK(status == model.Line(expected, cut));
          FUZZ_CHECK(string.View() == expected);
          break;
        }
        case 2: {
          std::uint8_t bytes[40];
          std::uint16_t count = 0;
          Status status = ReadBytes(block.Get(), bytes, count, static_cast<std::int16_t>(maximum));
          FUZZ_CHECK(status == model.Bytes(expected, cut));
          FUZZ_CHECK(std::string_view(reinterpret_cast<char*>(bytes), count) == expected);
          break;
        }
        default: {
          std::uint8_t byte = 0, wanted = 0;
          Status status = GetByte(block.Get(), byte);
          FUZZ_CHECK(status == model.Get(wanted));
          if (status == StatusOk) {
            FUZZ_CHECK(byte == wanted);
            // Only a byte just read is pushed back, so model.pos is at least 1 here.
            if (ops[i] & 1) {
              UngetByte(block.Get());
              --model.pos;
            }
          }
        }
      }
      fuzz_support::CheckReadingHeader(block.Get());
    }
  }
  (void)CloseBlock(block.Get());
  return 0;
}
