// The floor of the merge's system calls: copies the dictionary and then the new
// words to the output with reads and writes of 9,980 bytes, the pieces in which
// wordweld reads and writes its files.
//
//   same_unit_copy dictionary new-words output
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int Unit = 9980;

bool WriteAll(int fd, const char* bytes, ssize_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, static_cast<std::size_t>(size));
    if (n <= 0) return false;
    bytes += n;
    size -= n;
  }
  return true;
}

bool Copy(const char* name, int output) {
  int input = ::open(name, O_RDONLY);
  if (input < 0) return false;
  char buffer[Unit];
  ssize_t n;
  while ((n = ::read(input, buffer, Unit)) > 0) {
    if (!WriteAll(output, buffer, n)) return false;
  }
  ::close(input);
  return n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: same_unit_copy dictionary new-words output\n");
    return 2;
  }
  int output = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0 || !Copy(argv[1], output) || !Copy(argv[2], output)) return 1;
  return ::close(output) == 0 ? 0 : 1;
}
