// Uses of the C++ interface that must not compile, each a CASE of its own,
// with the words that the compiler's refusal must hold; CASE 0 holds the uses
// beside them that are right, which must compile without a warning.
// check_compile_failures.sh compiles every case.
#include <blockfile/file.h>
#include <blockfile/replacing.h>

#include <memory>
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
// Code that writes lines takes an Output&, which a Writer and a Replacing are.
void Dump(Output& out) { (void)out.WriteLine("x"); }
void Handed(std::span<std::byte> memory) {
  Writer writer("out.txt", memory, LineEnd::Lf);
  Dump(writer);
  Replacing replacing("words.txt", memory, LineEnd::Lf);
  Dump(replacing);
  (void)replacing.Commit();
  std::unique_ptr<Reader> owned = std::make_unique<InlineReader<>>("words.txt", LineEnd::Lf);
  std::unique_ptr<Writer> written = std::make_unique<InlineWriter<>>("out.txt", LineEnd::Lf);
}
#elif CASE == 1   // refused: cannot be moved into a Reader or Writer
Reader Returned() {
  InlineReader<> reader("words.txt", LineEnd::Lf);
  return reader;
}
#elif CASE == 2   // refused: cannot be moved into a Reader or Writer
void Constructed() {
  InlineWriter<> writer("out.txt", LineEnd::Lf);
  Writer moved(std::move(writer));
}
#elif CASE == 3   // refused: cannot be moved into a Reader or Writer
void Assigned(Reader& reader) {
  InlineReader<> other("words.txt", LineEnd::Lf);
  reader = std::move(other);
}
#elif CASE == 4   // refused: takes the file of one of the same size alone
void Resized() {
  InlineReader<64> small("words.txt", LineEnd::Lf);
  InlineReader<128> large(std::move(small));
}
#elif CASE == 5   // refused: deleted
void Temporary() {
  for (std::string_view line : InlineReader<>("words.txt", LineEnd::Lf).Lines()) (void)line;
}
#elif CASE == 6   // refused: no matching
void WithoutALineEnd() { InlineReader<> reader("words.txt"); }
#elif CASE == 7   // refused: no matching
void WithoutALineEndInMemory(std::span<std::byte> memory) { Writer writer("out.txt", memory); }
#elif CASE == 8   // refused: blockfile::Writer
void DumpAndClose(Writer& out) { (void)out.Close(); }
void Handed(std::span<std::byte> memory) {
  Replacing replacing("words.txt", memory, LineEnd::Lf);
  DumpAndClose(replacing);
}
#elif CASE == 9   // refused: no matching
void MovedOut(std::span<std::byte> memory) {
  Replacing replacing("words.txt", memory, LineEnd::Lf);
  Writer writer(std::move(replacing));
}
#elif CASE == 10  // refused: no member named
void ClosedThroughOutput(Output& out) { (void)out.Close(); }
#elif CASE == 11  // refused: deleted
void MovedThroughOutput(Output& out) { Output taken(std::move(out)); }
#elif CASE == 12  // refused: protected
void DeletedThroughOutput(std::span<std::byte> memory) {
  std::unique_ptr<Output> owned = std::make_unique<Writer>("out.txt", memory, LineEnd::Lf);
}
#elif CASE == 13  // refused: deleted
void MovedReplacing(std::span<std::byte> memory) {
  Replacing replacing("words.txt", memory, LineEnd::Lf);
  Replacing other(std::move(replacing));
}
#endif
