// The tables and steps of a variant named at run time, for the tests,
// benchmarks and tools that go through every variant. A module knows its
// variant when it is compiled and calls the templates instead, so no module
// library refers to this file and the linker leaves it, the other variants'
// tables and every path's steps out.
#include "modules/voltage/paths/PathTables.h"

namespace volts {

namespace {

template <class Variant>
const StepTable* stepsOf(Path path) noexcept {
  switch (path) {
    case Path::Scalar: return scalar::steps<Variant>();
#if VOLTS_X86
    case Path::Sse2: return sse2::steps<Variant>();
    case Path::Avx2: return avx2::steps<Variant>();
#endif
    default: return nullptr;
  }
}

}  // namespace

const KernelTable* compiledTable(VariantId variant, Path path) noexcept {
  switch (variant) {
    case VariantId::Plain: return compiledTable<PlainVolts>(path);
    case VariantId::Capped: return compiledTable<CappedVolts>(path);
    case VariantId::DenormalStrip: return compiledTable<DenormalStripVolts>(path);
  }
  return nullptr;
}

const StepTable* compiledSteps(VariantId variant, Path path) noexcept {
  switch (variant) {
    case VariantId::Plain: return stepsOf<PlainVolts>(path);
    case VariantId::Capped: return stepsOf<CappedVolts>(path);
    case VariantId::DenormalStrip: return stepsOf<DenormalStripVolts>(path);
  }
  return nullptr;
}

}  // namespace volts
