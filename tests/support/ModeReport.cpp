// A test fixture: an Int value module whose C is the MXCSR it was called
// with, its control bits alone (rounding, flush-to-zero, denormals-are-zero,
// exception masks; the sticky flags cleared), whatever the formula, A and B.
// A host's tests read from it the floating-point mode a module call is made
// in. It only reads the register: the caller's mode is left as it was.
#include <cstdint>

#include "formula/FormulaRelay.h"
#include "framework/DspModule.h"
#include "framework/ModuleEntry.h"
#include "modules/value/ValuePins.h"

namespace {

class ModeReportModule : public DspModule {
 public:
  using DspModule::DspModule;
  ~ModeReportModule() override = default;

  void onPinUpdate(DspPin&) noexcept override {
    uint32_t mxcsr = 0;
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
#endif
    valueC = static_cast<int32_t>(mxcsr & ~0x3Fu);
    if (DspPin* c = findPin(valuepins::kOutputDspPin)) c->sendStatus(sampleClock(), statusChanged);
  }

  void open() noexcept override {
    setProcess(&DspModule::sleepProcess, 0, 0, 0);
    DspModule::open();
  }

  bool describePin(int32_t index, PinDescription* d) noexcept override {
    void* const variables[] = {&formulaIndex, &formulaPinValue, &valueA, &valueB, &valueC};
    return describeRow(valuepins::kRows<Int>, variables, index, d);
  }

 private:
  int32_t formulaIndex = 0, formulaPinValue = 0, valueA = 0, valueB = 0, valueC = 0;
};

constexpr char kName[] = "Mode Report";
constexpr char kAbout[] = "Mode Report: C is the caller's MXCSR, a fixture for semhost's tests";

}  // namespace

SEM_MODULE_ENTRY(ModeReportModule, FormulaRelay, kName, kAbout)
