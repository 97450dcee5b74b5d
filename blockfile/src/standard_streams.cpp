// ReserveStandardStreams: the standard streams that the process was started
// without, held by the null device.
#include "blockfile/blockfile.h"
#include "blockfile/services/file_service.h"

namespace blockfile {

Status ReserveStandardStreams(std::uint8_t& closed) { return FileReserveStandardStreams(closed); }

}  // namespace blockfile
