// Binds the file-service seam to the file services of the system built for.
#include "blockfile/services/file_service.h"

#include "blockfile/services/os_file_service.h"

namespace blockfile {

Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle) {
  return os::Open(name, access, handle);
}
Status FileCreate(const char* name, std::uint16_t& handle) { return os::Create(name, handle); }
Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                std::uint16_t& bytes_read) {
  return os::Read(handle, destination, count, bytes_read);
}
Status FileWrite(std::uint16_t handle, const void* source, std::uint16_t count,
                 std::uint16_t& bytes_written) {
  return os::Write(handle, source, count, bytes_written);
}
Status FileSeek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
                std::uint32_t& position) {
  return os::Seek(handle, method, offset, position);
}
Status FileClose(std::uint16_t handle) { return os::Close(handle); }
Status FileStandard(std::uint8_t stream, std::uint16_t& handle) {
  return os::Standard(stream, handle);
}
Status FileSameFile(std::uint16_t first, std::uint16_t second, bool& same) {
  return os::SameFile(first, second, same);
}
Status FileFollowLinks(const char* name, char* target, std::size_t room, FileKind& kind) {
  return os::FollowLinks(name, target, room, kind);
}
Status FileCreateNew(char* name, const std::uint16_t* model, std::uint16_t& handle) {
  return os::CreateNew(name, model, handle);
}
Status FileSync(std::uint16_t handle) { return os::Sync(handle); }
Status FileReplace(const char* from, const char* to) { return os::Replace(from, to); }
Status FileRemove(const char* name) { return os::Remove(name); }

}  // namespace blockfile
