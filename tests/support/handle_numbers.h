// The library's handle numbers as a test sees them: which one the next open
// gets, so that a test can tell whether code gave back every handle it took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "blockfile/blockfile.h"

namespace testing_support {

// FreeHandleNumber is the handle number that the library gives the next open:
// the lowest that no handle holds.
inline std::uint16_t FreeHandleNumber() {
  std::uint16_t handle = 0;
  EXPECT_EQ(blockfile::HandleStandard(1, handle), blockfile::StatusOk);
  EXPECT_EQ(blockfile::HandleClose(handle), blockfile::StatusOk);
  return handle;
}

}  // namespace testing_support
