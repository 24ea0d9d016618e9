/*
 * Keeps the GUI-side formula choice in range and copies it to the DSP-bound pin, once at
 * initialisation and again when the choice changes.
 */
#include "FormulaRelay.h"

#include "Formula.h"

FormulaRelay::FormulaRelay(HostCallback callback, intptr_t hostData) noexcept
    : GuiModule(callback, hostData) {}

FormulaRelay::~FormulaRelay() = default;

void FormulaRelay::clampAndPublish() noexcept {
  int32_t v = pin(kFormulaPin).getInt();
  if (clampFormulaIndex(v)) pin(kFormulaPin).setInt(v);
  pin(kGuiToDspPin).setInt(v);
}

void FormulaRelay::initialise(bool keepValues) noexcept {
  const BusyFlag::Hold hold(busy);
  GuiModule::initialise(keepValues);
  if (!keepValues) {
    pin(kFormulaPin).setInt(0);
    pin(kGuiToDspPin).setInt(0);
  }
  // Runs without a reset too, so a kept value is clamped and published as well.
  clampAndPublish();
}

void FormulaRelay::onPinChanged(GuiPin& changed) noexcept {
  if (busy.isSet()) return;
  const BusyFlag::Hold hold(busy);
  if (changed.index == kFormulaPin) clampAndPublish();
}
