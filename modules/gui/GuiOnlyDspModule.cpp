/*
 * Fills in the description of one of seven GUI-side pins from a constant table; the caller
 * supplies the datatype of the A, B and C pins.
 */
#include "GuiOnlyDspModule.h"

#include "formula/Formula.h"

namespace {

struct PinRow {
  const char* name;
  int32_t direction;
  bool isFormula;
};

// A row's position is its pin index, so the order must match kFormulaPin to kOutC in
// GuiOnlyModule.
constexpr PinRow kPins[] = {
    {"Formula", pinInput, true},
    {"A", pinInput, false},  {"B", pinInput, false},  {"C", pinInput, false},
    {"A", pinOutput, false}, {"B", pinOutput, false}, {"C", pinOutput, false},
};
constexpr int32_t kPinCount = static_cast<int32_t>(sizeof kPins / sizeof kPins[0]);

}  // namespace

bool describeGuiOnlyPin(int32_t index, int32_t valueType, PinDescription* description) noexcept {
  // An index such as -1 or 7 leaves the description untouched.
  if (index < 0 || index >= kPinCount) return false;
  const PinRow& row = kPins[index];
  description->name = row.name;
  description->direction = row.direction;
  description->datatype = row.isFormula ? List : valueType;
  description->defaultText = "0";
  if (row.isFormula) description->listText = formula::kListText;
  description->flags = FlagGui;
  return true;
}
