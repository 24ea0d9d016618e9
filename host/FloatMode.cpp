#include "FloatMode.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define SEM_HOST_X86 1
#endif

namespace semhost {

// Whatever a host's audio or user-interface thread may run with. Flags are
// set in some, so that a module that "restores" a fixed mode instead of the
// caller's is caught as well as one that leaks flags of its own.
const FloatMode kFloatModes[] = {
    {"default", kMxcsrMasks, kX87Default},
    {"ftz+daz", kMxcsrMasks | kMxcsrFtz | kMxcsrDaz, kX87Hostile},
    {"ftz+daz+toward-zero", kMxcsrMasks | kMxcsrFtz | kMxcsrDaz | kMxcsrRoundToZero, kX87Hostile},
    {"round-down", kMxcsrMasks | kMxcsrRoundDown, kX87Hostile},
    {"round-up", kMxcsrMasks | kMxcsrRoundUp, kX87Hostile},
    {"toward-zero", kMxcsrMasks | kMxcsrRoundToZero, kX87Hostile},
    {"unmasked", 0u, kX87Hostile},
    {"sticky-flags", kMxcsrMasks | kMxcsrFlags, kX87Hostile},
};
const size_t kFloatModeCount = sizeof kFloatModes / sizeof kFloatModes[0];

const FloatMode& defaultFloatMode() { return kFloatModes[0]; }

const FloatMode* findFloatMode(const char* name) {
  for (const FloatMode& m : kFloatModes)
    if (std::strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

#if SEM_HOST_X86
uint32_t readMxcsr() { return __builtin_ia32_stmxcsr(); }
void writeMxcsr(uint32_t value) { __builtin_ia32_ldmxcsr(value); }
uint16_t readX87ControlWord() {
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void writeX87ControlWord(uint16_t value) {
  // Clears pending x87 exceptions first, so that unmasking cannot raise one
  // that code before the call left behind.
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(value));
}
#else
uint32_t readMxcsr() { return 0; }
void writeMxcsr(uint32_t) {}
uint16_t readX87ControlWord() { return 0; }
void writeX87ControlWord(uint16_t) {}
#endif

FloatModeCall::FloatModeCall(const FloatMode& mode)
    : mode_(mode), savedMxcsr_(readMxcsr()), savedX87_(readX87ControlWord()) {
  writeX87ControlWord(mode.x87);
  writeMxcsr(mode.mxcsr);
}

FloatModeCall::~FloatModeCall() {
  writeMxcsr(savedMxcsr_);
  writeX87ControlWord(savedX87_);
}

bool threadIsIn(const FloatMode& mode) {
#if SEM_HOST_X86
  return readMxcsr() == mode.mxcsr && readX87ControlWord() == mode.x87;
#else
  (void)mode;
  return true;
#endif
}

bool FloatModeCall::intact() const { return threadIsIn(mode_); }

bool threadKeeps(const FloatMode& mode) {
  const FloatModeCall call(mode);
  return call.intact();
}

bool threadRaisesDenormalFlag() {
#if SEM_HOST_X86
  const FloatModeCall call(defaultFloatMode());
  writeMxcsr(readMxcsr() & ~kMxcsrFlags);
  // An SSE multiply, whatever the compiler would use for a float.
  __m128 x = _mm_castsi128_ps(_mm_cvtsi32_si128(0x00000A00));
  __asm__ volatile("" : "+x"(x));
  x = _mm_mul_ss(x, _mm_set_ss(10.0f));
  __asm__ volatile("" : "+x"(x));
  return (readMxcsr() & kMxcsrDenormal) != 0u;
#else
  return false;
#endif
}

std::vector<const FloatMode*> modesKept(bool withDefault, std::string* notKept) {
  std::vector<const FloatMode*> kept;
  notKept->clear();
  for (size_t i = withDefault ? 0 : 1; i < kFloatModeCount; ++i) {
    if (threadKeeps(kFloatModes[i])) {
      kept.push_back(&kFloatModes[i]);
    } else {
      if (!notKept->empty()) *notKept += ", ";
      *notKept += kFloatModes[i].name;
    }
  }
  return kept;
}

}  // namespace semhost
