// count_lines_and_words [--cr] FILE: prints how many lines and words FILE
// holds, or standard input for "-". Lines end at LF, with a CR before it
// dropped, so that Unix and DOS text read alike; --cr ends them at CR instead,
// an LF after it dropped, as the block format does. Lines of any length are
// read whole. Words are runs of bytes other than space and tab.
#include <blockfile/file.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  const bool cr = argc == 3 && std::strcmp(argv[1], "--cr") == 0;
  if (argc != 2 && !cr) {
    std::fprintf(stderr, "usage: count_lines_and_words [--cr] FILE\n");
    return 2;
  }
  const char* name = argv[argc - 1];
  const blockfile::LineEnd line_end = cr ? blockfile::LineEnd::Cr : blockfile::LineEnd::Lf;
  blockfile::InlineReader<> reader =
      std::strcmp(name, "-") == 0 ? blockfile::InlineReader<>(blockfile::StandardInput, line_end)
                                  : blockfile::InlineReader<>(name, line_end);

  long lines = 0, words = 0;
  std::string line;  // the one memory that grows, to the longest line
  while (reader.ReadLine(line)) {
    ++lines;
    bool in_word = false;
    for (char c : line) {
      const bool blank = c == ' ' || c == '\t';
      if (!blank && !in_word) ++words;
      in_word = !blank;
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
