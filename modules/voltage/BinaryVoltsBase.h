// The DSP side shared by the three voltage modules. One template over the
// variant (plain, capped, denormal-stripping) holds the pins, the routine
// selection, the countdown to sleep and the fills; the per-sample loops come
// from the path chosen for this processor (VoltsPaths.h), the arithmetic of
// the held output from VoltsKernels.h.
//
// While an input streams, the selected per-sample routine is itself the
// process routine; while both inputs are held the output is computed once,
// announced as a single change, filled, and the module asks the host to sleep
// after each block's worth of samples.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "formula/Formula.h"
#include "formula/FormulaPins.h"
#include "framework/DspModule.h"
#include "framework/FloatModeGuard.h"
#include "framework/PinRow.h"
#include "modules/voltage/VoltsKernels.h"
#include "modules/voltage/paths/VoltsPaths.h"

namespace volts {

// Stands in for the Cap value in the variants without a Cap pin.
struct NoCap {};

}  // namespace volts

template <class Variant>
class BinaryVoltsBase : public DspModule {
 public:
  // DSP pin indices: "GUI 2 DSP" is 0; the Cap variant has "Cap" at 1 before A.
  static constexpr int32_t kPinA = Variant::kHasCap ? 2 : 1;
  static constexpr int32_t kPinB = kPinA + 1;
  static constexpr int32_t kPinC = kPinA + 2;

  BinaryVoltsBase(HostCallback callback, intptr_t hostData) noexcept
      : DspModule(callback, hostData) {}
  ~BinaryVoltsBase() override = default;

  // host: audio thread, for a status of any DSP pin. A new formula, a new Cap
  // and a status change of A or B all lead to a new selection.
  void onPinUpdate(DspPin&) noexcept override {
    stateA = statusOf(kPinA);
    stateB = statusOf(kPinB);
    selectRoutine(stateA, stateB);
  }

  // host: opcode 0. Until the first status arrives, each process call computes
  // a AND b from both buffers and counts down towards hostSleep.
  void open() noexcept override {
    setProcess(&countdownProcess, 0, 0, 0);
    DspModule::open();
    sleepCountdown = getBlockSize();
    routine = routines(volts::Inputs::Both)[0];
    staticProcess = &countdownProcess;
    setProcess(staticProcess, 0, 0, 0);
    markedFillCount = 3;
  }

  // host: any time, also before open (uses only member addresses).
  bool describePin(int32_t index, PinDescription* d) noexcept override {
    if constexpr (Variant::kHasCap) {
      void* const variables[] = {&formulaIndex, &formulaPinValue, &capValue,
                                 &bufferA,      &bufferB,         &bufferC};
      return describeRow(kRows, variables, index, d);
    } else {
      void* const variables[] = {&formulaIndex, &formulaPinValue, &bufferA, &bufferB, &bufferC};
      return describeRow(kRows, variables, index, d);
    }
  }

  // Picks the routine for the input statuses (only 2, streaming, counts) and
  // the current formula, takes the current sample of each held input, installs
  // the process routine and announces C: streaming (2), or a single change (1)
  // with the held output. A formula index outside 0..15 selects "CLEAR -> c",
  // the word 0, like the fallback of the value modules.
  void selectRoutine(int32_t a, int32_t b) noexcept {
    const int32_t k = formula::isValid(formulaIndex) ? formulaIndex : 14;
    const bool streamsA = a == statusStreaming;
    const bool streamsB = b == statusStreaming;
    // The host calls first (A's sample before B's), then the arithmetic in
    // the modules' own floating-point mode, then the host calls that install
    // and announce: the host's code never runs in a mode it did not set.
    const uint32_t sampleA = streamsA ? 0u : heldSample(kPinA);
    const uint32_t sampleB = streamsB ? 0u : heldSample(kPinB);
    if (!streamsA || !streamsB) {
      const FloatModeGuard mode;
      if (!streamsA) scaledA = volts::toVolts(FloatModeGuard::pinned(sampleA));
      if (!streamsB) scaledB = volts::toVolts(FloatModeGuard::pinned(sampleB));
      if (!streamsA && !streamsB)
        result = Variant::held(applyFormula(k, scaledA, scaledB, 0u), capBits());
    }
    ProcessRoutine process;
    int32_t status;
    if (streamsA || streamsB) {
      const volts::Inputs in = !streamsB  ? volts::Inputs::AStreams
                               : !streamsA ? volts::Inputs::BStreams
                                           : volts::Inputs::Both;
      routine = routines(in)[static_cast<size_t>(k)];
      process = routine;
      status = statusStreaming;
    } else {
      // Only the first three both-static selections of the module's life mark
      // the first element of each call.
      if (markedFillCount > 0) {
        routine = &fillResultMarked;
        --markedFillCount;
      } else {
        routine = &fillResult;
      }
      process = staticProcess;
      status = statusChanged;
    }
    setProcess(process, 0, 0, 0);
    if (DspPin* c = findPin(kPinC)) c->sendStatus(sampleClock(), status);
  }

  // host: audio thread. The process routine while both inputs are held: runs
  // the fill, then asks the host to sleep once a block's worth of samples has
  // gone by. A shortfall below zero is not carried over. Carried in 64 bits
  // and saturated, so no sampleFrames or block size can overflow it.
  static void SEM_CALL countdownProcess(void* object, int32_t bufferOffset, int32_t sampleFrames) {
    auto* self = self_(object);
    self->routine(object, bufferOffset, sampleFrames);
    const int64_t left = static_cast<int64_t>(self->sleepCountdown) - sampleFrames;
    if (left > 0) {
      self->sleepCountdown = left > INT32_MAX ? INT32_MAX : static_cast<int32_t>(left);
      return;
    }
    self->sleepCountdown = self->getBlockSize();
    self->callHost(hostSleep, 0, 0, nullptr, 0.0f);
  }

