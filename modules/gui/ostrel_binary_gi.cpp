// Deliverable ostrel_binary_gi: C = formula(A, B) on integer pins, all on the GUI side.
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/gui/GuiOnlyModules.h"

namespace {
constexpr char kName[] = "Ostrel Binary GuiInt";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary GuiInt", "05-Oct-06", "GuiInt") OSTREL_INTEGER_BIT_NOTE;
}  // namespace

SEM_MODULE_ENTRY(GuiOnlyDspModule<Int>, GuiIntModule, kName, kAbout)
