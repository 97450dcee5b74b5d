// A program that uses an installed blockfile through its C++ interface alone:
// writes two lines, reads them back through a path, and tells why a missing
// file did not open.
#include <blockfile/file.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  {
    blockfile::InlineWriter<64> writer(argv[1], blockfile::LineEnd::Lf);
    if (!writer.WriteLine("hello") || !writer.WriteLine("hell") || writer.Close()) return 1;
  }
  blockfile::InlineReader<64> reader(std::filesystem::path(argv[1]), blockfile::LineEnd::Lf);
  for (std::string_view line : reader.Lines()) {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  }
  if (reader.error()) return 1;
  const blockfile::InlineReader<64> missing(std::string(argv[1]) + ".missing",
                                            blockfile::LineEnd::Lf);
  if (missing.error() != std::errc::no_such_file_or_directory) return 1;
  std::printf("%s: %s\n", missing.error().category().name(), missing.error().message().c_str());
  return 0;
}