  // The held output in every element of the range.
  static void SEM_CALL fillResult(void* object, int32_t bufferOffset, int32_t sampleFrames) {
    auto* self = self_(object);
    if (self->bufferC == nullptr) return;
    self->paths->fill(self->bufferC, bufferOffset, sampleFrames, self->result);
  }

  // As fillResult, with the first element of the call marked so that the
  // start of each held stretch differs from the value held.
  static void SEM_CALL fillResultMarked(void* object, int32_t bufferOffset, int32_t sampleFrames) {
    auto* self = self_(object);
    if (self->bufferC == nullptr) return;
    if (sampleFrames < 1) return;
    self->paths->fill(self->bufferC, bufferOffset, sampleFrames, self->result);
    const uint32_t first = Variant::mark(self->result);
    std::memcpy(self->bufferC + bufferOffset, &first, sizeof first);
  }

  // One of the 48 per-sample routines. A buffer the host has not handed over
  // (null) makes the call do nothing rather than crash; the check is once per
  // call, outside the loop.
  template <int K, volts::Inputs In>
  static void SEM_CALL perSample(void* object, int32_t bufferOffset, int32_t sampleFrames) {
    auto* self = self_(object);
    if (self->bufferC == nullptr) return;
    if (volts::kReadsA<K, In> && self->bufferA == nullptr) return;
    if (volts::kReadsB<K, In> && self->bufferB == nullptr) return;
    self->paths->routine[static_cast<int32_t>(In)][K](self->bufferA, self->bufferB,
                                                      self->bufferC, bufferOffset, sampleFrames,
                                                      self->scaledA, self->scaledB, self->result,
                                                      self->capBits());
  }

 private:
  // The pins, "Cap" only in the capped variant. Cap, A, B and C clear the
  // flags.
  static constexpr PinRow kCapRow{"Cap", pinInput, Float, "0", nullptr, 0u};
  static constexpr PinRow kARow{"A", pinInput, Voltage, "0", nullptr, 0u};
  static constexpr PinRow kBRow{"B", pinInput, Voltage, "0", nullptr, 0u};
  static constexpr PinRow kCRow{"C", pinOutput, Voltage, "0", nullptr, 0u};
  static constexpr auto kRows = [] {
    if constexpr (Variant::kHasCap)
      return std::array{formula::kGuiToDspRow, formula::kFormulaRow, kCapRow, kARow, kBRow, kCRow};
    else
      return std::array{formula::kGuiToDspRow, formula::kFormulaRow, kARow, kBRow, kCRow};
  }();

  template <volts::Inputs In>
  struct RoutineMaker {
    template <int K>
    static constexpr ProcessRoutine get() noexcept {
      return &BinaryVoltsBase::perSample<K, In>;
    }
  };

  // The 16 per-sample routines of one input case, by formula index.
  static const std::array<ProcessRoutine, formula::kCount>& routines(volts::Inputs in) noexcept {
    static constexpr std::array<std::array<ProcessRoutine, formula::kCount>, volts::kInputCases>
        table{formula::makeTable<RoutineMaker<volts::Inputs::Both>>(),
              formula::makeTable<RoutineMaker<volts::Inputs::AStreams>>(),
              formula::makeTable<RoutineMaker<volts::Inputs::BStreams>>()};
    return table[static_cast<size_t>(in)];
  }

  static BinaryVoltsBase* self_(void* object) noexcept {
    return static_cast<BinaryVoltsBase*>(fromObject(object));
  }

  // A pin the host did not give the module counts as not streaming.
  int32_t statusOf(int32_t index) noexcept {
    const DspPin* pin = findPin(index);
    return pin != nullptr ? pin->status : statusStatic;
  }

  // The pattern of an input's current sample, read only at selection; 0.0's
  // for a pin the host did not give the module.
  uint32_t heldSample(int32_t index) noexcept {
    DspPin* pin = findPin(index);
    return pin != nullptr ? pin->streamBits() : 0u;
  }

  uint32_t capBits() const noexcept {
    if constexpr (Variant::kHasCap) return std::bit_cast<uint32_t>(capValue);
    else return 0u;
  }

 protected:
  int32_t formulaIndex = 0;     // "GUI 2 DSP": the formula, as the host stores it
  int32_t markedFillCount = 0;  // both-static selections still to mark; 3 after open
  uint32_t formulaPinValue = 0; // "Formula"'s variable; never read on this side
  float* bufferA = nullptr;     // the host's sample buffers for the current block
  float* bufferB = nullptr;
  float* bufferC = nullptr;
  // "Cap" in volts, as the host stores it (capped variant only).
  [[no_unique_address]] std::conditional_t<Variant::kHasCap, float, volts::NoCap> capValue{};
  int32_t stateA = 0;           // statuses of A and B, copied at each pin update
  int32_t stateB = 0;
  ProcessRoutine routine = &fillResult;           // the selected per-sample or fill routine
  ProcessRoutine staticProcess = &countdownProcess; // process routine while both are held
  int32_t sleepCountdown = 0;   // samples left before the next hostSleep
  uint32_t scaledA = 0;         // last operands in volts, single(sample x 10.0), as patterns
  uint32_t scaledB = 0;
  uint32_t result = 0;          // last output sample; the held output when both are held
  // The routines of the path chosen for this processor. The path is chosen
  // when the first module is made, not when the library loads, and is the
  // same ever after; a process call reads this pointer instead of calling to
  // find the table.
  const volts::KernelTable* const paths = &volts::activeTable<Variant>();
};
