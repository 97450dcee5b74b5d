// The direct handle operations: the file services on bare handles.
#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"
#include "blockfile/src/data_area.h"
#include "blockfile/src/file_name.h"
#include "blockfile/src/offset_words.h"

namespace blockfile {
// Passes each operation on a bare handle to the file service and returns its status, with no
// buffering and no state kept between calls. Names in short strings first go through
// NulTerminatedName, so one without a NUL in its storage ends as ErrorNameTooLong before the
// service is called. Seeks and tells convert between the two 16-bit words of the interface and one
// 32-bit offset.
Status HandleOpen(ShortStringView name, std::uint8_t access, std::uint16_t& handle) {
  const char* path = detail::NulTerminatedName(name);
  return path == nullptr ? ErrorNameTooLong : FileOpen(path, access, handle);
}

Status HandleOpen(const char* name, std::uint8_t access, std::uint16_t& handle) {
  return name == nullptr ? ErrorInvalidArgument : FileOpen(name, access, handle);
}

Status HandleCreate(ShortStringView name, std::uint16_t& handle) {
  const char* path = detail::NulTerminatedName(name);
  return path == nullptr ? ErrorNameTooLong : FileCreate(path, handle);
}

Status HandleRead(std::uint8_t* destination, std::uint16_t handle, std::uint16_t count,
                  std::uint16_t& bytes_read) {
  bool ended = false;  // told by the count: 0, or on a regular file fewer than asked
  return FileRead(handle, destination, count, bytes_read, ended);
}

Status HandleWrite(const std::uint8_t* source, std::uint16_t handle, std::uint16_t count,
                   std::uint16_t& bytes_written) {
  return FileWrite(handle, source, count, bytes_written);
}

// Works below any FileBlock on the handle: bytes still pending in one are not written here, so
// FlushBlock must come first.
Status HandleClose(std::uint16_t handle) { return FileClose(handle); }

// The words join as a signed offset whatever the method: low 0xFFFE with high 0xFFFF moves by -2.
// The position reached is dropped; HandleTell reports it.
Status HandleSeek(std::uint16_t handle, std::uint8_t method, std::uint16_t low,
                  std::uint16_t high) {
  std::uint32_t ignored = 0;
  return FileSeek(handle, method, detail::SignedOffset(low, high), ignored);
}

Status HandleSeekEnd(std::uint16_t handle) {
  std::uint32_t ignored = 0;
  return FileSeek(handle, detail::MethodFromEnd, 0, ignored);
}

// A move by 0 from the current position leaves the pointer in place and yields its offset: 0x12345
// gives low 0x2345, high 1. On failure low and high keep their old values.
Status HandleTell(std::uint16_t handle, std::uint16_t& low, std::uint16_t& high) {
  std::uint32_t position = 0;
  Status status = FileSeek(handle, detail::MethodFromCurrent, 0, position);
  if (status != StatusOk) return status;
  detail::SplitOffset(position, low, high);
  return StatusOk;
}

Status HandleStandard(std::uint8_t stream, std::uint16_t& handle) {
  return FileStandard(stream, handle);
}

Status HandleSameFile(std::uint16_t first, std::uint16_t second, bool& same) {
  return FileSameFile(first, second, same);
}

Status HandleNameReaches(std::uint16_t handle, const char* name, bool& reaches) {
  return FileNameReaches(handle, name, reaches);
}

}  // namespace blockfile
