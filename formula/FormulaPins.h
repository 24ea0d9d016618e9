// The two pins of the formula choice, described once for every module that
// has them: "Formula", the list the user picks from (a GUI-side pin), and
// "GUI 2 DSP", through which the GUI side hands the clamped index to a DSP
// side that computes.
#pragma once

#include <cstdint>

#include "formula/Formula.h"
#include "framework/PinRow.h"

namespace formula {

// FlagGui and FlagGuiToDsp, with 0x100 and 0x20000, which are passed on to
// the host and never tested here.
inline constexpr uint32_t kGuiToDspFlags = FlagGui | FlagGuiToDsp | 0x100u | 0x20000u;
static_assert(kGuiToDspFlags == 0x28500u, "GUI 2 DSP flags");

inline constexpr PinRow kGuiToDspRow{"GUI 2 DSP", pinInput, Int, nullptr, nullptr, kGuiToDspFlags};
inline constexpr PinRow kFormulaRow{"Formula", pinInput, List, "0", kListText, FlagGui};

}  // namespace formula
