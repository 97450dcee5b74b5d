// The file services: the seam through which every blockfile operation reaches
// the system, its files and what else it asks of it.
// This seam is resolved at link time: the library binds it to the file services
// of the system it is built for (os_file_service.h), and a test build may link
// another implementation of the same functions in their place. The services
// themselves, with their contracts, are listed once in file_services.def.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockfile/error_numbers.h"
#include "blockfile/file_block.h"
#include "blockfile/services/service_numbers.h"
#include "blockfile/services/system_limits.h"

namespace blockfile {

// NOLINTNEXTLINE(bugprone-macro-parentheses): a return type and a parameter list
#define BLOCKFILE_FILE_SERVICE(result, name, parameters, arguments) result File##name parameters;
#include "blockfile/services/file_services.def"
#undef BLOCKFILE_FILE_SERVICE

}  // namespace blockfile
