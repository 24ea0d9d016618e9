// The model's own floating-point mode, as the modules have theirs: round to
// nearest, gradual underflow, every exception masked, whatever the caller's
// thread has (a host under test may have set flush-to-zero, another rounding
// or unmasked exceptions). The caller's MXCSR and x87 environment come back
// exactly, flags included. Written apart from the modules' own switch.
#pragma once

#include <cstdint>

namespace semref {

class ModelMode {
 public:
#if defined(__x86_64__) || defined(__i386__)
  ModelMode() {
    mxcsr_ = __builtin_ia32_stmxcsr();
    // fnstenv keeps the whole x87 environment and masks its exceptions.
    __asm__ volatile("fnstenv %0" : "=m"(x87_));
    const uint16_t nearest = 0x037F;  // 64-bit precision, nearest, all masked
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(nearest));
    __builtin_ia32_ldmxcsr(0x1F80u);  // nearest, all masked, no FTZ/DAZ, no flags
  }
  ~ModelMode() {
    __builtin_ia32_ldmxcsr(mxcsr_);
    __asm__ volatile("fldenv %0" : : "m"(x87_));
  }
#else
  ModelMode() = default;
#endif
  ModelMode(const ModelMode&) = delete;
  ModelMode& operator=(const ModelMode&) = delete;

 private:
#if defined(__x86_64__) || defined(__i386__)
  uint32_t mxcsr_ = 0;
  unsigned char x87_[28] = {};  // the 32-bit protected-mode environment
#endif
};

}  // namespace semref
