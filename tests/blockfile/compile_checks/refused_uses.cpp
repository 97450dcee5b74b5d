// Uses of the C++ interface that must not compile, each a CASE of its own,
// with the words that the compiler's refusal must hold; CASE 0 holds the uses
// beside them that are right, which must compile without a warning.
// check_compile_failures.sh compiles every case.
#include <blockfile/file.h>

#include <span>
#include <string_view>
#include <utility>

using namespace blockfile;

#if CASE == 0
InlineReader<> Kept() {
  InlineReader<> reader("words.txt", LineEnd::Lf);
  return reader;
}
Reader Returned(std::span<std::byte> memory) {
  Reader reader("words.txt", memory, LineEnd::Lf);
  return reader;
}
void Moved(Reader& reader) {
  InlineWriter<64> first("out.txt", LineEnd::Lf);
  InlineWriter<64> second(std::move(first));
  first = std::move(second);
  InlineReader<64> inline_reader("words.txt", LineEnd::Cr);
  for (std::string_view line : inline_reader.Lines()) (void)line;
  Reader& base = inline_reader;  // a reference to the base is no move
  Line line;
  (void)base.ReadLine(line);
  reader = Returned({});
}
#elif CASE == 1  // refused: cannot be moved into a Reader or Writer
Reader Returned() {
  InlineReader<> reader("words.txt", LineEnd::Lf);
  return reader;
}
#elif CASE == 2  // refused: cannot be moved into a Reader or Writer
void Constructed() {
  InlineWriter<> writer("out.txt", LineEnd::Lf);
  Writer moved(std::move(writer));
}
#elif CASE == 3  // refused: cannot be moved into a Reader or Writer
void Assigned(Reader& reader) {
  InlineReader<> other("words.txt", LineEnd::Lf);
  reader = std::move(other);
}
#elif CASE == 4  // refused: takes the file of one of the same size alone
void Resized() {
  InlineReader<64> small("words.txt", LineEnd::Lf);
  InlineReader<128> large(std::move(small));
}
#elif CASE == 5  // refused: deleted
void Temporary() {
  for (std::string_view line : InlineReader<>("words.txt", LineEnd::Lf).Lines()) (void)line;
}
#elif CASE == 6  // refused: no matching
void WithoutALineEnd() { InlineReader<> reader("words.txt"); }
#elif CASE == 7  // refused: no matching
void WithoutALineEndInMemory(std::span<std::byte> memory) { Writer writer("out.txt", memory); }
#endif
