// The C++ side of a file replaced whole: a Replacing's open, commit, discard,
// lock and guard, each one call of the record's operations.
#include "blockfile/replacing.h"

namespace blockfile {

Replacing::Replacing(std::string_view name, std::span<std::byte> memory, LineEnd line_end,
                     const char* tag, std::uint8_t options) noexcept
    : Output(memory, line_end) {
  OpenReplacing(name, tag, options);
}

template <class Name>
void Replacing::OpenNamed(const Name& name, const char* tag, std::uint8_t options) noexcept {
  OpenWithName(name, [&](const char* file_name, FileBlock* block, std::uint16_t size) {
    return OpenReplacement(file_name, tag, options, replacement_, block, size);
  });
}

void Replacing::OpenReplacing(std::string_view name, const char* tag,
                              std::uint8_t options) noexcept {
  OpenNamed(name, tag, options);
}

void Replacing::OpenReplacing(const std::filesystem::path& name, const char* tag,
                              std::uint8_t options) noexcept {
  OpenNamed(name, tag, options);
}

// A file that an error stopped is not committed: what it holds may not be
// what was written.
std::error_code Replacing::Commit() noexcept {
  if (!is_open()) {
    Refuse();
    return error();
  }
  if (!Ready()) {
    (void)Ended(DiscardReplacement(replacement_, block()));
    return error();
  }
  return Ended(CommitReplacement(replacement_, block()));
}

std::error_code Replacing::Discard() noexcept {
  if (!is_open()) {
    Refuse();
    return error();
  }
  return Ended(DiscardReplacement(replacement_, block()));
}

// A failure leaves the replacement active, StatusTargetMoved included, so Commit or Discard must
// still follow.
std::error_code Replacing::Lock(bool wait) noexcept {
  return make_error_code(LockReplacementTarget(replacement_, wait));
}

std::error_code Replacing::Guard() noexcept {
  return make_error_code(GuardReplacementTarget(replacement_));
}

}  // namespace blockfile
