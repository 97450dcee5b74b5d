// SystemSetting: one of the kernel's settings (a file of /proc/sys) given a
// value for a test's time, and put back after it.
#pragma once

#include <fstream>
#include <string>
#include <utility>

namespace testing_support {

class SystemSetting {
 public:
  SystemSetting(std::string path, const std::string& value) : path_(std::move(path)) {
    std::ifstream(path_) >> before_;
    if (before_ != value) std::ofstream(path_) << value;
    std::ifstream(path_) >> now_;
    changed_ = before_ != now_;
  }
  ~SystemSetting() {
    if (changed_) std::ofstream(path_) << before_;
  }
  SystemSetting(const SystemSetting&) = delete;
  SystemSetting& operator=(const SystemSetting&) = delete;
  // Is tells whether the setting has value now.
  bool Is(const std::string& value) const { return now_ == value; }

 private:
  std::string path_;
  std::string before_, now_;
  bool changed_ = false;
};

}  // namespace testing_support
