// The two steps every per-sample routine is made of, each alone over an
// array of words: the input step (a sample to volts) and the variant's output
// step (a formula word to an output sample). For the tests and the exhaustive
// sweep, which drive whole ranges of words through a path's own arithmetic.
// No module refers to them, so the linker leaves them out of the plug-ins.
#pragma once

#include <cstdint>

#include "modules/voltage/VoltsKernels.h"
#include "modules/voltage/paths/VoltsPaths.h"

namespace volts {

// single(sample x 10.0) of count sample patterns.
using InputStep = void (*)(const uint32_t* samples, uint32_t* out, int32_t count) noexcept;

// The variant's output step (cap, tenth, strips) of count formula words.
using OutputStep = void (*)(const uint32_t* words, uint32_t* out, int32_t count,
                            uint32_t capBits) noexcept;

struct StepTable {
  InputStep inputs;
  OutputStep outputs;
};

// A variant's steps on a path, as its routines compute them; null where the
// path is not compiled into this build or the id names no variant. Each runs
// in the modules' own floating-point mode and hands the caller's back.
const StepTable* compiledSteps(VariantId variant, Path path) noexcept;

}  // namespace volts
