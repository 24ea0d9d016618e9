#include "AllocCounter.h"

namespace semhost {

namespace {
// Plain globals: the counter must work before any constructor runs and must
// not allocate itself.
bool armed = false;
int32_t paused = 0;
AllocCounts counts;
inline bool counting() { return armed && paused == 0; }
}  // namespace

// Set by the hooks (AllocHooks.cpp) as the program starts; a program without
// them counts nothing.
bool allocHooksPresent = false;
bool allocHooksMalloc = false;

void armAllocCounter() {
  counts = AllocCounts{};
  paused = 0;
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
