// The one allocation counter of the hosts in this tree: heap allocations and
// frees made while armed, inside module code. The validator's real-time check
// and the fuzz target count with it.
//
// Host code that a module calls (the host core's callback) pauses counting;
// a call into the module (the host core's way in) counts again, so that a
// module's GUI object notified from inside a host call is counted as the
// module's own. The counts come from allocation hooks in a library of their
// own, sem_alloc_hooks (host/AllocHooks.cpp), which only the programs that
// count link: without it nothing is counted.
#pragma once

#include <cstdint>

namespace semhost {

struct AllocCounts {
  uint64_t allocations = 0;
  uint64_t frees = 0;
};

// Counting starts at arm() and stops at disarm(), on the thread that armed
// it: the hosts call modules from one thread, and what other threads of the
// process allocate meanwhile is not the module's.
void armAllocCounter();
AllocCounts disarmAllocCounter();
// Called by the hooks for every allocation and free (p not null).
void countAllocation();
void countFree(const volatile void* p);
// Whether the hooks are linked, and whether they see malloc and free too, not
// only operator new and delete (false on Windows, where each module library
// carries its own runtime: only the host's own allocations are seen there).
bool allocHooksLinked();
bool allocCounterSeesMalloc();

// Arms for one scope and adds what it saw to *total.
class ArmedScope {
 public:
  explicit ArmedScope(AllocCounts* total) : total_(total) { armAllocCounter(); }
  ~ArmedScope() {
    const AllocCounts c = disarmAllocCounter();
    total_->allocations += c.allocations;
    total_->frees += c.frees;
  }
  ArmedScope(const ArmedScope&) = delete;
  ArmedScope& operator=(const ArmedScope&) = delete;

 private:
  AllocCounts* total_;
};

// Host code for one scope: nothing counted (nests).
class HostCodeScope {
 public:
  HostCodeScope();
  ~HostCodeScope();
  HostCodeScope(const HostCodeScope&) = delete;
  HostCodeScope& operator=(const HostCodeScope&) = delete;
};

// Module code for one scope: counted when armed, even inside host code.
class ModuleCodeScope {
 public:
  ModuleCodeScope();
  ~ModuleCodeScope();
  ModuleCodeScope(const ModuleCodeScope&) = delete;
  ModuleCodeScope& operator=(const ModuleCodeScope&) = delete;

 private:
  int32_t savedPause_;
};

}  // namespace semhost
