// DescribeError: the system's words for an error number, cut to the caller's
// room, and nothing written past it.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "blockfile/blockfile.h"
#include "tests/support/system.h"

namespace {

using namespace blockfile;
namespace system_error = testing_support::system_error;

// Words is what DescribeError writes for error into a room of size bytes, with
// a check that no byte after the room was touched.
std::string Words(Status error, std::size_t size) {
  std::array<char, 600> memory;
  memory.fill('#');
  std::size_t length = 0;
  EXPECT_EQ(DescribeError(error, {memory.data(), size}, length), StatusOk) << error;
  EXPECT_LE(length, size);
  EXPECT_EQ(std::string_view(memory.data() + size, 8), "########") << "written past the room";
  return {memory.data(), length};
}

TEST(DescribeError, GivesTheSystemsWordsAndAShortWriteAsAFullMedium) {
  EXPECT_EQ(Words(system_error::NoSuchFile, 512), system_error::Text(system_error::NoSuchFile));
  EXPECT_EQ(Words(system_error::NameTooLong, 512), system_error::Text(system_error::NameTooLong));
  EXPECT_EQ(Words(StatusShortWrite, 512), system_error::Text(system_error::MediumFull));
}

TEST(DescribeError, CutsTheWordsToTheRoom) {
  const std::string whole = system_error::Text(system_error::NoSuchFile);
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5}, whole.size() - 1}) {
    EXPECT_EQ(Words(system_error::NoSuchFile, size), whole.substr(0, size)) << size;
  }
}

TEST(DescribeError, ANumberWithoutWordsIsNamedByItsNumber) {
  const std::string words = Words(30000, 512);
  EXPECT_NE(words.find("30000"), std::string::npos) << words;
}

TEST(DescribeError, AStatusThatIsNoErrorNumberIsRefusedWithTheLengthAlone) {
  char text[64];
  for (Status status : {StatusOk, StatusEnd, StatusBegin, StatusInUse, StatusLocked}) {
    std::size_t length = 77;
    EXPECT_EQ(DescribeError(status, text, length), system_error::InvalidArgument) << status;
    EXPECT_EQ(length, 77u) << status;
  }
}

}  // namespace
