// Random: the one generator of the tests' and benchmarks' made-up data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testing_support {

// Random is SplitMix64: small, and its numbers are fixed by its seed on every
// system, so that a case or a benchmark input is the same wherever it runs.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Below is a number from 0 to n - 1.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

}  // namespace testing_support
