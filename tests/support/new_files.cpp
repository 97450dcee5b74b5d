/*
 * Picks a run's hidden files out of a folder's entry names, and polls that same listing to wait
 * for one.
 */
#include "tests/support/new_files.h"

#include <chrono>
#include <thread>
#include <utility>

#include "tests/support/temp_dir.h"

namespace testing_support {

std::vector<std::string> NewFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (std::string& name : EntryNames(folder)) {
    const bool made = name.find(".wordweld-") != std::string::npos || name.ends_with(".lock");
    // The leading dot is required as well: ".a.lock" counts, "a.lock" does not.
    if (name.starts_with(".") && made) names.push_back(std::move(name));
  }
  return names;
}

bool WaitForNewFile(const std::filesystem::path& folder) {
  // 1000 polls with 10 ms sleeps make the ten seconds.
  for (int wait = 0; wait < 1000; ++wait) {
    if (!NewFilesIn(folder).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace testing_support
