// A pipe that the code under test, in this process or in a child, reaches by
// name while the test holds the other end: on POSIX an anonymous pipe named
// through /proc/<pid>/fd, on Windows a named pipe under \\.\pipe\.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

class NamedPipe {
 public:
  // Which end the name opens; the test holds the other.
  enum class Named { ReadEnd, WriteEnd };
  explicit NamedPipe(Named named);
  ~NamedPipe();
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  const std::string& Name() const { return name_; }
  // Put writes bytes for the reader at the named end; on Windows, whose pipe
  // takes no bytes before it has a reader, it first waits for the reader.
  bool Put(std::string_view bytes);
  // Take reads up to count bytes that the writer at the named end wrote, waiting
  // until it has count or has gone.
  std::string Take(std::size_t count);
  // AwaitOtherEnd waits until the named end is open. On Windows the name goes
  // with the test's end, so a test that may finish before anyone came (one
  // that puts nothing) waits first; on POSIX the name stays valid while the
  // NamedPipe lives, and it returns at once.
  void AwaitOtherEnd();
  // Finish closes the test's end: a reader at the named end then meets the
  // end, and a writer's next write fails.
  void Finish();
#if !defined(_WIN32)
  // WaitUntilRead waits, up to ten seconds, until the reader at the named end
  // has taken every byte put, and tells whether it has.
  bool WaitUntilRead() const;
#endif

 private:
  std::string name_;
  // The system's descriptor or handle of the test's end, and on POSIX of the
  // named end too, which stays open so that the name stays valid.
  long long test_end_ = -1;
  long long named_end_ = -1;
};

}  // namespace testing_support
