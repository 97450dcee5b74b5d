// The console's buffering, the same on every system; the streams are the
// library's handles of them.
#include "standard_console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blockfile/blockfile.h"
#include "blockfile/error_numbers.h"
#include "system.h"
#include "whole_write.h"

namespace wordweld {
namespace {

std::uint8_t StreamNumber(StandardStream stream) {
  switch (stream) {
    case StandardStream::Input:
      return 0;
    case StandardStream::Output:
      return 1;
    default:
      return 2;
  }
}

// OpenStream is the status of a handle of stream, which is closed when the
// process was started without it.
blockfile::Status OpenStream(StandardStream stream, bool closed_at_start, std::uint16_t& handle) {
  if (closed_at_start) return blockfile::ErrorBadHandle;
  return blockfile::HandleStandard(StreamNumber(stream), handle);
}

}  // namespace

StandardConsole::StandardConsole(std::uint8_t closed_at_start)
    : closed_at_start_(closed_at_start),
      broken_(OpenStream(StandardStream::Output, ClosedAtStart(StandardStream::Output), output_)),
      immediate_(broken_ == 0 && OutputIsTerminal()) {
  if (OpenStream(StandardStream::Error, ClosedAtStart(StandardStream::Error), error_) !=
      blockfile::StatusOk)
    error_ = 0;
}

StandardConsole::~StandardConsole() {
  for (std::uint16_t handle : {output_, error_})
    if (handle != 0) (void)blockfile::HandleClose(handle);
}

namespace {

// CopyShort copies the 8 to 16 bytes at from with two loads of eight, which
// overlap where there are fewer than 16: the count that the merge writes every
// 92 lines is 12 bytes or so, and a call of memcpy costs more than the copy.
void CopyShort(char* to, const char* from, std::size_t size) {
  std::uint64_t head, tail;
  std::memcpy(&head, from, 8);
  std::memcpy(&tail, from + size - 8, 8);
  std::memcpy(to, &head, 8);
  std::memcpy(to + size - 8, &tail, 8);
}

}  // namespace

void StandardConsole::Write(std::initializer_list<std::string_view> parts) {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  for (std::string_view part : parts) {
    if (part.size() >= 8 && part.size() <= 16 && sizeof buffer_ - used_ >= part.size()) {
      CopyShort(buffer_ + used_, part.data(), part.size());
      used_ += part.size();
      continue;
    }
    while (!part.empty()) {
      if (used_ == sizeof buffer_) Send();
      std::size_t n = std::min(part.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, part.data(), n);
      used_ += n;
      part.remove_prefix(n);
    }
  }
  if (immediate_) Send();
}

void StandardConsole::Finish() {
  if (broken_ != 0) throw ConsoleFailure{broken_};
  Send();
}

void StandardConsole::Progress(std::string_view count) {
  constexpr std::chrono::milliseconds ProgressInterval{250};
  if (immediate_) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next_progress_) return;
    next_progress_ = now + ProgressInterval;
  }
  StandardConsole::Write({count});
}

// A standard error that cannot be had, or written, leaves the text unsaid.
void StandardConsole::WriteError(std::string_view text) {
  if (error_ != 0) (void)WriteWhole(error_, text);
}

void StandardConsole::Note(std::initializer_list<std::string_view> parts) {
  if (broken_ == 0) Send();
  // The line goes out in one write when it fits, so that notes of processes
  // that share standard error do not interleave.
  char line[1024];
  std::size_t used = 0;
  auto add = [&](std::string_view text) {
    while (!text.empty()) {
      if (used == sizeof line) {
        WriteError({line, used});
        used = 0;
      }
      std::size_t n = std::min(text.size(), sizeof line - used);
      std::memcpy(line + used, text.data(), n);
      used += n;
      text.remove_prefix(n);
    }
  };
  add("wordweld: ");
  for (std::string_view part : parts) add(part);
  add("\n");
  WriteError({line, used});
}

// Standard input is looked at through a handle of its own, which the run does
// not keep: the input "-" takes one when it is read.
bool StandardConsole::Reaches(StandardStream stream, const char* name) const {
  std::uint16_t handle = stream == StandardStream::Output  ? output_
                         : stream == StandardStream::Error ? error_
                                                           : 0;
  const bool borrowed = handle == 0;
  if (borrowed && OpenStream(stream, ClosedAtStart(stream), handle) != blockfile::StatusOk)
    return false;
  bool reaches = false;
  const bool seen = blockfile::HandleNameReaches(handle, name, reaches) == blockfile::StatusOk;
  if (borrowed) (void)blockfile::HandleClose(handle);
  return seen && reaches;
}

bool StandardConsole::InputIsOpen() const { return !ClosedAtStart(StandardStream::Input); }

bool StandardConsole::ClosedAtStart(StandardStream stream) const {
  return (closed_at_start_ & (1u << StreamNumber(stream))) != 0;
}

void StandardConsole::Send() {
  std::size_t buffered = used_;
  used_ = 0;
  if (buffered == 0) return;
  int error = WriteWhole(output_, {buffer_, buffered});
  if (error != 0) {
    broken_ = error;
    throw ConsoleFailure{error};
  }
}

}  // namespace wordweld
