// The global allocation functions of a test program whose heap runs out: when the
// environment variable WORDWELD_FAIL_ALLOCATIONS_FROM holds N, every allocation
// from the Nth on fails, as it would on a machine without memory.
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocations{0};

long FirstFailing() {
  static const long first = [] {
    const char* text = std::getenv("WORDWELD_FAIL_ALLOCATIONS_FROM");
    return text == nullptr ? 0L : std::atol(text);
  }();
  return first;
}

void* Allocate(std::size_t size) noexcept {
  long nth = ++allocations;
  if (FirstFailing() > 0 && nth >= FirstFailing()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
