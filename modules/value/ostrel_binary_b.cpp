// Deliverable ostrel_binary_b: C = formula(A, B) as logic on event-rate Bool pins.
#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/value/BinaryBoolModule.h"

namespace {
constexpr char kName[] = "Ostrel Binary Bool";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary Bool", "07-Oct-06", "Bool");
}  // namespace

SEM_MODULE_ENTRY(BinaryBoolModule, FormulaRelay, kName, kAbout)
