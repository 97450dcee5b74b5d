// The library's private headers are out of reach of code given only its
// public include folder, as the tool, the examples and an outside consumer
// are: each case includes one and must not compile. CASE 0 includes every
// public header, which must compile without a warning.
#if CASE == 0
#include <blockfile/blockfile.h>
#include <blockfile/compressed_words.h>
#include <blockfile/error_numbers.h>
#include <blockfile/file.h>
#include <blockfile/replacement.h>
#include <blockfile/replacing.h>
#elif CASE == 1  // refused: blockfile/services/file_service.h
#include "blockfile/services/file_service.h"
#elif CASE == 2  // refused: blockfile/services/os_file_service.h
#include "blockfile/services/os_file_service.h"
#elif CASE == 3  // refused: blockfile/src/data_area.h
#include "blockfile/src/data_area.h"
#endif

int main() { return 0; }
