// Counts the lines of a file in one of the ways that bench/line_loops.sh
// times side by side: line_loops WAY FILE prints the lines and their bytes.
// The ways of the C++ interface read with LineEnd::Lf and the block
// operations' ways with the format's CR line ends, each through one block of
// MaxBlockSize bytes; the standard library's ways read as they do by default.
//   lines        Reader::Lines()
//   string       Reader::ReadLine into a std::string
//   pieces       Reader::Pieces()
//   getline      std::ifstream and std::getline
//   fgets        fgets into 4,096 bytes, a line of the file being shorter
//   read-line    ReadLine into 80 bytes
//   read-string  ReadString of 80 bytes
// It uses only what every version of the library it is built against has, so
// that the script can build it against an earlier commit's library too.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "blockfile/file.h"

namespace {

using namespace blockfile;

alignas(64) std::byte memory[MaxBlockSize];

struct Count {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  void Add(std::size_t length) {
    ++lines;
    bytes += length;
  }
};

bool ReaderLines(const char* path, Count& count) {
  Reader reader(std::string_view(path), memory, LineEnd::Lf);
  for (std::string_view line : reader.Lines()) count.Add(line.size());
  return !reader.error();
}

bool ReaderStrings(const char* path, Count& count) {
  Reader reader(std::string_view(path), memory, LineEnd::Lf);
  std::string line;
  while (reader.ReadLine(line)) count.Add(line.size());
  return !reader.error();
}

bool ReaderPieces(const char* path, Count& count) {
  Reader reader(std::string_view(path), memory, LineEnd::Lf);
  for (const Line& piece : reader.Pieces()) {
    if (!piece.piece) ++count.lines;
    count.bytes += piece.text.size();
  }
  return !reader.error();
}

bool StreamLines(const char* path, Count& count) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) count.Add(line.size());
  return in.eof() && !in.bad();
}

bool CLines(const char* path, Count& count) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) count.Add(std::strlen(line) - 1);
  const bool read = std::ferror(file) == 0;
  return std::fclose(file) == 0 && read;
}

FileBlock* OpenBlockOn(const char* path) {
  ShortString<255> name;
  auto* block = reinterpret_cast<FileBlock*>(memory);
  if (!name.AssignName(path) || OpenBlock(name, ModeRead, block, MaxBlockSize) != StatusOk)
    return nullptr;
  return block;
}

bool BlockLines(const char* path, Count& count) {
  FileBlock* block = OpenBlockOn(path);
  if (block == nullptr) return false;
  std::uint8_t line[80];
  std::uint16_t length = 0;
  Status status;
  while ((status = ReadLine(block, line, length, 80)) == StatusOk) count.Add(length);
  return CloseBlock(block) == StatusOk && status == StatusEnd;
}

bool BlockStrings(const char* path, Count& count) {
  FileBlock* block = OpenBlockOn(path);
  if (block == nullptr) return false;
  ShortString<80> line;
  Status status;
  while ((status = ReadString(block, line, 80)) == StatusOk) count.Add(line.Length);
  return CloseBlock(block) == StatusOk && status == StatusEnd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: line_loops WAY FILE\n", stderr);
    return 2;
  }
  const std::string_view way = argv[1];
  const char* path = argv[2];
  Count count;
  bool read = false;
  if (way == "lines") read = ReaderLines(path, count);
  if (way == "string") read = ReaderStrings(path, count);
  if (way == "pieces") read = ReaderPieces(path, count);
  if (way == "getline") read = StreamLines(path, count);
  if (way == "fgets") read = CLines(path, count);
  if (way == "read-line") read = BlockLines(path, count);
  if (way == "read-string") read = BlockStrings(path, count);
  if (!read) {
    std::fprintf(stderr, "line_loops: %s: could not read %s\n", argv[1], path);
    return 1;
  }
  std::printf("%zu lines, %zu bytes\n", count.lines, count.bytes);
  return 0;
}
