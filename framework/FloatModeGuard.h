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
// Cost: one stmxcsr on entry and two ldmxcsr, whatever the caller's mode.
// Reading MXCSR waits for the floating-point work before it; so the caller's
// word is read once, and the saved word is loaded back on exit without
// reading MXCSR again (which also drops the flags the modules' arithmetic
// raised). The modules' word comes in one of two forms, by the processor's
// maker (bench/AssistProbe.cpp times both: switch/ and switch-clearing/):
// - On Intel cores it carries the caller's sticky flags. A flag changes no
//   result, and there a load of MXCSR that clears or restores one of the
//   rarer flags (invalid, denormal, divide-by-zero, overflow, underflow)
//   costs over a hundred cycles (measured on a server core with AVX-512
//   FP16): a caller that has ever raised one, as a host's audio thread
//   usually has, paid that on every call. Carried in, the flags are the same
//   on both sides of the switch, and the exit clears only what the modules'
//   arithmetic raised that the caller had not, the inexact flag at most on
//   normal data.
// - On other cores it is the modules' word alone, a constant: its load then
//   waits for nothing, where the carried word waits for the caller's to be
//   read (measured on an AMD Zen 5 core: a 256-sample multiply inside the
//   switch 1.04 to 1.09 times as long as without it in this form, 1.30 to
//   1.34 carrying the flags, whatever the caller's word). No x87 instruction is
// involved: every target does its float arithmetic in SSE registers, so the
// x87 control word matters to nothing here.
//
// WebAssembly (the playground's build) has no mode to switch: its float
// arithmetic is IEEE single precision with round-to-nearest and gradual
// underflow by definition, and there the guard does nothing
// (web/tests/runner-vs-native.mjs holds the results to that).
//
// The mode switches are asm statements with a memory clobber, so no load or
// store moves across them. Arithmetic whose operands are all in registers
// (a by-value argument, a constant) could still be scheduled ahead of the
// switch or after the restore: such operands go through pinned(), which the
// compiler can neither see through nor move ahead of the switch.
#pragma once

#include <cstdint>

#include "framework/Processor.h"

#if defined(__x86_64__) || defined(__i386__)
#define SEM_FLOAT_MODE_X86 1
#endif

class FloatModeGuard {
 public:
  // Round to nearest, denormals neither flushed nor read as zero, all six
  // exceptions masked; the caller's flags are added to it where the guard
  // carries them.
  static constexpr uint32_t kOwnMode = 0x1F80u;
  // The six sticky flags (invalid, denormal, divide-by-zero, overflow,
  // underflow, inexact).
  static constexpr uint32_t kFlags = 0x003Fu;
  // Of them, the one an operation raises when it reads a denormal operand,
  // and the one it raises when its result is below 2^-126 and rounded (a
  // denormal or a zero made from nonzero operands).
  static constexpr uint32_t kDenormalFlag = 0x0002u;
  static constexpr uint32_t kUnderflowFlag = 0x0010u;

  // Whether the switch carries the caller's flags on this processor (see
  // above).
  static bool carriesFlags() noexcept { return intelProcessor(); }

  // Inlined into every routine, whatever the compiler's budget for a file
  // holds (a call to an out-of-line switch costs each call its own stack
  // traffic).
  [[gnu::always_inline]] FloatModeGuard() noexcept : FloatModeGuard(carriesFlags()) {}

  // The switch in the form given: carrying the caller's flags or not. Two
  // branches, so that the constant word's load depends on nothing.
  [[gnu::always_inline]] explicit FloatModeGuard(bool carry) noexcept {
#if SEM_FLOAT_MODE_X86
    if (carry) {
      __asm__ volatile("stmxcsr %0" : "=m"(saved_) : : "memory");
      carried_ = saved_ & kFlags;
      const uint32_t own = kOwnMode | carried_;
      __asm__ volatile("ldmxcsr %0" : : "m"(own) : "memory");
    } else {
      __asm__ volatile("stmxcsr %0\n\tldmxcsr %1" : "=m"(saved_) : "m"(kOwnMode) : "memory");
    }
#else
    (void)carry;
#endif
  }

  [[gnu::always_inline]] ~FloatModeGuard() {
#if SEM_FLOAT_MODE_X86
    __asm__ volatile("ldmxcsr %0" : : "m"(saved_) : "memory");
#endif
  }

  // Whether an operation since the switch read a denormal operand or made a
  // rounded result below 2^-126 (on some processors each costs a microcode
  // assist): the denormal or underflow flag of the modules' word, raised
  // inside. A flag carried in from the caller's word tells nothing, and a
  // denormal result that is exact raises neither. Reading MXCSR
  // waits for the floating-point work before it; the memory clobber keeps
  // the stores of that work ahead of the read.
  bool sawDenormal() const noexcept {
#if SEM_FLOAT_MODE_X86
    uint32_t now;
    __asm__ volatile("stmxcsr %0" : "=m"(now) : : "memory");
    return (now & ~carried_ & (kDenormalFlag | kUnderflowFlag)) != 0u;
#else
    return false;
#endif
  }

  FloatModeGuard(const FloatModeGuard&) = delete;
  FloatModeGuard& operator=(const FloatModeGuard&) = delete;

  // word, made opaque after the switch: arithmetic on the result cannot be
  // scheduled ahead of it, nor folded at compile time. Call it with the
  // guard alive.
  static uint32_t pinned(uint32_t word) noexcept {
#if SEM_FLOAT_MODE_X86
    __asm__ volatile("" : "+r"(word) : : "memory");
#endif
    return word;
  }

 private:
  // The caller's word, and its flags where they are carried into the
  // modules' word.
  uint32_t saved_ = 0;
  uint32_t carried_ = 0;
};
