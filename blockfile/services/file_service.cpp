// Binds the file-service seam to the file services of the system built for.
// The seam (File*) is what the operations call; the layer (os::) is what they
// get in production. The two are apart so that the tests can link their
// fault-injecting services in place of this file alone, calling the layer
// themselves for what they let through, while the layer stays one piece
// whatever is linked. This file is only that binding, one forward a call; the
// layer's own system calls (system::) are a third level, one for each OS,
// under the layer's records of handles.
#include "blockfile/services/file_service.h"

#include "blockfile/services/os_file_service.h"

namespace blockfile {

Status FileOpen(const char* name, std::uint8_t access, std::uint16_t& handle) {
  return os::Open(name, access, handle);
}
Status FileCreate(const char* name, std::uint16_t& handle) { return os::Create(name, handle); }
Status FileRead(std::uint16_t handle, void* destination, std::uint16_t count,
                std::uint16_t& bytes_read, bool& ended) {
  return os::Read(handle, destination, count, bytes_read, ended);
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
Status FileNameReaches(std::uint16_t handle, const char* name, bool& reaches) {
  return os::NameReaches(handle, name, reaches);
}
Status FileSync(std::uint16_t handle) { return os::Sync(handle); }
Status FileOpenTarget(const char* name, bool others, std::uint8_t& found, std::uint16_t& folder,
                      std::uint16_t& target, char (&leaf)[LeafCapacity],
                      char (&folder_name)[FolderNameCapacity]) {
  return os::OpenTarget(name, others, found, folder, target, leaf, folder_name);
}
Status FileReopenIn(std::uint16_t folder, const char* leaf, std::uint16_t& target) {
  return os::ReopenIn(folder, leaf, target);
}
Status FileCreateNew(std::uint16_t folder, char* leaf, bool owner_only, std::uint16_t& handle,
                     std::uint64_t& ticket) {
  return os::CreateNew(folder, leaf, owner_only, handle, ticket);
}
bool FileNewFileActive(std::uint64_t ticket) { return os::NewFileActive(ticket); }
Status FileKeepAttributes(std::uint16_t folder, const char* leaf, std::uint16_t file,
                          std::uint16_t target) {
  return os::KeepAttributes(folder, leaf, file, target);
}
Status FileLockIn(std::uint16_t folder, const char* lock_leaf, std::uint16_t& target, bool wait,
                  std::uint64_t ticket, std::uint16_t& lock) {
  return os::LockIn(folder, lock_leaf, target, wait, ticket, lock);
}
void FileUnlockIn(std::uint16_t folder, const char* lock_leaf, std::uint64_t ticket,
                  std::uint16_t lock) {
  os::UnlockIn(folder, lock_leaf, ticket, lock);
}
Status FileStamp(std::uint16_t handle, std::uint64_t& size, std::uint64_t& changed) {
  return os::Stamp(handle, size, changed);
}
Status FileSameName(std::uint16_t folder, const char* leaf, std::uint16_t handle, bool& same) {
  return os::SameName(folder, leaf, handle, same);
}
Status FileReplaceIn(std::uint16_t folder, std::uint64_t ticket, const char* to,
                     std::uint16_t target, bool defer) {
  return os::ReplaceIn(folder, ticket, to, target, defer);
}
Status FileRemoveNew(std::uint64_t ticket) { return os::RemoveNew(ticket); }
void FileRemoveNewFiles() { os::RemoveNewFiles(); }
int FileDeferredSignal() { return os::DeferredSignal(); }
void FileReleaseSignals() { os::ReleaseSignals(); }
void FileSetSignalNote(const char* note, std::size_t length) { os::SetSignalNote(note, length); }

}  // namespace blockfile
