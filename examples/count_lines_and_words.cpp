// count_lines_and_words [--cr] FILE: prints how many lines and words FILE
// holds. Lines end at LF, with a CR before it dropped, so that Unix and DOS
// text read alike; --cr ends them at CR instead, an LF after it dropped, as
// the block format does. Words are runs of bytes other than space and tab.
#include <blockfile/file.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool cr = argc == 3 && std::strcmp(argv[1], "--cr") == 0;
  if (argc != 2 && !cr) {
    std::fprintf(stderr, "usage: count_lines_and_words [--cr] FILE\n");
    return 2;
  }
  const char* name = argv[argc - 1];
  blockfile::InlineReader<> reader(name, cr ? blockfile::LineEnd::Cr : blockfile::LineEnd::Lf);

  long lines = 0, words = 0;
  bool in_word = false;  // a word may go on from one piece of a long line to the next
  for (const blockfile::Line& line : reader.Lines()) {
    for (char c : line.text) {
      const bool blank = c == ' ' || c == '\t';
      if (!blank && !in_word) ++words;
      in_word = !blank;
    }
    if (!line.piece) {
      ++lines;
      in_word = false;
    }
  }
  if (reader.error()) {
    std::fprintf(stderr, "%s: %s\n", name, reader.error().message().c_str());
    return 1;
  }
  std::printf("%ld line%s, %ld word%s\n", lines, lines == 1 ? "" : "s", words,
              words == 1 ? "" : "s");
  return 0;
}
