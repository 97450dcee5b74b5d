// convert_line_ends --to-lf|--to-crlf INPUT OUTPUT: copies INPUT to OUTPUT
// with every line ended by LF, or by CR LF. A line of INPUT ends at LF, with a
// CR before it dropped; every line of OUTPUT ends, the last one too. Lines of
// any length pass, in the pieces that the reader's block holds.
#include <blockfile/file.h>

#include <cstdio>
#include <cstring>

namespace {

int Fail(const char* name, std::error_code error) {
  std::fprintf(stderr, "%s: %s\n", name, error.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool to_lf = argc == 4 && std::strcmp(argv[1], "--to-lf") == 0;
  const bool to_crlf = argc == 4 && std::strcmp(argv[1], "--to-crlf") == 0;
  if (!to_lf && !to_crlf) {
    std::fprintf(stderr, "usage: convert_line_ends --to-lf|--to-crlf INPUT OUTPUT\n");
    return 2;
  }
  blockfile::InlineReader<> input(argv[2], blockfile::LineEnd::Lf);
  if (!input) return Fail(argv[2], input.error());
  // LineEnd::Cr writes the block format's line end, CR LF.
  blockfile::InlineWriter<> output(argv[3],
                                   to_lf ? blockfile::LineEnd::Lf : blockfile::LineEnd::Cr);
  if (!output) return Fail(argv[3], output.error());

  for (const blockfile::Line& line : input.Lines()) {
    if (!(line.piece ? output.Write(line.text) : output.WriteLine(line.text))) break;
  }
  if (input.error()) return Fail(argv[2], input.error());
  // Close writes what is pending: only its error tells that all of it went out.
  if (const std::error_code error = output.Close()) return Fail(argv[3], error);
  return 0;
}
