// The tables of a variant named at run time, for the tests, benchmarks and
// tools that go through every variant. A module knows its variant when it is
// compiled and calls the templates instead, so no module library refers to
// this file and the linker leaves it, and the other variants' tables, out.
#include "modules/voltage/VoltsPaths.h"

namespace volts {

const KernelTable* compiledTable(VariantId variant, Path path) noexcept {
  switch (variant) {
    case VariantId::Plain: return compiledTable<PlainVolts>(path);
    case VariantId::Capped: return compiledTable<CappedVolts>(path);
    case VariantId::DenormalStrip: return compiledTable<DenormalStripVolts>(path);
  }
  return nullptr;
}

const KernelTable& activeTable(VariantId variant) noexcept {
  switch (variant) {
    case VariantId::Capped: return activeTable<CappedVolts>();
    case VariantId::DenormalStrip: return activeTable<DenormalStripVolts>();
    default: return activeTable<PlainVolts>();
  }
}

}  // namespace volts
