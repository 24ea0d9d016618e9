// Which path runs here: asked of the processor once, on first use.
// A path needs the instructions and the operating system's saving of the
// registers they use (XCR0, read with xgetbv once the processor reports
// OSXSAVE).
#include "modules/voltage/paths/VoltsPaths.h"

#include <atomic>

#include "modules/voltage/paths/PathTables.h"

#if VOLTS_X86
#include <cpuid.h>
#endif

namespace volts {

namespace {

#if VOLTS_X86
struct CpuFeatures {
  bool sse2 = false;
  bool avx2 = false;  // AVX2 and FMA, YMM state saved
};

uint64_t enabledStates() noexcept {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

CpuFeatures detect() noexcept {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  f.sse2 = (edx & (1u << 26)) != 0;
  const bool fma = (ecx & (1u << 12)) != 0;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  if (!osxsave || !avx) return f;
  constexpr uint64_t kYmm = 0x6;  // SSE and AVX state
  if ((enabledStates() & kYmm) != kYmm) return f;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return f;
  f.avx2 = fma && (ebx & (1u << 5)) != 0;
  return f;
}
#endif

// The path in use, plus one; 0 until first asked. Nothing is computed when
// the library loads: the first voltage module made (or a test) asks. Two
// threads that ask at once both compute the same answer from the processor and
// both store it, so no lock is needed; a relaxed atomic keeps the store and
// the load whole. Constant-initialised: no code runs to construct it.
constinit std::atomic<int32_t> gActivePlusOne{0};

Path chooseActivePath() noexcept {
  for (int32_t p = kPathCount - 1; p > 0; --p) {
    const Path path = static_cast<Path>(p);
    if (pathRuns(path)) return path;
  }
  return Path::Scalar;
}

}  // namespace

const char* pathName(Path path) noexcept {
  switch (path) {
    case Path::Scalar: return "scalar";
    case Path::Sse2: return "sse2";
    case Path::Avx2: return "avx2";
  }
  return "unknown";
}

template <class Variant>
const KernelTable* compiledTable(Path path) noexcept {
  switch (path) {
    case Path::Scalar: return scalar::table<Variant>();
#if VOLTS_X86
    case Path::Sse2: return sse2::table<Variant>();
    case Path::Avx2: return avx2::table<Variant>();
#endif
    default: return nullptr;
  }
}

bool pathRuns(Path path) noexcept {
  switch (path) {
    case Path::Scalar: return true;
#if VOLTS_X86
    case Path::Sse2: return detect().sse2;
    case Path::Avx2: return detect().avx2;
#endif
    default: return false;
  }
}

Path activePath() noexcept {
  int32_t chosen = gActivePlusOne.load(std::memory_order_relaxed);
  if (chosen == 0) {
    chosen = static_cast<int32_t>(chooseActivePath()) + 1;
    gActivePlusOne.store(chosen, std::memory_order_relaxed);
  }
  return static_cast<Path>(chosen - 1);
}

// Every variant of a compiled path has a table, and the active path is one
// that is compiled.
template <class Variant>
const KernelTable& activeTable() noexcept {
  return *compiledTable<Variant>(activePath());
}

template const KernelTable* compiledTable<PlainVolts>(Path) noexcept;
template const KernelTable* compiledTable<CappedVolts>(Path) noexcept;
template const KernelTable* compiledTable<DenormalStripVolts>(Path) noexcept;
template const KernelTable& activeTable<PlainVolts>() noexcept;
template const KernelTable& activeTable<CappedVolts>() noexcept;
template const KernelTable& activeTable<DenormalStripVolts>() noexcept;

}  // namespace volts
