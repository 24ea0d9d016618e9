// Deliverable ostrel_binary_v_dn: the voltage module with denormal results stripped.
#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/voltage/BinaryVoltsModules.h"

namespace {
constexpr char kName[] = "Ostrel Binary Volts DN";
// Adjacent literals join into one array at compile time; the name is spelled out again here, so
// change it together with kName.
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary Volts DN", "07-Oct-06", "Voltage")
    "\n"
    "\n"
    "Formula changes take effect immediately.\n"
    "\n"
    "This version does strip denormals before outputting the new voltage.";
}  // namespace

// The module type selects the stripping behaviour; FormulaRelay is the same as in the plain and
// capped deliverables.
SEM_MODULE_ENTRY(BinaryVoltsDnModule, FormulaRelay, kName, kAbout)
