// A file replaced whole, in C++: Replacing writes the new content as a Writer
// does, on a new file beside the one it replaces, which takes the name only at
// Commit; without a commit the new file is removed and the old one stays as
// it was.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

#include "blockfile/export.h"
#include "blockfile/file.h"
#include "blockfile/replacement.h"

namespace blockfile {

// Replacing opens, at its construction, a new file beside the one that name
// leads to (OpenReplacement says where, how it is named from tag, and what it
// takes of the old file), and writes it with Output's operations. Commit
// writes what is pending, makes the new file durable and gives it the name,
// replacing the old file at once; Discard, or the destructor of one not
// committed, removes it. Until the commit, the old file keeps its bytes,
// whatever fails. tag is 1 to 31 letters, digits, '-' or '_'; options are
// OpenReplacement's.
//
// A Replacing is an Output, not a Writer: code that writes lines takes it as
// an Output& (void Dump(Output& out)), through which it can be neither closed
// nor moved, and only Commit or Discard end it. It is neither copied nor
// moved itself: it holds the folder and the file it replaces open by its
// record, which the block operations may also be given (replacement()).
//
// A program that reads the old file to make the new one (a counter, a list
// merged in place) takes the lock first: Lock, then read the file at the
// name, write, Commit. Replacements that lock one name take turns, whether a
// file stands there yet or not, and none loses another's update.
class BLOCKFILE_API Replacing : public Output {
 public:
  Replacing(std::string_view name, std::span<std::byte> memory, LineEnd line_end,
            const char* tag = "new", std::uint8_t options = 0) noexcept;
  template <PathName Path>
  Replacing(const Path& name, std::span<std::byte> memory, LineEnd line_end,
            const char* tag = "new", std::uint8_t options = 0) noexcept
      : Output(memory, line_end) {
    const Status status = WithPath(
        name, [&](const std::filesystem::path& path) { OpenReplacing(path, tag, options); });
    if (status != StatusOk) error_ = status;
  }
  Replacing(const Replacing&) = delete;
  Replacing& operator=(const Replacing&) = delete;
  Replacing(Replacing&&) = delete;
  Replacing& operator=(Replacing&&) = delete;
  ~Replacing() { (void)Discard(); }

  // Commit returns the error that stopped the file, now or before; no error
  // means that the name has the new content, made durable. A Replacing that
  // failed, here or before, is discarded: the old file keeps its bytes. After
  // a commit or a discard, Commit and Discard return StatusClosed.
  [[nodiscard]] std::error_code Commit() noexcept;
  // Discard removes the new file; the old one stays as it was.
  std::error_code Discard() noexcept;

  // target_found tells whether an existing file is replaced: false for a name
  // that gets its first file, and once the Replacing has ended.
  [[nodiscard]] bool target_found() const noexcept { return ReplacementTargetFound(replacement_); }
  // Lock takes the lock of the name that replacements of it take, waiting for
  // it with wait (StatusLocked without); once it is had, the file now at the
  // name is the one replaced, which the caller then reads. Lock before Guard.
  [[nodiscard]] std::error_code Lock(bool wait = true) noexcept;
  // Guard has the commit fail with StatusTargetChanged, replacing nothing,
  // when the file replaced is written by another meanwhile.
  [[nodiscard]] std::error_code Guard() noexcept;
  // replacement is the record, for the operations of replacement.h.
  [[nodiscard]] Replacement& replacement() noexcept { return replacement_; }

 private:
  void OpenReplacing(std::string_view name, const char* tag, std::uint8_t options) noexcept;
  void OpenReplacing(const std::filesystem::path& name, const char* tag,
                     std::uint8_t options) noexcept;
  template <class Name>
  void OpenNamed(const Name& name, const char* tag, std::uint8_t options) noexcept;

  Replacement replacement_{};
};

}  // namespace blockfile
