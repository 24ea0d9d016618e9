#include "AllocCounter.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace semhost {

namespace {
// Plain globals: the counter must work before any constructor runs and must
// not allocate itself.
bool armed = false;
int32_t paused = 0;
AllocCounts counts;
uintptr_t armedThread = 0;

// Other threads of the process (a fuzzing engine's, a runtime's) allocate
// whenever they like: only the thread that armed the counter is counted.
uintptr_t currentThread() {
#if defined(_WIN32)
  return static_cast<uintptr_t>(GetCurrentThreadId());
#else
  return static_cast<uintptr_t>(pthread_self());
#endif
}
inline bool counting() { return armed && paused == 0 && currentThread() == armedThread; }
}  // namespace

// Set by the hooks (AllocHooks.cpp) as the program starts; a program without
// them counts nothing.
bool allocHooksPresent = false;
bool allocHooksMalloc = false;

void armAllocCounter() {
  counts = AllocCounts{};
  paused = 0;
  armedThread = currentThread();
  armed = true;
}

AllocCounts disarmAllocCounter() {
  armed = false;
  return counts;
}

void countAllocation() {
  if (counting()) ++counts.allocations;
}

void countFree(const volatile void* p) {
  if (p != nullptr && counting()) ++counts.frees;
}

bool allocHooksLinked() { return allocHooksPresent; }
bool allocCounterSeesMalloc() { return allocHooksMalloc; }

HostCodeScope::HostCodeScope() { ++paused; }
HostCodeScope::~HostCodeScope() { --paused; }

ModuleCodeScope::ModuleCodeScope() : savedPause_(paused) { paused = 0; }
ModuleCodeScope::~ModuleCodeScope() { paused = savedPause_; }

}  // namespace semhost
