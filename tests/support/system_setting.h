// SystemSetting: one of the kernel's settings (a file of /proc/sys) given a
// value for a test's time, and put back after it. The settings are the
// machine's: test processes that set the same one (suites run side by side)
// take turns by a lock file, so that none sets it back under another.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace testing_support {

class SystemSetting {
 public:
  SystemSetting(std::string path, const std::string& value) : path_(std::move(path)) {
    const std::string lock =
        (std::filesystem::temp_directory_path() /
         ("wordweld-tests-" + std::filesystem::path(path_).filename().string() + ".lock"))
            .string();
    lock_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0) (void)::flock(lock_, LOCK_EX);
    std::ifstream(path_) >> before_;
    if (before_ != value) std::ofstream(path_) << value;
    std::ifstream(path_) >> now_;
    changed_ = before_ != now_;
  }
  ~SystemSetting() {
    if (changed_) std::ofstream(path_) << before_;
    if (lock_ >= 0) ::close(lock_);
  }
  SystemSetting(const SystemSetting&) = delete;
  SystemSetting& operator=(const SystemSetting&) = delete;
  // Is tells whether the setting has value now.
  bool Is(const std::string& value) const { return now_ == value; }

 private:
  std::string path_;
  std::string before_, now_;
  bool changed_ = false;
  int lock_ = -1;
};

}  // namespace testing_support
