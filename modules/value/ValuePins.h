// The pin list shared by the Int, Float and Bool modules. Only the datatype of
// A, B and C and the variables behind the pins differ between them.
#pragma once

#include <array>
#include <cstdint>

#include "formula/FormulaPins.h"
#include "framework/PinRow.h"

namespace valuepins {

// The DSP pin index of "C": "Formula" lives on the GUI side only and has no
// DSP pin, so the DSP pins are "GUI 2 DSP", "A", "B", "C".
inline constexpr int32_t kOutputDspPin = 3;

// The five pins for A, B and C of the given datatype. A, B and C leave the
// flags as the host had them.
template <int32_t Datatype>
inline constexpr std::array<PinRow, 5> kRows = {
    formula::kGuiToDspRow,
    formula::kFormulaRow,
    PinRow{"A", pinInput, Datatype, "0"},
    PinRow{"B", pinInput, Datatype, "0"},
    PinRow{"C", pinOutput, Datatype, "0"},
};

}  // namespace valuepins
