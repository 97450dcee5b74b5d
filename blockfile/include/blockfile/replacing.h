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
// takes of the old file), and writes it with Writer's operations. Commit
// writes what is pending, makes the new file durable and gives it the name,
// replacing the old file at once; Discard, or the destructor of one not
// committed, removes it. Until the commit, the old file keeps its bytes,
// whatever fails. tag is 1 to 31 letters, digits, '-' or '_'; options are
// OpenReplacement's.
//
// A Replacing is neither copied nor moved: it holds the folder and the file it
// replaces open by its record, which the block operations may also be given
// (replacement()). Writer's Close would end the new file without a commit, so
// a Replacing has Commit and Discard in its place.
class BLOCKFILE_API Replacing : public Output {
 public:
  Replacing(std::string_view name, std::span<std::byte> memory, LineEnd line_end,
            const char* tag = "new", std::uint8_t options = 0) noexcept;
  template <std::same_as<std::filesystem::path> Path>
  Replacing(const Path& name, std::span<std::byte> memory, LineEnd line_end,
            const char* tag = "new", std::uint8_t options = 0) noexcept
      : Output(memory, line_end) {
    OpenReplacing(name, tag, options);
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
  std::error_code Close() noexcept = delete;

  // target_found tells whether an existing file is replaced (or the name gets
  // a file for the first time).
  [[nodiscard]] bool target_found() const noexcept { return ReplacementTargetFound(replacement_); }
  // Lock takes the lock that replacements of one file take, waiting for it
  // with wait; StatusTargetMoved when, once it is had, another replacement
  // has given the name a newer file (make a new Replacing for that one).
  [[nodiscard]] std::error_code Lock(bool wait = true) noexcept;
  // Guard has the commit fail with StatusTargetChanged, replacing nothing,
  // when the file replaced is written by another meanwhile.
  [[nodiscard]] std::error_code Guard() noexcept;
  // replacement is the record, for the operations of replacement.h.
  [[nodiscard]] Replacement& replacement() noexcept { return replacement_; }

 private:
  void OpenReplacing(const std::filesystem::path& name, const char* tag,
                     std::uint8_t options) noexcept;

  Replacement replacement_{};
};

}  // namespace blockfile
