// Deliverable ostrel_binary_i: C = formula(A, B) on event-rate Int pins.
#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/value/BinaryValueModule.h"

namespace {
constexpr char kName[] = "Ostrel Binary Int";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary Int", "07-Oct-06", "Int") OSTREL_INTEGER_BIT_NOTE;
}  // namespace

SEM_MODULE_ENTRY(BinaryIntModule, FormulaRelay, kName, kAbout)
