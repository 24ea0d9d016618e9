// Deliverable ostrel_binary_f: C = formula(A, B) on event-rate Float pins,
// acting on the values' bit patterns.
#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/value/BinaryValueModule.h"

namespace {
constexpr char kName[] = "Ostrel Binary Float";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary Float", "07-Oct-06", "Float") OSTREL_INTEGER_BIT_NOTE;
}  // namespace

SEM_MODULE_ENTRY(BinaryFloatModule, FormulaRelay, kName, kAbout)
