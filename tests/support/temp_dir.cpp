// TempDir and ReadFile: real files for tests.
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

// A folder of a random name that did not exist before, which only its owner
// can enter.
TempDir::TempDir(const std::filesystem::path& base) {
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / ("blockfile-test-" + std::to_string(names()));
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no new folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// Names in the tests are UTF-8 bytes, which a path takes as the system's
// narrow encoding only on POSIX.
std::filesystem::path PathOf(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// The name's bytes are appended as they are, so that a name that is not UTF-8
// reaches the code under test unchanged.
std::string TempDir::File(std::string_view name) const {
  return Utf8(path_) + static_cast<char>(std::filesystem::path::preferred_separator) +
         std::string(name);
}

std::string TempDir::Write(std::string_view name, std::string_view bytes) const {
  std::string path = File(name);
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

long TempDir::EntryCount() const {
  return static_cast<long>(std::distance(std::filesystem::directory_iterator(path_),
                                         std::filesystem::directory_iterator()));
}

std::vector<std::string> EntryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

std::vector<std::string> NamesBesides(const std::filesystem::path& folder,
                                      const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (std::string& name : EntryNames(folder)) {
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void AppendTo(const std::string& path, std::string_view bytes) {
  std::ofstream out(PathOf(path), std::ios::binary | std::ios::app);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot append to " + path);
}

}  // namespace testing_support
