// Redirected: a file in place of one of the process's standard streams, for
// the span of a test.
#pragma once

#include <string>

namespace testing_support {

// Redirected puts the file at path (made when it is not there) in place of a
// standard stream (0, 1 or 2), as a shell's < or > would, and puts the
// stream back after.
class Redirected {
 public:
  Redirected(int stream, const std::string& path);
  ~Redirected();
  Redirected(const Redirected&) = delete;
  Redirected& operator=(const Redirected&) = delete;

 private:
  int stream_;
  // The system's descriptors or handles of the stream as it was and of the
  // file put in its place.
  long long saved_ = -1;
  long long file_ = -1;
};

}  // namespace testing_support
