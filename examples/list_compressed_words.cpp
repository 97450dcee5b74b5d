// list_compressed_words STREAM OUTPUT: writes the words of a compressed word
// stream to OUTPUT, one a line, each ended by LF.
#include <blockfile/file.h>

#include <cstdio>

namespace {

int Fail(const char* name, std::error_code error) {
  std::fprintf(stderr, "%s: %s\n", name, error.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: list_compressed_words STREAM OUTPUT\n");
    return 2;
  }
  // The words of a stream know no line end; the format's is named.
  blockfile::InlineReader<> stream(argv[1], blockfile::LineEnd::Cr);
  if (!stream) return Fail(argv[1], stream.error());
  blockfile::InlineWriter<> output(argv[2], blockfile::LineEnd::Lf);
  if (!output) return Fail(argv[2], output.error());

  for (std::string_view word : stream.Words()) {
    if (!output.WriteLine(word)) break;
  }
  // A record outside the format stops the words; error tells it.
  if (stream.error()) return Fail(argv[1], stream.error());
  if (const std::error_code error = output.Close()) return Fail(argv[2], error);
  return 0;
}
