// The files that runs of the tool make beside the outputs they replace: the
// new files, named ".<output>.wordweld-<random>", and the locks of the names,
// ".<output>.lock", as the tests look for them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// NewFilesIn lists the files that runs left beside their outputs in folder:
// new files and locks.
std::vector<std::string> NewFilesIn(const std::filesystem::path& folder);

// WaitForNewFile waits until a run has made its new file in folder, and tells
// whether it did within ten seconds.
bool WaitForNewFile(const std::filesystem::path& folder);

}  // namespace testing_support
