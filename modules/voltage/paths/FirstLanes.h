// The partial vector at the end of a call, in 128-bit halves: the first n
// (0 to 4) lanes from memory, the others 0, and to memory. Nothing beyond
// the n lanes is read or written (a buffer may end there), and each takes one
// or two loads or stores of those lanes alone: a copy into a local array
// element by element, loaded as a vector, would make the load wait until the
// copy's stores had left the store buffer. The loads and stores are the
// integer ones, whose pointers may alias any type (the buffers are floats to
// the modules, 32-bit words to the tests). For the SSE2 and AVX2 paths, whose
// files each compile these with their own flags.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace volts::simd {
namespace {

__m128i firstLanes(const void* p, int32_t n) noexcept {
  const auto* bytes = static_cast<const char*>(p);
  const auto pair = [&] { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); };
  switch (n) {
    case 1: return _mm_loadu_si32(p);
    case 2: return pair();
    case 3: return _mm_unpacklo_epi64(pair(), _mm_loadu_si32(bytes + 8));
    case 4: return _mm_loadu_si128(static_cast<const __m128i*>(p));
    default: return _mm_setzero_si128();
  }
}

void storeFirstLanes(void* p, __m128i w, int32_t n) noexcept {
  auto* bytes = static_cast<char*>(p);
  switch (n) {
    case 1: _mm_storeu_si32(p, w); return;
    case 2: _mm_storel_epi64(static_cast<__m128i*>(p), w); return;
    case 3:
      _mm_storel_epi64(static_cast<__m128i*>(p), w);
      _mm_storeu_si32(bytes + 8, _mm_unpackhi_epi64(w, w));
      return;
    case 4: _mm_storeu_si128(static_cast<__m128i*>(p), w); return;
    default: return;
  }
}

}  // namespace
}  // namespace volts::simd
