// The SSE2 path: four lanes, what every processor these modules run on has.
// Its multiplies are the hardware's own, which some processors slow down by
// an assist on a denormal operand or product: without FMA, an exact
// replacement takes many more operations on every vector, denormal or not,
// and the processors that have FMA run the AVX2 path.
#include "modules/voltage/paths/PathTables.h"

#include <emmintrin.h>

#include "modules/voltage/paths/FirstLanes.h"
#include "modules/voltage/paths/VoltsSimd.h"

namespace volts::sse2 {
namespace {

__m128 asFloats(__m128i x) noexcept { return _mm_castsi128_ps(x); }
__m128i asWords(__m128 x) noexcept { return _mm_castps_si128(x); }

struct Isa {
  static constexpr int32_t kLanes = 4;

  struct Word {
    __m128i v;
    friend Word operator&(Word x, Word y) noexcept { return {_mm_and_si128(x.v, y.v)}; }
    friend Word operator|(Word x, Word y) noexcept { return {_mm_or_si128(x.v, y.v)}; }
    friend Word operator^(Word x, Word y) noexcept { return {_mm_xor_si128(x.v, y.v)}; }
    friend Word operator~(Word x) noexcept {
      return {_mm_xor_si128(x.v, _mm_set1_epi32(-1))};
    }
  };
  static Word andNot(Word x, Word y) noexcept { return {_mm_andnot_si128(x.v, y.v)}; }

  static Word load(const void* p) noexcept {
    return {_mm_loadu_si128(static_cast<const __m128i*>(p))};
  }
  static Word loadPartial(const void* p, int32_t n) noexcept { return {simd::firstLanes(p, n)}; }
  static void store(void* p, Word w) noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), w.v); }
  static void storePartial(void* p, Word w, int32_t n) noexcept { simd::storeFirstLanes(p, w.v, n); }
  static Word splat(uint32_t w) noexcept { return {_mm_set1_epi32(static_cast<int32_t>(w))}; }

  static Word greater(Word x, Word y) noexcept { return {_mm_cmpgt_epi32(x.v, y.v)}; }
  static Word above(Word x, Word y) noexcept {
    return {asWords(_mm_cmpgt_ps(asFloats(x.v), asFloats(y.v)))};
  }
  static Word atLeast(Word x, Word y) noexcept {
    return {asWords(_mm_max_ps(asFloats(x.v), asFloats(y.v)))};
  }
  static Word select(Word m, Word x, Word y) noexcept { return (m & x) | andNot(m, y); }
  static Word plus(Word x, Word y) noexcept {
    return {asWords(_mm_add_ps(asFloats(x.v), asFloats(y.v)))};
  }
  static Word minus(Word x, Word y) noexcept {
    return {asWords(_mm_sub_ps(asFloats(x.v), asFloats(y.v)))};
  }

  static Word scale(Word x) noexcept {
    return {asWords(_mm_mul_ps(asFloats(x.v), _mm_set1_ps(kTen)))};
  }
  static Word tenth(Word r) noexcept {
    return {asWords(_mm_mul_ps(asFloats(r.v), _mm_set1_ps(kTenth)))};
  }
  static Word tenthOfNormal(Word r) noexcept { return tenth(r); }
};

template <class Variant>
constexpr const KernelTable& kTable = simd::kPathTable<Isa, Variant>;
template <class Variant>
constexpr const StepTable& kSteps = simd::kPathSteps<Isa, Variant>;

}  // namespace

VOLTS_PATH_TABLES

}  // namespace volts::sse2
