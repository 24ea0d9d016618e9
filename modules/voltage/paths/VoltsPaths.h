// The per-sample routines of the voltage modules come in one build of the
// same loop per instruction set: scalar, SSE2 (what every 32-bit x86
// processor these modules run on has) and AVX2 with FMA. Each is generated
// from the one definition of the formulas (formula::eval) and gives the same
// bits as the scalar arithmetic of VoltsKernels.h on every input, denormals
// and NaN payloads included.
//
// The library picks one path, once, the first time it is asked (a module's
// construction): the widest one this processor supports and whose registers
// the operating system saves. Nothing runs when the library is loaded, and
// nothing but the processor decides; a module's behaviour is set only through
// its pins. Tests and benchmarks can call any compiled path.
//
// No vector types appear here: the vector code lives beside this header.
#pragma once

#include <cstdint>
#include <utility>

#include "formula/Formula.h"
#include "modules/voltage/VoltsKernels.h"

namespace volts {

enum class Path : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2 };
inline constexpr int32_t kPathCount = 3;

// "scalar", "sse2", "avx2".
const char* pathName(Path path) noexcept;

// One per-sample routine: the arguments and effect of run<Variant, K, In>.
using Kernel = void (*)(const float* a, const float* b, float* c, int32_t offset,
                        int32_t frames, uint32_t& scaledA, uint32_t& scaledB,
                        uint32_t& result, uint32_t capBits) noexcept;

// Writes pattern into elements offset .. offset+frames-1 of c (nothing for
// frames < 1): the held output while both inputs are static.
using FillStep = void (*)(float* c, int32_t offset, int32_t frames, uint32_t pattern) noexcept;

// The 48 routines of one variant on one path, by input case and formula, and
// the fill.
struct KernelTable {
  Kernel routine[kInputCases][formula::kCount];
  FillStep fill;
};

// Builds a table from Routines::template get<In, K>(), a routine per input
// case and formula, and Routines::kFill.
template <class Routines>
constexpr KernelTable makeKernelTable() noexcept {
  KernelTable table{};
  table.fill = Routines::kFill;
  [&]<int... K>(std::integer_sequence<int, K...>) {
    ((table.routine[static_cast<int32_t>(Inputs::Both)][K] =
          Routines::template get<Inputs::Both, K>()), ...);
    ((table.routine[static_cast<int32_t>(Inputs::AStreams)][K] =
          Routines::template get<Inputs::AStreams, K>()), ...);
    ((table.routine[static_cast<int32_t>(Inputs::BStreams)][K] =
          Routines::template get<Inputs::BStreams, K>()), ...);
  }(std::make_integer_sequence<int, formula::kCount>{});
  return table;
}

// The routines of Variant on a path; null when the path is not compiled into
// this build (another processor family). A module names its own variant, so
// its library refers to that variant's tables alone.
template <class Variant>
const KernelTable* compiledTable(Path path) noexcept;

// The same for a variant chosen at run time, by id; null for an id that names
// no variant too. For tests, benchmarks and tools: it refers to every
// variant's tables, so no module calls it (VariantDispatch.cpp).
const KernelTable* compiledTable(VariantId variant, Path path) noexcept;

// Whether this processor and operating system can run a compiled path.
bool pathRuns(Path path) noexcept;

// The path this library uses: chosen on the first call, the same ever after.
// Safe to call from any thread, any number at once; takes no lock.
Path activePath() noexcept;

// The routines of Variant on the active path.
template <class Variant>
const KernelTable& activeTable() noexcept;

}  // namespace volts
