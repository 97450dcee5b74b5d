// The layer's records of the handles it gave out, shared by its two halves:
// os_file_service.cpp keeps them and the plain operations on files, and
// os_replacement.cpp registers and looks up the handles of files replaced.
#pragma once

#include <cstdint>
#include <mutex>

#include "blockfile/services/system_calls.h"

namespace blockfile::os {

// Record is what the layer keeps of a handle number that it gave out; a
// standard stream is one of the process's, which a close leaves open.
struct Record {
  system::File file = 0;
  system::Facts facts;
  bool open = false;
  bool standard = false;
  bool writable = false;  // opened for writing, which a replacement of the file would undo
};

// RecordsMutex guards the records where an open, create or close changes
// them; it is never held across a call that can wait.
std::mutex& RecordsMutex();

// FindRecord is the record of an open handle, or null. It takes no lock: a
// handle in use is one thread's.
const Record* FindRecord(std::uint16_t handle);

// IsOpen tells whether a handle has the file of facts open, for writing when
// writing is set. Caller holds RecordsMutex.
bool IsOpen(const system::Facts& facts, bool writing = false);

// Register gives file a handle number, with its pointer at position, or closes
// it (a standard stream excepted) when it can have none (ErrorTooManyOpenFiles).
// Caller holds RecordsMutex.
[[nodiscard]] Status Register(system::File file, const system::Facts& facts, std::uint64_t position,
                              bool standard, std::uint16_t& handle, bool writable = false);

// Unregister forgets the record of handle and gives it in closed; the
// system's file is left open for the caller to close.
[[nodiscard]] Status Unregister(std::uint16_t handle, Record& closed);

// ForgetNewFilesIn (os_replacement.cpp) has no signal remove a new file of
// folder any more: a close frees the folder's descriptor for the next open,
// which may be of another folder.
void ForgetNewFilesIn(system::File folder);

}  // namespace blockfile::os
