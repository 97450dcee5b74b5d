// Runs one loop of the library over the lines of the byte-run benchmark, for
// callgrind to count its instructions: interface_costs WAY FOLDER ROUNDS. The
// text is written to FOLDER, with CR LF ends and with LF ends; then WAY reads
// or writes its lines ROUNDS times:
//   none          nothing: what the others are measured from
//   read-line     ReadLine into 80 bytes, on the CR LF text
//   reader        Reader's lines, the format's line end, on the CR LF text
//   reader-lf     Reader's lines, the line end LF, on the LF text
//   reader-string Reader's ReadLine into a std::string, the line end LF, on
//                 the LF text
//   write-record  WriteRecord with CR LF, to the null device
//   writer        Writer's WriteLine with CR LF, to the null device
//   writer-lf     Writer's WriteLine with LF, to the null device
// Every way opens and closes its file once a round, in a block of the tool's
// 10,000 bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/byte_run_variants.h"
#include "blockfile/file.h"

namespace {

using namespace blockfile;

constexpr std::uint16_t kBlockSize = 10000;
alignas(64) std::byte memory[kBlockSize];
volatile std::size_t sink;

FileBlock* Open(const std::string& path, std::uint8_t mode) {
  ShortString<255> name;
  auto* block = reinterpret_cast<FileBlock*>(memory);
  if (!name.AssignName(path) || OpenBlock(name, mode, block, kBlockSize) != StatusOk) std::exit(1);
  return block;
}

void Close(FileBlock* block) {
  if (CloseBlock(block) != StatusOk) std::exit(1);
}

std::size_t ReadLines(const std::string& path) {
  FileBlock* block = Open(path, ModeRead);
  std::uint8_t line[80];
  std::uint16_t count = 0;
  std::size_t total = 0;
  while (ReadLine(block, line, count, 80) == StatusOk) total += count;
  Close(block);
  return total;
}

std::size_t ReaderLines(const std::string& path, LineEnd line_end) {
  Reader reader(path, memory, line_end);
  std::size_t total = 0;
  for (std::string_view line : reader.Lines()) total += line.size();
  if (reader.Close()) std::exit(1);
  return total;
}

std::size_t ReaderStrings(const std::string& path) {
  Reader reader(path, memory, LineEnd::Lf);
  std::size_t total = 0;
  std::string line;
  while (reader.ReadLine(line)) total += line.size();
  if (reader.Close()) std::exit(1);
  return total;
}

void WriteRecords(const std::vector<std::string_view>& lines) {
  FileBlock* block = Open("/dev/null", ModeCreate | ModeWrite);
  for (std::string_view line : lines) {
    if (WriteRecord(block, reinterpret_cast<const std::uint8_t*>(line.data()),
                    static_cast<std::uint16_t>(line.size()), true) != StatusOk)
      std::exit(1);
  }
  Close(block);
}

void WriterLines(const std::vector<std::string_view>& lines, LineEnd line_end) {
  Writer writer("/dev/null", memory, line_end);
  for (std::string_view line : lines) {
    if (!writer.WriteLine(line)) std::exit(1);
  }
  if (writer.Close()) std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string way = argv[1];
  const std::string folder = argv[2];
  const int rounds = std::atoi(argv[3]);
  const std::string text = byte_runs::LineText(100000);
  std::string lf_text;
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t cr = text.find('\r', at);
    lines.emplace_back(text.data() + at, cr - at);
    lf_text.append(lines.back()) += '\n';
    at = cr + 2;
  }
  const std::string crlf_path = folder + "/lines-crlf.txt", lf_path = folder + "/lines-lf.txt";
  std::ofstream(crlf_path, std::ios::binary) << text;
  std::ofstream(lf_path, std::ios::binary) << lf_text;

  for (int round = 0; round < rounds; ++round) {
    if (way == "read-line") sink = ReadLines(crlf_path);
    if (way == "reader") sink = ReaderLines(crlf_path, LineEnd::Cr);
    if (way == "reader-lf") sink = ReaderLines(lf_path, LineEnd::Lf);
    if (way == "reader-string") sink = ReaderStrings(lf_path);
    if (way == "write-record") WriteRecords(lines);
    if (way == "writer") WriterLines(lines, LineEnd::Cr);
    if (way == "writer-lf") WriterLines(lines, LineEnd::Lf);
  }
  std::printf("%zu %zu\n", text.size(), lf_text.size());
  return 0;
}
