// Deliverable ostrel_binary_v: the sixteen formulas on two voltage streams, sample by sample.
#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/voltage/BinaryVoltsModules.h"

namespace {
constexpr char kName[] = "Ostrel Binary Volts";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary Volts", "07-Oct-06", "Voltage")
    "\n"
    "\n"
    "Formula changes take effect immediately.\n"
    "\n"
    OSTREL_DENORMAL_WARNING;
}  // namespace

SEM_MODULE_ENTRY(BinaryVoltsModule, FormulaRelay, kName, kAbout)
