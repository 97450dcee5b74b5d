// An encoder for compressed word streams, used to test the decoder: from a list
// of words it writes the shortest stream the format allows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// EncodeRecord returns the shortest record that turns previous into word, or
// nothing when the format cannot say word after previous.
std::optional<std::string> EncodeRecord(std::string_view previous, std::string_view word);

// EncodeWords returns the stream of words decoded from an empty string. Words
// that the format cannot hold after their predecessor are left out; the words
// encoded go to kept, when given.
std::string EncodeWords(const std::vector<std::string>& words,
                        std::vector<std::string>* kept = nullptr);

}  // namespace testing_support
