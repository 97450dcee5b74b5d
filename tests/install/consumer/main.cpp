// A program that uses an installed blockfile: writes two records, reads them back.
#include <blockfile/blockfile.h>

#include <cstdio>
#include <memory>

// Exits with 2 for an unusable argument and 1 when opening or closing fails.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  blockfile::ShortString<255> name;
  if (!name.AssignName(argv[1])) return 2;
  // The 100 bytes hold the block's header as well as its data, and storage must outlive each use
  // of block.
  auto storage = std::make_unique<std::byte[]>(100);
  auto* block = reinterpret_cast<blockfile::FileBlock*>(storage.get());
  if (blockfile::OpenBlock(name, blockfile::ModeCreate | blockfile::ModeWrite, block, 100) != 0)
    return 1;
  const std::uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
  blockfile::WriteRecord(block, hello, 5, true);
  // Takes just the first four bytes of the same array, "hell".
  blockfile::WriteRecord(block, hello, 4, true);
  if (blockfile::CloseBlock(block) != 0) return 1;
  // The closed block's memory serves again for reading.
  if (blockfile::OpenBlock(name, blockfile::ModeRead, block, 100) != 0) return 1;
  blockfile::ShortString<80> line;
  while (blockfile::ReadString(block, line, 80) == blockfile::StatusOk) {
    // Length bounds the print, so Chars needs no terminating null.
    std::printf("%.*s\n", static_cast<int>(line.Length), reinterpret_cast<const char*>(line.Chars));
  }
  blockfile::CloseBlock(block);
  return 0;
}
