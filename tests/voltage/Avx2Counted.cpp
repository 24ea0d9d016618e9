// The AVX2 path's source compiled again, its multiplies and FMAs replaced by
// counting ones (Avx2Counted.h). Built with the AVX2 path's own flags, and
// kept apart from the test code, so that no code of the tests is compiled
// for AVX2. A multiply intrinsic the count does not know stops the build.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "voltage/Avx2Counted.h"

namespace avx2counted {
namespace {

Counts gCounts;

void count(__m256 v) noexcept {
  uint32_t lanes[8];
  std::memcpy(lanes, &v, sizeof lanes);
  for (uint32_t w : lanes) {
    if ((w & 0x7F800000u) != 0u || (w & 0x007FFFFFu) == 0u) continue;
    if (gCounts.denormalLanes++ == 0) gCounts.firstDenormal = w;
  }
}

__m256 mul(__m256 a, __m256 b) noexcept {
  ++gCounts.products;
  count(a);
  count(b);
  const __m256 r = _mm256_mul_ps(a, b);
  count(r);
  return r;
}

__m256 fmadd(__m256 a, __m256 b, __m256 c) noexcept {
  ++gCounts.products;
  count(a);
  count(b);
  count(c);
  const __m256 r = _mm256_fmadd_ps(a, b, c);
  count(r);
  return r;
}

}  // namespace
}  // namespace avx2counted

#define _mm256_mul_ps avx2counted::mul
#define _mm256_fmadd_ps avx2counted::fmadd
#define _mm256_fmsub_ps avx2counted::multiply_not_counted
#define _mm256_fnmadd_ps avx2counted::multiply_not_counted
#define _mm256_fnmsub_ps avx2counted::multiply_not_counted
#define _mm256_dp_ps avx2counted::multiply_not_counted
#define _mm_mul_ps avx2counted::multiply_not_counted
#define _mm_mul_ss avx2counted::multiply_not_counted
#define _mm_fmadd_ps avx2counted::multiply_not_counted
#define _mm_fmadd_ss avx2counted::multiply_not_counted
#define avx2 avx2_counted
#include "modules/voltage/paths/PathAvx2.cpp"
#undef avx2

namespace avx2counted {

const volts::KernelTable* table(volts::VariantId variant) noexcept {
  switch (variant) {
    case volts::VariantId::Plain: return volts::avx2_counted::table<volts::PlainVolts>();
    case volts::VariantId::Capped: return volts::avx2_counted::table<volts::CappedVolts>();
    case volts::VariantId::DenormalStrip:
      return volts::avx2_counted::table<volts::DenormalStripVolts>();
  }
  return nullptr;
}

const volts::StepTable* steps(volts::VariantId variant) noexcept {
  switch (variant) {
    case volts::VariantId::Plain: return volts::avx2_counted::steps<volts::PlainVolts>();
    case volts::VariantId::Capped: return volts::avx2_counted::steps<volts::CappedVolts>();
    case volts::VariantId::DenormalStrip:
      return volts::avx2_counted::steps<volts::DenormalStripVolts>();
  }
  return nullptr;
}

Counts counts() noexcept { return gCounts; }
void resetCounts() noexcept { gCounts = Counts{}; }

void countedProduct(uint32_t a, uint32_t b) noexcept {
  float x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  (void)mul(_mm256_set1_ps(x), _mm256_set1_ps(y));
}

}  // namespace avx2counted
