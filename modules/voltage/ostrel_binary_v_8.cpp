// Deliverable ostrel_binary_v_8: the voltage module with results capped to
// -Cap..Cap volts, denormals and NaNs stripped.
#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/voltage/BinaryVoltsModules.h"

namespace {
constexpr char kName[] = "Ostrel Binary Volts Cap";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary Volts Cap", "07-Oct-06", "Voltage")
    "\n"
    "Cap is used to cap the output value to a reasonable limit, between Cap and -Cap.\n"
    "\n"
    "Formula changes take effect immediately.\n"
    "\n"
    OSTREL_DENORMAL_WARNING;
}  // namespace

SEM_MODULE_ENTRY(BinaryVoltsCapModule, FormulaRelay, kName, kAbout)
