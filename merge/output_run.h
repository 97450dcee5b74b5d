// OutputRun: lines of an input block written to the output as one run of the
// input's own bytes, stored with one copy where the run ends.
#pragma once

#include <cstdint>
#include <cstring>

#include "blockfile/blockfile.h"

namespace wordweld {

// OutputRun accounts for the lines of a stretch of input, each with its line
// end, against the output's free bytes as WriteRecord would, and stores them
// there in one copy. The run goes from where it starts to where it is stored;
// a line left out of it (pending, or written on its own) starts the next run
// after it.
class OutputRun {
 public:
  OutputRun(blockfile::FileBlock* output, const std::uint8_t* input)
      : output_(output), start_(input) {
    Refit();
  }

  // Fits tells whether the run up to end fits in the output's free bytes as a
  // record of that size would: while end is below the start of the run plus
  // the free bytes, which changes only where the run restarts.
  bool Fits(const std::uint8_t* end) const {
    static_assert(blockfile::RecordFits(1, 2) && !blockfile::RecordFits(2, 2),
                  "a record fits while it is smaller than the free bytes");
    return end < fits_below_;
  }

  // StoreAndSkip stores the run up to end and starts the next one at next,
  // leaving out what lies between.
  void StoreAndSkip(const std::uint8_t* end, const std::uint8_t* next) {
    Store(end);
    start_ = next;
  }

  // Refit takes the output's free bytes anew, after a write of its own.
  void Refit() { fits_below_ = start_ + blockfile::FreeBytes(output_).size(); }

  // Store appends the run up to end to the output's bytes.
  void Store(const std::uint8_t* end) {
    const auto size = static_cast<std::size_t>(end - start_);
    if (size == 0) return;
    std::memcpy(blockfile::FreeBytes(output_).data(), start_, size);
    blockfile::CommitBytes(output_, size);
    start_ = end;
  }

 private:
  blockfile::FileBlock* output_;
  const std::uint8_t* start_;
  const std::uint8_t* fits_below_ = nullptr;
};

}  // namespace wordweld
