// The DSP-side object of the three GUI-only modules. All their pins live on the
// GUI side, so it has no DSP pins: it describes the pin list and sleeps.
#pragma once

#include <array>
#include <cstdint>

#include "formula/FormulaPins.h"
#include "framework/DspModule.h"
#include "framework/PinRow.h"

// ValueType: the datatype of pins 1 to 6 (Int, Float or Bool).
template <int32_t ValueType>
class GuiOnlyDspModule final : public DspModule {
 public:
  using DspModule::DspModule;
  ~GuiOnlyDspModule() override = default;

  // Never called: there are no DSP-side pins to report.
  void onPinUpdate(DspPin&) noexcept override {}

  // host: before any process call. All work happens on the GUI side, so the
  // process routine only asks the host to stop calling it.
  void open() noexcept override {
    setProcess(&DspModule::sleepProcess, 0, 0, 0);
    DspModule::open();
  }

  // host: any time. valuePtr is left as the host had it: no pin has a
  // variable on this side.
  bool describePin(int32_t index, PinDescription* description) noexcept override {
    return describeRow(kRows, nullptr, index, description);
  }

 private:
  // 0 "Formula"; 1..3 "A", "B", "C" as inputs and 4..6 "A", "B", "C" as
  // outputs, every one flagged FlagGui alone.
  static constexpr std::array<PinRow, 7> kRows = {
      formula::kFormulaRow,
      PinRow{"A", pinInput, ValueType, "0", nullptr, FlagGui},
      PinRow{"B", pinInput, ValueType, "0", nullptr, FlagGui},
      PinRow{"C", pinInput, ValueType, "0", nullptr, FlagGui},
      PinRow{"A", pinOutput, ValueType, "0", nullptr, FlagGui},
      PinRow{"B", pinOutput, ValueType, "0", nullptr, FlagGui},
      PinRow{"C", pinOutput, ValueType, "0", nullptr, FlagGui},
  };
};
