// DescribeError: the system's words for an error number, in the caller's
// memory.
#include <algorithm>
#include <charconv>
#include <string_view>

#include "blockfile/blockfile.h"
#include "blockfile/error_numbers.h"
#include "blockfile/services/file_service.h"

namespace blockfile {

Status DescribeError(Status error, std::span<char> text, std::size_t& length) {
  if (error <= 0) return ErrorInvalidArgument;
  // A short write is the medium full; 241 is never the system's own number.
  const int number = error == StatusShortWrite ? ErrorMediumFull : error;
  // The words are made whole here, so that a caller's small capacity cuts them
  // rather than making the system refuse them.
  char words[512];
  std::size_t size = FileErrorText(number, words, sizeof words);
  if (size == 0) {
    constexpr std::string_view Lead = "system error ";
    Lead.copy(words, Lead.size());
    size = static_cast<std::size_t>(
        std::to_chars(words + Lead.size(), words + sizeof words, number).ptr - words);
  }
  length = std::min(size, text.size());
  std::copy_n(words, length, text.begin());
  return StatusOk;
}

}  // namespace blockfile
