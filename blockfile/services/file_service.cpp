// Binds the file-service seam to the file services of the system built for.
// The seam (File*) is what the operations call; the layer (os::) is what they
// get in production. The two are apart so that the tests can link their
// fault-injecting services in place of this file alone, calling the layer
// themselves for what they let through, while the layer stays one piece
// whatever is linked. This file is only that binding, one forward a service,
// made from the list of file_services.def; the layer's own system calls
// (system::) are a third level, one for each OS, under the layer's records of
// handles.
#include "blockfile/services/file_service.h"

#include "blockfile/services/os_file_service.h"

namespace blockfile {

// NOLINTNEXTLINE(bugprone-macro-parentheses): a return type and a parameter list
#define BLOCKFILE_FILE_SERVICE(result, name, parameters, arguments) \
  result File##name parameters { return os::name arguments; }
#include "blockfile/services/file_services.def"
#undef BLOCKFILE_FILE_SERVICE

}  // namespace blockfile
