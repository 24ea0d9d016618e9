// The floor loop on 256-bit AVX2 vectors.
#include <immintrin.h>

#include "bench/FloorLoops.h"

namespace bench::floor_avx2 {
namespace {

// Feeds floorBoth eight 32-bit lanes a step, handled as integers so that denormal and NaN patterns
// pass bit for bit; 20 frames take two vectors, then four single elements.
struct Avx2 {
  using V = __m256i;
  static constexpr int kWidth = 8;
  static V load(const float* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
  }
  static V xor_(V x, V y) noexcept { return _mm256_xor_si256(x, y); }
  static void store(float* p, V v) noexcept { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }
};

}  // namespace

// With frames below 1, c and the three result words stay untouched.
void both(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
          uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t) noexcept {
  floorBoth<Avx2>(a, b, c, offset, frames, scaledA, scaledB, result);
}

}  // namespace bench::floor_avx2
