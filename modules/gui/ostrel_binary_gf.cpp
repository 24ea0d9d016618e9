// Deliverable ostrel_binary_gf: C = formula(A, B) on the bit patterns of float
// pins, all on the GUI side.
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/gui/GuiOnlyModules.h"

namespace {
constexpr char kName[] = "Ostrel Binary GuiFloat";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary GuiFloat", "05-Oct-06", "GuiFloat")
    "\n"
    "\n"
    "Note that this module operates at the bit level of the float value, so unexpected\n"
    "     results may occur, if this is not taken into account.";
}  // namespace

SEM_MODULE_ENTRY(GuiOnlyDspModule<Float>, GuiFloatModule, kName, kAbout)
