// A scratch folder for a test's files, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  // The folder is made in base: the system's folder for temporary files when
  // none is given.
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path());
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // File returns the path of name in the folder, without creating it, as UTF-8
  // (the bytes of name as they are).
  std::string File(std::string_view name) const;
  // Write creates name with exactly bytes and returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const;
  // EntryCount is the number of files and folders in the folder.
  long EntryCount() const;

 private:
  std::filesystem::path path_;
};

// WithTempDir is a fixture built on Base (a GoogleTest Test or TestWithParam)
// whose every test has a scratch folder of its own, dir, removed with what the
// test left in it when the test ends.
template <typename Base>
class WithTempDir : public Base {
 protected:
  TempDir dir;
};

// EntryNames lists the names of the files and folders in folder.
std::vector<std::string> EntryNames(const std::filesystem::path& folder);

// NamesBesides lists the names in folder other than those known, in the order
// EntryNames gives them: what a test finds left behind.
std::vector<std::string> NamesBesides(const std::filesystem::path& folder,
                                      const std::vector<std::string>& known);

// ReadFile returns the bytes of the file at path (UTF-8); a missing file reads
// as "<missing>".
std::string ReadFile(const std::string& path);

// AppendTo adds bytes at the end of the file at path, as >> does.
void AppendTo(const std::string& path, std::string_view bytes);

}  // namespace testing_support
