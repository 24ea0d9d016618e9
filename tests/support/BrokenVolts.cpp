// A deliberately faulty voltage module, for showing that `semhost validate`
// catches what it claims to catch. It is the plain voltage module with one
// fault wrapped around whatever process routine the module installs;
// BROKEN_FAULT picks the fault:
//   1  writes one sample just past the end of each block
//   2  allocates (and frees) in the process routine
//   3  crashes in the process routine
//   4  the process routine switches the thread to flush-to-zero and
//      denormals-are-zero and leaves it so
//   5  the event entry computes in a mode of its own and puts back the
//      caller's control bits, but not the sticky flags its arithmetic raised
//   6  the held output is computed in the caller's mode (the caller's MXCSR
//      saved and put back around it, its own mode never set)
//   7  open resets the x87 unit, and with it the caller's x87 control word
//   8  the process routine runs in the module's own mode from start to end,
//      its call to the host (hostSleep) included
//   9  fault 4, in the library's second instance and every later one alone
//      (a render's second channel)
// It names itself "Ostrel Binary Volts", so the validator models it as the
// real one and every difference is the fault.
#include <cstdint>
#include <new>

#include "formula/FormulaRelay.h"
#include "framework/ModuleEntry.h"
#include "modules/voltage/BinaryVoltsBase.h"

#ifndef BROKEN_FAULT
#error "BROKEN_FAULT must be 1 to 9"
#endif

namespace {

// Kept out of the optimiser's reach, so the allocation really happens.
[[maybe_unused]] char* volatile allocationSink = nullptr;

class BrokenVoltsModule final : public BinaryVoltsBase<volts::PlainVolts> {
 public:
  using BinaryVoltsBase::BinaryVoltsBase;
  ~BrokenVoltsModule() override = default;

  void onPinUpdate(DspPin& pin) noexcept override {
    BinaryVoltsBase::onPinUpdate(pin);
#if BROKEN_FAULT == 6
    if (stateA != statusStreaming && stateB != statusStreaming) {
      const uint32_t caller = readMxcsr();
      const int32_t k = formula::isValid(formulaIndex) ? formulaIndex : 14;
      result = volts::toSamples(applyFormula(k, scaledA, scaledB, 0u));
      writeMxcsr(caller);
    }
#endif
    wrap();
#if BROKEN_FAULT == 5
    const uint32_t caller = readMxcsr();
    writeMxcsr(FloatModeGuard::kOwnMode);
    volatile float level = 1.0f;
    level = level / 3.0f;  // inexact: raises a flag
    constexpr uint32_t kFlags = 0x003Fu;  // MXCSR's sticky exception flags
    writeMxcsr((caller & ~kFlags) | (readMxcsr() & kFlags));
#endif
  }
  void open() noexcept override {
    BinaryVoltsBase::open();
    wrap();
#if BROKEN_FAULT == 7
    __asm__ volatile("fninit");
#endif
  }

 private:
  // Puts faultyProcess in front of the routine the module just installed.
  void wrap() noexcept {
    const ProcessRoutine installed = currentProcess().entry;
    if (installed != &faultyProcess) inner = installed;
    setProcess(&faultyProcess, 0, 0, 0);
  }

  static uint32_t readMxcsr() noexcept {
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word) : : "memory");
    return word;
  }
  static void writeMxcsr(uint32_t word) noexcept {
    __asm__ volatile("ldmxcsr %0" : : "m"(word) : "memory");
  }

  static void SEM_CALL faultyProcess(void* object, int32_t bufferOffset, int32_t sampleFrames) {
    auto* self = static_cast<BrokenVoltsModule*>(fromObject(object));
#if BROKEN_FAULT == 8
    const uint32_t caller = readMxcsr();
    writeMxcsr(FloatModeGuard::kOwnMode);
    self->inner(object, bufferOffset, sampleFrames);
    writeMxcsr(caller);
#else
    self->inner(object, bufferOffset, sampleFrames);
#endif
#if BROKEN_FAULT == 1
    if (sampleFrames > 0 && self->bufferC != nullptr)
      self->bufferC[bufferOffset + sampleFrames] = -1.5f;
#elif BROKEN_FAULT == 2
    allocationSink = new (std::nothrow) char[16];
    delete[] allocationSink;
#elif BROKEN_FAULT == 3
    if (sampleFrames > 0) __builtin_trap();
#elif BROKEN_FAULT == 4
    writeMxcsr(readMxcsr() | 0x8040u);  // flush-to-zero, denormals-are-zero
#elif BROKEN_FAULT == 9
    if (self->ordinal > 1) writeMxcsr(readMxcsr() | 0x8040u);
#endif
  }

  ProcessRoutine inner = &DspModule::idleProcess;
  // The instances of the library made so far, this one included.
  static inline int created = 0;
  [[maybe_unused]] const int ordinal = ++created;
};

constexpr char kName[] = "Ostrel Binary Volts";
constexpr char kAbout[] = "Ostrel Binary Volts, deliberately broken for the validator's tests";

}  // namespace

SEM_MODULE_ENTRY(BrokenVoltsModule, FormulaRelay, kName, kAbout)
