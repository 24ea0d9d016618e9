// What the voltage benchmark times beside the modules' routines: the floor
// (a routine's loads and stores with one integer XOR in place of the
// arithmetic), one build per instruction set, and a naive scalar module that
// decides formula and variant per element.
#pragma once

#include <cstdint>

#include "modules/voltage/paths/VoltsPaths.h"

namespace bench {

// c = a ^ b over elements offset .. offset+frames-1, with the arguments of a
// volts::Kernel so that a call costs what a routine's call costs. Each is
// compiled for its own instruction set: call one only where volts::pathRuns
// says the matching path runs.
namespace floor_sse2 {
void both(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
          uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t capBits) noexcept;
}
namespace floor_avx2 {
void both(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
          uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t capBits) noexcept;
}

// The floor of a path's instruction set (the scalar path's is SSE2's).
volts::Kernel floorFor(volts::Path path) noexcept;

// A voltage module written the straightforward way: one process routine that
// per element reads the streaming inputs, switches on the formula, then
// applies the variant's output stage. Built without auto-vectorisation, so it
// stands for the scalar code a first implementation would have.
struct NaiveModule {
  const float* a = nullptr;
  const float* b = nullptr;
  float* c = nullptr;
  int32_t formula = 0;
  bool streamingA = true;
  bool streamingB = true;
  volts::VariantId variant = volts::VariantId::Plain;
  float cap = 10.0f;       // volts, capped variant only
  uint32_t heldA = 0;      // held operands in volts, as patterns (taken at selection)
  uint32_t heldB = 0;
  uint32_t result = 0;     // last output
};

// host-style process routines: elements offset .. offset+frames-1 of m->c;
// the second in the modules' floating-point mode, switched to and back as a
// correct module's routine does.
void naiveProcess(void* object, int32_t offset, int32_t frames) noexcept;
void naiveGuardedProcess(void* object, int32_t offset, int32_t frames) noexcept;

}  // namespace bench
