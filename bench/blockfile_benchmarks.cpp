// Micro-benchmarks of the library's hot operations, each beside the plain memory
// work it should approach: ReadLine against memchr and memcpy over the same bytes
// in memory, WriteRecord against memcpy into a buffer, DecodeWord, SkipLines and
// ScanPast; and the loops of the C++ interface beside those of the block
// operations: Reader's lines beside ReadLine, Writer's lines beside WriteRecord,
// and Reader's lines through blocks of several sizes.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/byte_run_variants.h"
#include "blockfile/blockfile.h"
#include "blockfile/file.h"
#include "tests/support/random.h"
#include "tests/support/word_stream_encoder.h"

namespace {

using namespace blockfile;

constexpr std::uint16_t kBlockSize = 10000;

// Ok stops the benchmark with an error when an operation did not succeed, so
// that a failure is never timed as work.
bool Ok(benchmark::State& state, Status status) {
  if (status == StatusOk) return true;
  state.SkipWithError("a file operation failed");
  return false;
}

// Words of varied length, in ascending order, as a dictionary holds them.
std::vector<std::string> Words(std::size_t count) {
  static const char* const syllables[] = {"ab",  "en", "tor", "ing", "ly",
                                          "qua", "st", "ed",  "mo",  "ver"};
  std::vector<std::string> words;
  testing_support::Random random(12345);
  for (std::size_t i = 0; i < count; ++i) {
    std::string word;
    const std::uint64_t bits = random.Next();
    for (std::uint64_t parts = 1 + (bits >> 60) % 5, rest = bits; parts-- > 0; rest >>= 4)
      word += syllables[rest % 10];
    words.push_back(word);
  }
  std::sort(words.begin(), words.end());
  return words;
}

std::string Text(std::size_t lines) {
  std::string text;
  for (const std::string& word : Words(lines)) text += word + "\r\n";
  return text;
}

// ScratchFile holds bytes in a temporary file for the length of a benchmark.
class ScratchFile {
 public:
  explicit ScratchFile(const std::string& bytes) {
    char pattern[] = "/tmp/blockfile-bench-XXXXXX";
    int fd = ::mkstemp(pattern);
    path_ = pattern;
    ::close(fd);
    std::ofstream(path_, std::ios::binary) << bytes;
    name_.AssignName(path_);
  }
  ~ScratchFile() { ::unlink(path_.c_str()); }
  const ShortString<255>& Name() const { return name_; }

