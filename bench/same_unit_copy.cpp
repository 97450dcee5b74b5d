// The floor of the merge's system calls: copies the dictionary and then the new
// words to the output with reads and writes of 9,980 bytes, the pieces in which
// wordweld reads and writes its files. With --sync it makes the output's data
// reach the disk before it closes it, as wordweld does before it renames its
// output into place.
//
//   same_unit_copy [--sync] dictionary new-words output
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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
  const bool sync = argc == 5 && std::strcmp(argv[1], "--sync") == 0;
  char** names = argv + (sync ? 2 : 1);
  if (argc != (sync ? 5 : 4)) {
    std::fprintf(stderr, "usage: same_unit_copy [--sync] dictionary new-words output\n");
    return 2;
  }
  int output = ::open(names[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (output < 0 || !Copy(names[0], output) || !Copy(names[1], output)) return 1;
  if (sync && ::fsync(output) != 0) return 1;
  return ::close(output) == 0 ? 0 : 1;
}
