// convert_line_ends --to-lf|--to-crlf INPUT OUTPUT: copies INPUT to OUTPUT
// with every line end made LF, or CR LF; "-" is standard input or output. A
// line of INPUT ends at LF, with a CR before it dropped; a last line without
// a line end stays without one. Lines of any length pass, in the pieces that
// the reader's block holds.
#include <blockfile/file.h>

#include <cstdio>
#include <cstring>

namespace {

int Fail(const char* name, std::error_code error) {
  std::fprintf(stderr, "%s: %s\n", name, error.message().c_str());
  return 1;
}

bool IsDash(const char* name) { return std::strcmp(name, "-") == 0; }

}  // namespace

int main(int argc, char** argv) {
  const bool to_lf = argc == 4 && std::strcmp(argv[1], "--to-lf") == 0;
  const bool to_crlf = argc == 4 && std::strcmp(argv[1], "--to-crlf") == 0;
  if (!to_lf && !to_crlf) {
    std::fprintf(stderr, "usage: convert_line_ends --to-lf|--to-crlf INPUT OUTPUT\n");
    return 2;
  }
  using blockfile::InlineReader, blockfile::InlineWriter, blockfile::LineEnd;
  InlineReader<> input = IsDash(argv[2]) ? InlineReader<>(blockfile::StandardInput, LineEnd::Lf)
                                         : InlineReader<>(argv[2], LineEnd::Lf);
  if (!input) return Fail(argv[2], input.error());
  // LineEnd::Cr writes the block format's line end, CR LF.
  const LineEnd output_end = to_lf ? LineEnd::Lf : LineEnd::Cr;
  InlineWriter<> output = IsDash(argv[3]) ? InlineWriter<>(blockfile::StandardOutput, output_end)
                                          : InlineWriter<>(argv[3], output_end);
  if (!output) return Fail(argv[3], output.error());

  for (const blockfile::Line& piece : input.Pieces()) {
    if (!(piece.ended ? output.WriteLine(piece.text) : output.Write(piece.text))) break;
  }
  if (input.error()) return Fail(argv[2], input.error());
  // Close writes what is pending: only its error tells that all of it went out.
  if (const std::error_code error = output.Close()) return Fail(argv[3], error);
  return 0;
}
