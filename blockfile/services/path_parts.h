// A path's folder part and its last name, as the file services split the
// name of a file they replace: on POSIX at the last '/', on Windows at the
// last '/', '\' or the ':' of a drive.
#pragma once

#include <cstddef>
#include <string_view>

namespace blockfile::os {

struct PathParts {
  std::string_view folder;  // as typed: "." for a name without one
  std::string_view leaf;    // empty for a name that ends in a separator
};

inline constexpr bool IsPathSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\' || c == ':';
#else
  return c == '/';
#endif
}

// SplitPath splits path before its last name. The separators that end the
// folder part go, but those that are all of it stay ("/", "\"), and so does
// a drive's ("C:" is the drive's current folder, "C:\" its root).
inline constexpr PathParts SplitPath(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && !IsPathSeparator(path[end - 1])) --end;
  if (end == 0) return {".", path};
  std::string_view folder = path.substr(0, end);
  auto ends_drive = [](std::string_view part) {
    return part.size() >= 2 && part[part.size() - 2] == ':' && IsPathSeparator(':');
  };
  while (folder.size() > 1 && IsPathSeparator(folder.back()) && folder.back() != ':' &&
         !ends_drive(folder))
    folder.remove_suffix(1);
  return {folder, path.substr(end)};
}

}  // namespace blockfile::os
