// The processor's maker, for the choices whose cost differs between makers'
// cores (the floating-point mode switch's form, the voltage modules' routines
// for denormal data).
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define SEM_PROCESSOR_X86 1
#endif

// The processor's answer to intelProcessor, 1 (no) or 2 (yes), from CPUID.
// Out of line and cold: every routine that inlines intelProcessor carries
// only the load of the kept answer, not this code.
[[gnu::noinline, gnu::cold]] inline int32_t askWhetherIntel() noexcept {
  bool intel = false;
#if SEM_PROCESSOR_X86
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // "GenuineIntel", as EBX, EDX, ECX.
  intel = __get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0 && ebx == 0x756E6547u &&
          edx == 0x49656E69u && ecx == 0x6C65746Eu;
#endif
  return intel ? 2 : 1;
}

// Whether this is an Intel processor ("GenuineIntel", CPUID leaf 0). Asked
// of the processor on the first call and kept, one answer per library: no
// lock (any thread that finds no answer yet asks and stores the same one),
// and the modules ask it when they are made, so that no audio call pays the
// first CPUID (which a virtual machine may trap).
inline bool intelProcessor() noexcept {
  // 0 until asked, then 1 (no) or 2 (yes).
  static constinit std::atomic<int32_t> answer{0};
  int32_t known = answer.load(std::memory_order_relaxed);
  if (known == 0) [[unlikely]] {
    known = askWhetherIntel();
    answer.store(known, std::memory_order_relaxed);
  }
  return known == 2;
}
