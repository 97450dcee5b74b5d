// File names in short strings: the characters up to the first NUL, whatever the
// length byte says. Not part of the library's interface.
#pragma once

#include <cstring>

#include "blockfile/short_string.h"

namespace blockfile::detail {

// NulTerminatedName returns the name in the string's storage, or nullptr when no
// NUL lies within it, so that no scan ever leaves the string.
inline const char* NulTerminatedName(ShortStringView name) {
  auto storage = name.Storage();
  if (std::memchr(storage.data(), 0, storage.size()) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(storage.data());
}

}  // namespace blockfile::detail
