// HoldStandardStreams: the standard streams that the process was started
// without, held by the null device.
#include "blockfile/blockfile.h"
#include "blockfile/services/os_file_service.h"

namespace blockfile {

Status HoldStandardStreams(std::uint8_t& closed) { return os::HoldStandardStreams(closed); }

}  // namespace blockfile
