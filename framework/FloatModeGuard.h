// The modules' own floating-point mode, for the stretch of code that does
// floating-point arithmetic.
//
// A host may call with any MXCSR on its thread: flush-to-zero and
// denormals-are-zero (common on audio threads), another rounding mode, or
// exceptions unmasked. The voltage arithmetic is defined in IEEE single
// precision with round-to-nearest and denormals kept, so it runs in that
// mode, with every exception masked, whatever the caller set; and the caller
// gets its MXCSR back exactly, sticky flags included.
//
// Cost: one stmxcsr and two ldmxcsr a call. The modules' word is a constant,
// so its load waits for nothing; the exit loads the saved word back without
// reading MXCSR again, which also drops the flags the modules' arithmetic
// raised. No x87 instruction is involved: every x86 target does its float
// arithmetic in SSE registers, so the x87 control word matters to nothing
// here.
//
// The mode switches are asm statements with a memory clobber, so no load or
// store moves across them. Arithmetic whose operands are all in registers
// (a by-value argument, a constant) could still be scheduled ahead of the
// switch or after the restore: such operands go through pinned(), which the
// compiler can neither see through nor move ahead of the switch.
#pragma once

#include <cstdint>

// On x86 the guard switches MXCSR. Other targets have no mode to switch:
// WebAssembly's float arithmetic is IEEE single with round-to-nearest and
// gradual underflow by definition, so there the guard does nothing.
#if defined(__x86_64__) || defined(__i386__)
#define SEM_FLOAT_MODE_X86 1
#endif

class FloatModeGuard {
 public:
  // Round to nearest, denormals neither flushed nor read as zero, all six
  // exceptions masked, no flag raised.
  static constexpr uint32_t kOwnMode = 0x1F80u;

  // Inlined into every routine, whatever the compiler's budget for a file
  // holds (a call to an out-of-line switch costs each call its own stack
  // traffic).
  [[gnu::always_inline]] FloatModeGuard() noexcept {
#if SEM_FLOAT_MODE_X86
    __asm__ volatile("stmxcsr %0\n\tldmxcsr %1" : "=m"(saved_) : "m"(kOwnMode) : "memory");
#endif
  }

  [[gnu::always_inline]] ~FloatModeGuard() {
#if SEM_FLOAT_MODE_X86
    __asm__ volatile("ldmxcsr %0" : : "m"(saved_) : "memory");
#endif
  }

  FloatModeGuard(const FloatModeGuard&) = delete;
  FloatModeGuard& operator=(const FloatModeGuard&) = delete;

  // word, made opaque after the switch: arithmetic on the result cannot be
  // scheduled ahead of it, nor folded at compile time. Call it with the
  // guard alive.
  [[gnu::always_inline]] static uint32_t pinned(uint32_t word) noexcept {
#if SEM_FLOAT_MODE_X86
    __asm__ volatile("" : "+r"(word) : : "memory");
#endif
    return word;
  }

 private:
  uint32_t saved_ = 0;  // the caller's word
};
