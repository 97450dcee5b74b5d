// BLOCKFILE_API marks what a shared blockfile exports: the public operations and
// the out-of-line paths that its inline operations call. Everything else is
// hidden. A static library needs no mark; a Windows DLL is imported by its users
// when BLOCKFILE_SHARED is defined, as the CMake package and pkg-config file do.
#pragma once

#if defined(_WIN32)
#if defined(BLOCKFILE_BUILDING_SHARED)
#define BLOCKFILE_API __declspec(dllexport)
#elif defined(BLOCKFILE_SHARED)
#define BLOCKFILE_API __declspec(dllimport)
#else
#define BLOCKFILE_API
#endif
#elif defined(__GNUC__)
#define BLOCKFILE_API __attribute__((visibility("default")))
#else
#define BLOCKFILE_API
#endif
