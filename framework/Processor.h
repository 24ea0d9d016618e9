// The processor's maker, for the choices whose cost differs between makers'
// cores (the floating-point mode switch's form, the voltage modules' routines
// for denormal data).
#pragma once

#include <atomic>
#include <cstdint>

// The processor's answer to intelProcessor, 1 (no) or 2 (yes), from CPUID
// (Processor.cpp): out of line and cold, so that every routine that inlines
// intelProcessor carries only the load of the kept answer, and compiled once,
// with the base instruction set, where no copy built for a wider one can
// stand in for it.
[[gnu::cold]] int32_t askWhetherIntel() noexcept;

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
