// A heap that runs out, for a program started with this library preloaded
// (LD_PRELOAD): with the environment variable WORDWELD_ALLOCATIONS_ALLOWED
// deferring N, the first N allocations go to the C library's malloc and every
// later one fails, as on a machine without memory. It needs glibc, whose
// allocator it calls by its own names.
#include <cerrno>
#include <cstddef>
#include <cstdlib>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

constexpr long NotRead = -2;
constexpr long Unlimited = -1;
long allowed = NotRead;
long made = 0;

// Granted tells whether the next allocation may be made, and counts it.
bool Granted() {
  if (allowed == NotRead) {
    const char* text = std::getenv("WORDWELD_ALLOCATIONS_ALLOWED");
    allowed = text == nullptr ? Unlimited : std::atol(text);
  }
  if (allowed == Unlimited || made++ < allowed) return true;
  errno = ENOMEM;
  return false;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return Granted() ? __libc_malloc(size) : nullptr; }
void* calloc(std::size_t count, std::size_t size) {
  return Granted() ? __libc_calloc(count, size) : nullptr;
}
void* realloc(void* memory, std::size_t size) {
  return Granted() ? __libc_realloc(memory, size) : nullptr;
}
void* memalign(std::size_t alignment, std::size_t size) {
  return Granted() ? __libc_memalign(alignment, size) : nullptr;
}
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
  void* got = memalign(alignment, size);
  if (got == nullptr) return ENOMEM;
  *memory = got;
  return 0;
}

}  // extern "C"
