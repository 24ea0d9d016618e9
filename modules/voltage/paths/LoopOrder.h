// Which way a loop over three buffers runs, chosen once a call: the
// voltage routines and the bench's floor loops, which do the routines'
// loads and stores alone, take the same direction.
#pragma once

#include <cstdint>

namespace volts::simd {

// The shortest call that takes the choice below, by the width of the
// vector in lanes of 32 bits. In shorter calls few loads run far enough
// ahead of the stores to wait, and the choice, a few integer operations,
// would cost more than it saves (made at every length, it cost block 32 1
// to 8%). The 16-lane loops start later: running down, their calls of 128
// to 512 elements took about 40 cycles more each on denormal inputs (1.3 to
// 2.6 times their time running up, with C 16 to 768 bytes ahead of A and B
// in its page, for a reason not found) and up to 19% more on normal data
// with C 256 bytes ahead; from 768 elements on they ran as fast down or
// faster.
constexpr int32_t shortestDown(int32_t lanes) noexcept { return lanes >= 16 ? 768 : 128; }

// Whether the loop should run from the last vector down: when an input's
// buffer lies a little behind the output's in the page (by less than the
// stretch of loads the processor runs ahead of the stores), a store and the
// loads of the vectors after it can overlap in their addresses' low 12 bits
// by part of a vector, and the processor makes those loads wait for the
// store. Running down, the loads ahead lie below the stores, which makes an
// input a little ahead of the output the slow case instead. Only where the
// output lies apart from the inputs it reads (else the order could matter),
// never when one of them lies a little ahead too, and only for calls of
// shortestDown(Isa::kLanes) elements or more. A template on the caller's
// instruction-set type, so that no copy compiled with another path's flags
// (which may use other integer instructions) can stand in for a path's own.
// Inlined, its lambda too: a call of either, made on every call of a
// routine, cost more than its few integer operations (the capped routines,
// the largest, had called the lambda twice a call, with its captures passed
// through memory).
template <class Isa, bool kA, bool kB>
[[gnu::always_inline]] inline bool runsDown(const float* pc, const float* pa, const float* pb,
                                            int32_t frames) noexcept {
  constexpr uintptr_t kPageMask = 4095;
  constexpr uintptr_t kAhead = 1024;  // bytes
  if (frames < shortestDown(Isa::kLanes)) return false;
  const auto c = reinterpret_cast<uintptr_t>(pc);
  const auto bytes = static_cast<uintptr_t>(frames) * sizeof(float);
  bool behind = false, ahead = false, apart = true;
  const auto place = [&](const float* p) __attribute__((always_inline)) {
    const auto x = reinterpret_cast<uintptr_t>(p);
    apart = apart && (c >= x + bytes || x >= c + bytes);
    behind = behind || ((c - x) & kPageMask) - 1 < kAhead - 1;  // c - x in 1 .. kAhead-1
    ahead = ahead || ((x - c) & kPageMask) - 1 < kAhead - 1;
  };
  if constexpr (kA) place(pa);
  if constexpr (kB) place(pb);
  return behind && !ahead && apart;
}

}  // namespace volts::simd
