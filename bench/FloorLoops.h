// The floor loops written once over a vector type; FloorSse2.cpp,
// FloorAvx2.cpp and FloorAvx512.cpp instantiate them with their own traits
// (and their own compiler flags), each set plain and inside the modules'
// floating-point mode switch. A Traits type supplies:
//   using V; static constexpr int kWidth;        lanes of 32 bits
//   static V load(const float*), splat(uint32_t), xor_(V, V);
//   static void store(float*, V);
// Loads and stores are unaligned, as a routine cannot assume the host's
// alignment; the remainder below one vector runs element by element. The
// loops that read run the way the routines' loops run on the same buffers
// (runsDown): where the placement takes a routine down, a floor running up
// would pay for its loads waiting on its stores, which the routine does not.
#pragma once

#include <cstdint>
#include <cstring>

#include "bench/BenchKernels.h"
#include "framework/FloatModeGuard.h"
#include "modules/voltage/paths/LoopOrder.h"

namespace bench {

template <class T>
struct FloorLoops {
  static uint32_t word(const float* p) noexcept {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static void put(float* p, uint32_t w) noexcept { std::memcpy(p, &w, sizeof w); }

  // runsDown's instantiation: this instruction set's, with its lanes.
  struct Order {
    static constexpr int32_t kLanes = T::kWidth;
  };

  // The whole vectors, up or down as a routine reading the same inputs
  // would run; returns where the remainder starts.
  template <bool kA, bool kB, class F>
  static int32_t wholeVectors(const float* pc, const float* pa, const float* pb, int32_t frames,
                              F vector) noexcept {
    int32_t n = 0;
    if (volts::simd::runsDown<Order, kA, kB>(pc, pa, pb, frames)) {
      n = frames - frames % T::kWidth;
      for (int32_t m = n - T::kWidth; m >= 0; m -= T::kWidth) vector(m);
    } else {
      for (; n + T::kWidth <= frames; n += T::kWidth) vector(n);
    }
    return n;
  }

  static bool both(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
                   uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t) noexcept {
    if (frames < 1) return false;
    const float* pa = a + offset;
    const float* pb = b + offset;
    float* pc = c + offset;
    const auto vector = [&](int32_t m) {
      T::store(pc + m, T::xor_(T::load(pa + m), T::load(pb + m)));
    };
    int32_t n = wholeVectors<true, true>(pc, pa, pb, frames, vector);
    for (; n < frames; ++n) put(pc + n, word(pa + n) ^ word(pb + n));
    scaledA = word(pa + frames - 1);
    scaledB = word(pb + frames - 1);
    result = word(pc + frames - 1);
    return false;
  }

  static bool aOnly(const float* a, const float*, float* c, int32_t offset, int32_t frames,
                    uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t) noexcept {
    if (frames < 1) return false;
    const float* pa = a + offset;
    float* pc = c + offset;
    const uint32_t held = scaledB;
    const typename T::V h = T::splat(held);
    const auto vector = [&](int32_t m) { T::store(pc + m, T::xor_(T::load(pa + m), h)); };
    int32_t n = wholeVectors<true, false>(pc, pa, nullptr, frames, vector);
    for (; n < frames; ++n) put(pc + n, word(pa + n) ^ held);
    scaledA = word(pa + frames - 1);
    result = word(pc + frames - 1);
    return false;
  }

  static bool bOnly(const float*, const float* b, float* c, int32_t offset, int32_t frames,
                    uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t) noexcept {
    if (frames < 1) return false;
    const float* pb = b + offset;
    float* pc = c + offset;
    const uint32_t held = scaledA;
    const typename T::V h = T::splat(held);
    const auto vector = [&](int32_t m) { T::store(pc + m, T::xor_(h, T::load(pb + m))); };
    int32_t n = wholeVectors<false, true>(pc, nullptr, pb, frames, vector);
    for (; n < frames; ++n) put(pc + n, held ^ word(pb + n));
    scaledB = word(pb + frames - 1);
    result = word(pc + frames - 1);
    return false;
  }

  static bool store(const float*, const float*, float* c, int32_t offset, int32_t frames,
                    uint32_t&, uint32_t&, uint32_t& result, uint32_t) noexcept {
    if (frames < 1) return false;
    float* pc = c + offset;
    const uint32_t w = result;
    const typename T::V v = T::splat(w);
    int32_t n = 0;
    for (; n + T::kWidth <= frames; n += T::kWidth) T::store(pc + n, v);
    for (; n < frames; ++n) put(pc + n, w);
    return false;
  }

  // Loop inside the modules' floating-point mode, switched to and back as
  // a routine does; the integer loop computes nothing in it. Without the
  // read of the flags at the end, which only the plain variant's routines
  // make, and only where they answer (volts::answersDenormals): the least a
  // call costs.
  template <volts::Kernel kLoop>
  static bool inMode(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
                     uint32_t& scaledA, uint32_t& scaledB, uint32_t& result,
                     uint32_t capBits) noexcept {
    if (frames < 1) return false;
    const FloatModeGuard mode;
    return kLoop(a, b, c, offset, frames, scaledA, scaledB, result, capBits);
  }

  static const FloorSets& sets() noexcept {
    static const FloorSets s{{&both, &aOnly, &bOnly, &store},
                             {&inMode<&both>, &inMode<&aOnly>, &inMode<&bOnly>, &inMode<&store>}};
    return s;
  }
};

}  // namespace bench
