// Binds the file-service seam to the POSIX services.
#include "blockfile/services/file_service.h"

#include "blockfile/services/posix_file_service.h"

namespace blockfile {

Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle) {
  return posix::Open(name, access, handle);
}
Status FileCreate(const char* name, std::uint16_t& handle) { return posix::Create(name, handle); }
Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                std::uint16_t& bytes_read) {
  return posix::Read(handle, destination, count, bytes_read);
}
Status FileWrite(std::uint16_t handle, const void* source, std::uint16_t count,
                 std::uint16_t& bytes_written) {
  return posix::Write(handle, source, count, bytes_written);
}
Status FileSeek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
                std::uint32_t& position) {
  return posix::Seek(handle, method, offset, position);
}
Status FileClose(std::uint16_t handle) { return posix::Close(handle); }

}  // namespace blockfile
