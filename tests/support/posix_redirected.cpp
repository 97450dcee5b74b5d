// Redirected on POSIX: the stream's descriptor duplicated aside, the file's
// put in its place.
#include <fcntl.h>
#include <unistd.h>

#include "tests/support/redirected.h"

namespace testing_support {

Redirected::Redirected(int stream, const std::string& path) : stream_(stream) {
  saved_ = ::dup(stream);
  const int file = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ::dup2(file, stream);
  ::close(file);
}

Redirected::~Redirected() {
  ::dup2(static_cast<int>(saved_), stream_);
  ::close(static_cast<int>(saved_));
}

}  // namespace testing_support
