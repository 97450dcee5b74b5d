// The data-area sizes that the library's tables run every case through: from
// one byte, where every line end and record straddles a fill, to sizes larger
// than any test file.
#pragma once

#include <cstdint>

namespace testing_support {

inline constexpr std::uint16_t kDataAreas[] = {1, 2, 3, 4, 5, 8, 16, 64, 1024, 4096};

}  // namespace testing_support
