// The floor loop written once over a vector type; FloorSse2.cpp and
// FloorAvx2.cpp instantiate it with their own traits and compiler flags. A
// Traits type supplies:
//   using V; static constexpr int kWidth;        lanes of 32 bits
//   static V load(const float*); static V xor_(V, V);
//   static void store(float*, V);
// Loads and stores are unaligned, as a routine cannot assume the host's
// alignment; the remainder below one vector runs element by element.
#pragma once

#include <cstdint>
#include <cstring>

#include "bench/BenchKernels.h"

namespace bench {

template <class T>
void floorBoth(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
               uint32_t& scaledA, uint32_t& scaledB, uint32_t& result) noexcept {
  if (frames < 1) return;
  const auto word = [](const float* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const float* pa = a + offset;
  const float* pb = b + offset;
  float* pc = c + offset;
  int32_t n = 0;
  for (; n + T::kWidth <= frames; n += T::kWidth)
    T::store(pc + n, T::xor_(T::load(pa + n), T::load(pb + n)));
  for (; n < frames; ++n) {
    const uint32_t w = word(pa + n) ^ word(pb + n);
    std::memcpy(pc + n, &w, sizeof w);
  }
  scaledA = word(pa + frames - 1);
  scaledB = word(pb + frames - 1);
  result = word(pc + frames - 1);
}

}  // namespace bench
