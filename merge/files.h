// The three files of a run, named once for every part of the tool.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wordweld {

// File is one of the three files, in the order of the operands.
enum class File { Dictionary, NewWords, Output };

inline constexpr std::size_t FileCount = 3;

// FileBlockSize is the size of each of the three files' blocks, header
// included.
inline constexpr std::uint16_t FileBlockSize = 10000;

// IndexOf is the file's place among the operands, from 0.
inline constexpr std::size_t IndexOf(File file) { return static_cast<std::size_t>(file); }

}  // namespace wordweld
