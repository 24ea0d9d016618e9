// The per-sample routines of the voltage modules come in several builds of
// the same loops, one per instruction set: a scalar one, SSE2 (what every
// 32-bit x86 processor these modules run on has), AVX2 with FMA, and AVX-512.
// Each is generated from the one definition of the formulas (formula::eval)
// and gives the same bits as the scalar arithmetic of VoltsKernels.h on every
// input, denormals and NaN payloads included.
//
// The library picks one path, once, the first time it is asked (a module's
// open): the widest one this processor supports and whose registers the
// operating system saves. Nothing runs when the library is loaded. Nothing
// but the processor decides; a module's behaviour is set only through its
// pins. Tests and benchmarks can ask for any compiled path by name.
//
// No vector types appear here: the paths live in modules/voltage/paths/.
#pragma once

#include <cstdint>
#include <utility>

#include "formula/Formula.h"
#include "modules/voltage/VoltsKernels.h"

namespace volts {

enum class Path : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
inline constexpr int32_t kPathCount = 4;

// "scalar", "sse2", "avx2", "avx512".
const char* pathName(Path path) noexcept;

// One per-sample routine: the arguments, effect and answer of
// run<Variant, K, In>.
using Kernel = bool (*)(const float* a, const float* b, float* c, int32_t offset,
                        int32_t frames, uint32_t& scaledA, uint32_t& scaledB,
                        uint32_t& result, uint32_t capBits) noexcept;

// The input step alone on count sample patterns, single(sample x 10.0):
// what every routine applies to each operand it reads from a buffer. The same
// in every variant.
using InputStep = void (*)(const uint32_t* samples, uint32_t* out, int32_t count) noexcept;

// The variant's output step alone (cap, tenth, strips) on count formula
// words: what every routine applies after the formula.
using OutputStep = void (*)(const uint32_t* words, uint32_t* out, int32_t count,
                            uint32_t capBits) noexcept;

// Writes pattern into elements offset .. offset+frames-1 of c (nothing for
// frames < 1): the held output while both inputs are static.
using FillStep = void (*)(float* c, int32_t offset, int32_t frames, uint32_t pattern) noexcept;

// The 48 routines of one variant on one path, by input case and formula.
struct KernelTable {
  Kernel routine[kInputCases][formula::kCount];
  InputStep inputs;
  OutputStep outputs;
  FillStep fill;
  // The same routines built for denormal data, or null where the path has
  // none: on some processors every multiply that reads or makes a denormal
  // takes a microcode assist of dozens of nanoseconds, and these routines
  // give a multiply no denormal sample, nor in the plain variant a denormal
  // formula word or product. The same bits, slower on other data; a module
  // takes them for the call after one that met denormals.
  const KernelTable* denormal;
  // The same routines for processors that take no assist on denormals
  // (denormalOperandsAssisted() false, by the vendor string), or null where
  // the path has none: the plain variant's AVX2 and AVX-512 tenth as one
  // FMA, R x 0.1 + -0.0, whose one rounding is the product's, denormal
  // results included. The fast routines keep the FMA from ever making a
  // denormal (see kTinyExponentBits in paths/VoltsSimd.h), which costs five
  // operations a vector where a denormal result costs an assist; on AMD
  // Zen 4 and Zen 5 cores an FMA makes one at full speed
  // (bench/AssistProbe.cpp, assist/fma/). The capped variant's AVX-512
  // tenth likewise, its lanes whose tenth is denormal or a NaN then found
  // on the tenth (simd::TenthClampOutput); the stripping variant's AVX2 and
  // AVX-512 strip and tenth as two FMAs, the first of which makes a
  // denormal of nearly every word from 2^-112 up to 2^-89
  // (simd::StripsByScaling). The same bits; its own build for denormal data
  // is the table's.
  const KernelTable* unassisted;
  // The plain variant's formula words (nonzero, below this in magnitude)
  // whose tenth these routines compute from a denormal: 2^-126, where the
  // tenth is an FMA that would read the word, or kTinyLimit, where it is the
  // hardware multiply or the one FMA of the build above, whose result is
  // then denormal. A module whose call ends on such a word takes the
  // routines for denormal data next (denormalAtEnd).
  uint32_t slowTenthsBelow;
};

// Builds a table from Routines::template get<In, K>(), a routine per input
// case and formula, Routines::kInputs, Routines::kOutputs, Routines::kFill
// and Routines::kSlowTenthsBelow, with the routines for denormal data of
// denormal and those for processors without the assist of unassisted.
template <class Routines>
constexpr KernelTable makeKernelTable(const KernelTable* denormal = nullptr,
                                      const KernelTable* unassisted = nullptr) noexcept {
  KernelTable table{};
  table.inputs = Routines::kInputs;
  table.outputs = Routines::kOutputs;
  table.fill = Routines::kFill;
  table.denormal = denormal;
  table.unassisted = unassisted;
  table.slowTenthsBelow = Routines::kSlowTenthsBelow;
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

// Defines a path's table<Variant>(), returning the pointer expression
// `address` (in parentheses, naming Variant), and instantiates it for the
// three variants. Written in each path's file, inside its namespace: the
// routines' types are private to the file.
#define VOLTS_PATH_TABLES(address)                            \
  template <class Variant>                                    \
  const KernelTable* table() noexcept {                       \
    return address;                                           \
  }                                                           \
  template const KernelTable* table<PlainVolts>() noexcept;   \
  template const KernelTable* table<CappedVolts>() noexcept;  \
  template const KernelTable* table<DenormalStripVolts>() noexcept;

// The build of table that this processor runs: its build for processors
// without the assist where it has one and this is such a processor, else
// table itself (null for null).
inline const KernelTable* buildForThisProcessor(const KernelTable* table) noexcept {
  return table != nullptr && table->unassisted != nullptr && !denormalOperandsAssisted()
             ? table->unassisted
             : table;
}

// The routines of Variant on a path; null when the path is not compiled into
// this build (another processor family). A module names its own variant, so
// its library refers to that variant's tables alone.
template <class Variant>
const KernelTable* compiledTable(Path path) noexcept;

// The same for a variant chosen at run time, by id; null for an id that names
// no variant too. For tests, benchmarks and tools: it refers to every
// variant's tables, so no module calls it (paths/VariantDispatch.cpp).
const KernelTable* compiledTable(VariantId variant, Path path) noexcept;

// Whether this processor and operating system can run a compiled path.
bool pathRuns(Path path) noexcept;

// The path this library uses: chosen on the first call, the same ever after.
// Safe to call from any thread, any number at once; takes no lock.
Path activePath() noexcept;

// The routines of Variant on the active path, in the build this processor
// runs (buildForThisProcessor).
template <class Variant>
const KernelTable& activeTable() noexcept;

// The same by id, for tests (paths/VariantDispatch.cpp).
const KernelTable& activeTable(VariantId variant) noexcept;

// The routines of Variant a module takes for the call after one that met
// denormals: the active path's build for denormal data where this
// processor needs it and the path has one, else the active table itself.
template <class Variant>
const KernelTable& denormalTable() noexcept;

}  // namespace volts
