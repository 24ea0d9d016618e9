// The floor loop on 128-bit SSE2 vectors.
#include <emmintrin.h>

#include "bench/FloorLoops.h"

namespace bench::floor_sse2 {
namespace {

// Gives floorBoth four lanes a step; 7 frames take one vector, then three single elements.
struct Sse2 {
  using V = __m128i;
  static constexpr int kWidth = 4;
  static V load(const float* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static V xor_(V x, V y) noexcept { return _mm_xor_si128(x, y); }
  static void store(float* p, V v) noexcept { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
};

}  // namespace

// The unnamed last word, the cap, goes unused but keeps the signature floorFor returns.
void both(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
          uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t) noexcept {
  floorBoth<Sse2>(a, b, c, offset, frames, scaledA, scaledB, result);
}

}  // namespace bench::floor_sse2

namespace bench {

// Chooses by path alone without asking the processor, so the AVX2 address comes back even where
// that code cannot run.
volts::Kernel floorFor(volts::Path path) noexcept {
  return path == volts::Path::Avx2 ? &floor_avx2::both : &floor_sse2::both;
}

}  // namespace bench