 private:
  std::string path_;
  ShortString<255> name_;
};

struct Block {
  Block()
      : storage(new std::byte[kBlockSize]), block(reinterpret_cast<FileBlock*>(storage.get())) {}
  std::unique_ptr<std::byte[]> storage;
  FileBlock* block;
};

const std::string& LinesText() {
  static const std::string text = Text(600000);
  return text;
}

void BM_ReadLine(benchmark::State& state) {
  ScratchFile file(LinesText());
  Block b;
  std::uint8_t line[80];
  for (auto _ : state) {
    if (!Ok(state, OpenBlock(file.Name(), ModeRead, b.block, kBlockSize))) break;
    std::uint16_t count = 0;
    while (ReadLine(b.block, line, count, 80) == StatusOk) benchmark::DoNotOptimize(line);
    if (!Ok(state, CloseBlock(b.block))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LinesText().size()));
}
BENCHMARK(BM_ReadLine)->Unit(benchmark::kMillisecond);

// ReaderLines reads the lines of a text as ReadLine's benchmark does, with the
// line end given: the same text, or the text with LF ends.
void ReaderLines(benchmark::State& state, LineEnd line_end) {
  std::string text = LinesText();
  if (line_end == LineEnd::Lf) std::erase(text, '\r');
  ScratchFile file(text);
  Block b;
  for (auto _ : state) {
    Reader reader(file.Name().View(), {b.storage.get(), kBlockSize}, line_end);
    for (std::string_view line : reader.Lines()) benchmark::DoNotOptimize(line);
    if (!Ok(state, static_cast<Status>(reader.Close().value()))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
void BM_ReaderLines(benchmark::State& state) { ReaderLines(state, LineEnd::Cr); }
void BM_ReaderLinesLf(benchmark::State& state) { ReaderLines(state, LineEnd::Lf); }
BENCHMARK(BM_ReaderLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderLinesLf)->Unit(benchmark::kMillisecond);

// BM_ReaderBlockSize reads the lines of a file of 76 MB, the text with LF ends
// sixteen times over, through a block of the size given: the default of
// InlineReader, the tool's, and larger ones up to MaxBlockSize. The file is
// read from the page cache, so that the sizes differ in the reads they make.
void BM_ReaderBlockSize(benchmark::State& state) {
  std::string piece = LinesText();
  std::erase(piece, '\r');
  std::string text;
  for (int i = 0; i < 16; ++i) text += piece;
  ScratchFile file(text);
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::unique_ptr<std::byte[]> memory(new std::byte[size]);
  for (auto _ : state) {
    Reader reader(file.Name().View(), {memory.get(), size}, LineEnd::Lf);
    for (std::string_view line : reader.Lines()) benchmark::DoNotOptimize(line);
    if (!Ok(state, static_cast<Status>(reader.Close().value()))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReaderBlockSize)
    ->Arg(4096)
    ->Arg(kBlockSize)
    ->Arg(16384)
    ->Arg(32768)
    ->Arg(MaxBlockSize)
    ->Unit(benchmark::kMillisecond);

void BM_MemchrLinesInMemory(benchmark::State& state) {
  const std::string& text = LinesText();
  std::uint8_t line[80];
  for (auto _ : state) {
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
      const char* cr =
          static_cast<const char*>(std::memchr(at, '\r', static_cast<std::size_t>(end - at)));
      std::memcpy(line, at, static_cast<std::size_t>(cr - at));
      benchmark::DoNotOptimize(line);
      at = cr + 2;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MemchrLinesInMemory)->Unit(benchmark::kMillisecond);

void BM_WriteRecord(benchmark::State& state) {
  const std::vector<std::string> words = Words(600000);
  ShortString<255> name;
  name.AssignName("/dev/null");
  Block b;
  std::size_t bytes = 0;
  for (const std::string& word : words) bytes += word.size() + 2;
  for (auto _ : state) {
    if (!Ok(state, OpenBlock(name, ModeCreate | ModeWrite, b.block, kBlockSize))) break;
    for (const std::string& word : words) {
      if (WriteRecord(b.block, reinterpret_cast<const std::uint8_t*>(word.data()),
                      static_cast<std::uint16_t>(word.size()), true) != StatusOk)
        state.SkipWithError("a record was not written");
    }
    if (!Ok(state, CloseBlock(b.block))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteRecord)->Unit(benchmark::kMillisecond);

// WriterLines writes the words as WriteRecord's benchmark does, each ended by
// the line end given.
void WriterLines(benchmark::State& state, LineEnd line_end) {
  const std::vector<std::string> words = Words(600000);
  Block b;
  std::size_t bytes = 0;
  for (const std::string& word : words) bytes += word.size() + (line_end == LineEnd::Cr ? 2 : 1);
  for (auto _ : state) {
    Writer writer("/dev/null", {b.storage.get(), kBlockSize}, line_end);
    for (const std::string& word : words) {
      if (!writer.WriteLine(word)) state.SkipWithError("a record was not written");
    }
    if (!Ok(state, static_cast<Status>(writer.Close().value()))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
void BM_WriterLines(benchmark::State& state) { WriterLines(state, LineEnd::Cr); }
void BM_WriterLinesLf(benchmark::State& state) { WriterLines(state, LineEnd::Lf); }
BENCHMARK(BM_WriterLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterLinesLf)->Unit(benchmark::kMillisecond);

void BM_MemcpyRecordsInMemory(benchmark::State& state) {
  const std::vector<std::string> words = Words(600000);
  std::vector<char> buffer(kBlockSize);
  std::size_t bytes = 0;
  for (const std::string& word : words) bytes += word.size() + 2;
  for (auto _ : state) {
    std::size_t used = 0;
    for (const std::string& word : words) {
      if (used + word.size() + 2 > buffer.size()) used = 0;
      std::memcpy(buffer.data() + used, word.data(), word.size());
      std::memcpy(buffer.data() + used + word.size(), "\r\n", 2);
      used += word.size() + 2;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpyRecordsInMemory)->Unit(benchmark::kMillisecond);

void BM_DecodeWord(benchmark::State& state) {
  const std::vector<std::string> words = Words(600000);
  const std::string stream = testing_support::EncodeWords(words);
  ScratchFile file(stream);
  Block b;
  std::int64_t decoded = 0;
  for (auto _ : state) {
    if (!Ok(state, OpenBlock(file.Name(), ModeRead, b.block, kBlockSize))) break;
    ShortString<255> word;
    while (DecodeWord(b.block, word) == StatusOk) ++decoded;
    if (!Ok(state, CloseBlock(b.block))) break;
  }
  state.SetItemsProcessed(decoded);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeWord)->Unit(benchmark::kMillisecond);

void BM_SkipLines(benchmark::State& state) {
  ScratchFile file(LinesText());
  Block b;
  for (auto _ : state) {
    if (!Ok(state, OpenBlock(file.Name(), ModeRead, b.block, kBlockSize))) break;
    std::int32_t remaining = 0;
    benchmark::DoNotOptimize(SkipLines(b.block, 1 << 30, remaining));
    if (!Ok(state, CloseBlock(b.block))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LinesText().size()));
}
BENCHMARK(BM_SkipLines)->Unit(benchmark::kMillisecond);

void BM_ScanPast(benchmark::State& state) {
  ScratchFile file(LinesText());
  Block b;
  for (auto _ : state) {
    if (!Ok(state, OpenBlock(file.Name(), ModeRead, b.block, kBlockSize))) break;
    benchmark::DoNotOptimize(ScanPast(b.block, '#'));  // not in the text: scans it all
    if (!Ok(state, CloseBlock(b.block))) break;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * LinesText().size()));
}
BENCHMARK(BM_ScanPast)->Unit(benchmark::kMillisecond);

}  // namespace

// The byte scans and copies on lines of a dictionary's lengths, in memory.
template <std::size_t (*Find)(const std::uint8_t*, std::size_t, std::uint8_t)>
void BM_Scan(benchmark::State& state) {
  static const std::string text = byte_runs::LineText(100000);
  for (auto _ : state) benchmark::DoNotOptimize(byte_runs::ScanLines<Find>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Scan<detail::FindByte>)->Name("BM_FindByte");
BENCHMARK(BM_Scan<byte_runs::FindByteWithWords>)->Name("BM_FindByteWithWords");
BENCHMARK(BM_Scan<byte_runs::Memchr>)->Name("BM_Memchr");

template <void (*Copy)(std::uint8_t*, const std::uint8_t*, std::size_t)>
void BM_Copy(benchmark::State& state) {
  static const std::string text = byte_runs::LineText(100000);
  static const std::vector<std::uint8_t> lengths = byte_runs::LineLengths(text);
  std::uint8_t line[80];
  for (auto _ : state) {
    byte_runs::CopyLines<Copy>(text, lengths, line);
    benchmark::DoNotOptimize(line);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Copy<detail::CopyBytes>)->Name("BM_CopyBytes");
BENCHMARK(BM_Copy<byte_runs::Memcpy>)->Name("BM_Memcpy");

BENCHMARK_MAIN();
