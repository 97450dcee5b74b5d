// LineTracker: the line of an input that the merge's last read of it is on,
// counted by the line ends of the rule that the merge reads by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wordweld {

// LineTracker follows one input's lines through reads of at most read_limit
// bytes: a read of exactly read_limit bytes leaves its line open, so that the
// next read is on the same line (a line of exactly that length is followed by
// an empty read of its end); any other read ends its line. Lines that a caller
// takes whole, each shorter than read_limit, are counted by their number.
class LineTracker {
 public:
  explicit LineTracker(std::size_t read_limit) : read_limit_(read_limit) {}

  // Read counts a read of length bytes and tells whether it began a line.
  bool Read(std::size_t length) {
    const bool began = !open_;
    line_ += began ? 1 : 0;
    open_ = length == read_limit_;
    return began;
  }

  // TakeWhole counts count lines taken whole after a read that ended its line.
  void TakeWhole(std::uint64_t count) { line_ += count; }

  // Line is the line, from 1, of the last read or line taken; 0 before any.
  std::uint64_t Line() const { return line_; }

  // Open tells whether the last read left its line to the next.
  bool Open() const { return open_; }

 private:
  std::size_t read_limit_;
  std::uint64_t line_ = 0;
  bool open_ = false;
};

}  // namespace wordweld
