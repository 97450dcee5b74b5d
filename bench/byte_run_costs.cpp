// Runs one way of scanning or copying over the lines of the byte-run benchmark,
// for callgrind to count its instructions: byte_run_costs WAY ROUNDS, where WAY
// is none, find, find-with-words, memchr, copy or memcpy. The instructions of
// "none" (the text built, nothing run) are what the others are measured from.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/byte_run_variants.h"

namespace {

volatile std::size_t sink;
std::uint8_t line[80];

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string way = argv[1];
  const int rounds = std::atoi(argv[2]);
  const std::string text = byte_runs::LineText(100000);
  const std::vector<std::uint8_t> lengths = byte_runs::LineLengths(text);
  using namespace byte_runs;
  using blockfile::detail::CopyBytes;
  using blockfile::detail::FindByte;
  for (int round = 0; round < rounds; ++round) {
    if (way == "find") sink = ScanLines<FindByte>(text);
    if (way == "find-with-words") sink = ScanLines<FindByteWithWords>(text);
    if (way == "memchr") sink = ScanLines<Memchr>(text);
    if (way == "copy") CopyLines<CopyBytes>(text, lengths, line);
    if (way == "memcpy") CopyLines<Memcpy>(text, lengths, line);
    sink = sink + line[0];
  }
  std::printf("%zu\n", text.size());
  return 0;
}
