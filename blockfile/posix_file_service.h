// The POSIX implementation of the file services declared in file_service.h.
// These are the only functions of the project that call the OS for files; the
// bindings of the file-service seam forward to them.
#pragma once

#include "blockfile/file_service.h"

namespace blockfile::posix {

Status Open(const char* name, std::uint8_t access, std::uint16_t& handle);
Status Create(const char* name, std::uint16_t& handle);
Status Read(std::uint16_t handle, void* destination, std::uint16_t count,
            std::uint16_t& bytes_read);
Status Write(std::uint16_t handle, const void* source, std::uint16_t count,
             std::uint16_t& bytes_written);
Status Seek(std::uint16_t handle, std::uint8_t method, std::int64_t offset,
            std::uint32_t& position);
Status Close(std::uint16_t handle);

}  // namespace blockfile::posix
