// The allocation hooks of the one allocation counter (AllocCounter.h), linked
// as an object library (sem_alloc_hooks) into the programs that count: the
// validator (semhost) and the fuzz target.
//
// Under a sanitizer, which brings its own allocator: the sanitizer's malloc
// and free hooks, which see every allocation of the process (malloc and
// operator new alike). Elsewhere global operator new and delete are replaced,
// and on Linux with glibc malloc, calloc, realloc and free too, calling
// glibc's own entry points (valgrind, run with nouserintercepts, still sees
// and checks every block through them).
#include <cstddef>
#include <cstdlib>
#include <new>

#include "AllocCounter.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SEM_ALLOC_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SEM_ALLOC_SANITIZER 1
#endif

namespace semhost {
extern bool allocHooksPresent;
extern bool allocHooksMalloc;
}  // namespace semhost

#ifdef SEM_ALLOC_SANITIZER

extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t), void (*free_hook)(const volatile void*));

namespace {
void mallocHook(const volatile void*, size_t) { semhost::countAllocation(); }
void freeHook(const volatile void* p) { semhost::countFree(p); }
const bool installed = [] {
  __sanitizer_install_malloc_and_free_hooks(mallocHook, freeHook);
  semhost::allocHooksPresent = true;
  semhost::allocHooksMalloc = true;
  return true;
}();
}  // namespace

#else

#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_THREAD__) && \
    !defined(SEM_NO_MALLOC_COUNT)
#define SEM_COUNT_MALLOC 1
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) {
  semhost::countAllocation();
  return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
  semhost::countAllocation();
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
  semhost::countAllocation();
  return __libc_realloc(p, size);
}
void free(void* p) {
  semhost::countFree(p);
  __libc_free(p);
}
}
#endif

namespace {
const bool installed = [] {
  semhost::allocHooksPresent = true;
#ifdef SEM_COUNT_MALLOC
  semhost::allocHooksMalloc = true;
#endif
  return true;
}();

void* allocate(size_t size) {
  semhost::countAllocation();
  // Counted once: with malloc counted too, the call below is not counted again.
  const semhost::HostCodeScope uncounted;
  return std::malloc(size == 0 ? 1 : size);
}
void release(void* p) {
  semhost::countFree(p);
  const semhost::HostCodeScope uncounted;
  std::free(p);
}
}  // namespace

void* operator new(size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

#endif
