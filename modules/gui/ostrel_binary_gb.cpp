// Deliverable ostrel_binary_gb: C = formula(A, B) as logic on boolean pins,
// all on the GUI side.
#include "framework/ModuleEntry.h"
#include "modules/Maker.h"
#include "modules/gui/GuiOnlyModules.h"

namespace {
constexpr char kName[] = "Ostrel Binary GuiBool";
constexpr char kAbout[] =
    OSTREL_ABOUT_INTRO("Ostrel Binary GuiBool", "05-Oct-06", "GuiBool");
}  // namespace

SEM_MODULE_ENTRY(GuiOnlyDspModule<Bool>, GuiBoolModule, kName, kAbout)
