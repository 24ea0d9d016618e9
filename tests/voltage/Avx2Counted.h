// The AVX2 path built a second time (Avx2Counted.cpp), with every multiply
// and FMA it makes counting the denormals among its operands and results: a
// processor whose multiplies take a microcode assist on a denormal would slow
// down on each. The routines and steps give the path's own bits.
#pragma once

#include <cstdint>

#include "modules/voltage/paths/VoltsPaths.h"
#include "modules/voltage/paths/VoltsSteps.h"

namespace avx2counted {

struct Counts {
  int64_t products = 0;       // multiplies and FMAs made
  int64_t denormalLanes = 0;  // denormal lanes among their operands and results
  uint32_t firstDenormal = 0; // the first such lane's pattern
};

const volts::KernelTable* table(volts::VariantId variant) noexcept;
const volts::StepTable* steps(volts::VariantId variant) noexcept;
Counts counts() noexcept;
void resetCounts() noexcept;

// The counting multiply on its own, a in every lane times b: shows that the
// count sees a denormal operand.
void countedProduct(uint32_t a, uint32_t b) noexcept;

}  // namespace avx2counted
