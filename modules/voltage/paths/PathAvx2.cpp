// The AVX2 path: eight lanes, with FMA. No multiply here reads or makes a
// denormal, on any data: samples are scaled by additions
// (simd::tenTimesByAdding), the plain variant's tenth takes the words whose
// tenth is below 2^-126 through whole numbers (tenth below), and the other
// variants' steps multiply only words whose tenth is normal or zero. So a
// signal that decays into denormals costs no more than any other on a
// processor whose multiplies take an assist on them.
#include "modules/voltage/paths/PathTables.h"

#include <immintrin.h>

#include "modules/voltage/paths/FirstLanes.h"
#include "modules/voltage/paths/VoltsSimd.h"

namespace volts::avx2 {
namespace {

using simd::kMagnitude;
using simd::kSignBit;
using simd::kSmallestNormal;
using simd::kTinyLimit;

__m256 asFloats(__m256i x) noexcept { return _mm256_castsi256_ps(x); }
__m256i asWords(__m256 x) noexcept { return _mm256_castps_si256(x); }
__m256i splat32(uint32_t w) noexcept { return _mm256_set1_epi32(static_cast<int32_t>(w)); }

// single(R x 0.1) for every word, with no denormal operand or result in the
// FMA. A word below kTinyLimit in magnitude has a tenth below 2^-126: with
// |R| = N x 2^-149, N a whole number below 1.25 x 2^26, it is N x 0.1
// rounded to a whole number, ties to even, times 2^-149, and its pattern is
// that whole number with R's sign. N is formed exactly as a float without
// arithmetic on R: for a normal R by adding 149 to its exponent field, for a
// denormal R (or a zero) by converting its pattern, which is N itself. The
// FMA then gives N x 0.1 + 2^23, whose exact value lies in [2^23, 2^24),
// where the floats are the whole numbers and the parity of a float's
// significand is that of the number: its one rounding is that of N x 0.1 to
// a whole number, ties to even as the multiply's, and its pattern less 2^23's
// is that number. Every other word goes through the same FMA as R x 0.1 +
// 0.0: R is at least kTinyLimit in magnitude (its product is normal, never
// zero, so adding +0.0 changes nothing), infinite, or a NaN, which comes out
// quiet with its payload as from the multiply.
constexpr uint32_t kExponent149 = 149u << 23;
constexpr uint32_t kTwoTo23 = 0x4B000000u;
static_assert(std::bit_cast<float>(kTwoTo23) == 8388608.0f, "2^23");
static_assert(std::bit_cast<float>((kTinyLimit - 1u) + kExponent149) * static_cast<double>(kTenth) <
                  8388607.5,
              "the largest N x 0.1 leaves the sum below 2^24 - 1/2");

__m256i tenthOfAny(__m256i r) noexcept {
  const __m256i magnitude = _mm256_and_si256(r, splat32(kMagnitude));
  const __m256i tiny = _mm256_cmpgt_epi32(splat32(kTinyLimit), magnitude);
  const __m256i normal = _mm256_cmpgt_epi32(magnitude, splat32(kSmallestNormal - 1u));
  const __m256 whole = _mm256_blendv_ps(_mm256_cvtepi32_ps(magnitude),
                                        asFloats(_mm256_add_epi32(magnitude, splat32(kExponent149))),
                                        asFloats(normal));
  const __m256 operand = _mm256_blendv_ps(asFloats(r), whole, asFloats(tiny));
  const __m256i addend = _mm256_and_si256(tiny, splat32(kTwoTo23));
  const __m256 sum = _mm256_fmadd_ps(operand, _mm256_set1_ps(kTenth), asFloats(addend));
  return _mm256_or_si256(_mm256_sub_epi32(asWords(sum), addend),
                         _mm256_and_si256(r, splat32(kSignBit)));
}

struct Isa {
  static constexpr int32_t kLanes = 8;

  struct Word {
    __m256i v;
    friend Word operator&(Word x, Word y) noexcept { return {_mm256_and_si256(x.v, y.v)}; }
    friend Word operator|(Word x, Word y) noexcept { return {_mm256_or_si256(x.v, y.v)}; }
    friend Word operator^(Word x, Word y) noexcept { return {_mm256_xor_si256(x.v, y.v)}; }
    friend Word operator~(Word x) noexcept {
      return {_mm256_xor_si256(x.v, _mm256_set1_epi32(-1))};
    }
  };
  static Word andNot(Word x, Word y) noexcept { return {_mm256_andnot_si256(x.v, y.v)}; }

  static Word load(const void* p) noexcept {
    return {_mm256_loadu_si256(static_cast<const __m256i*>(p))};
  }
  // The first n lanes (1 to 7) as two halves of four (simd::firstLanes).
  static Word loadPartial(const void* p, int32_t n) noexcept {
    const __m128i low = simd::firstLanes(p, n < 4 ? n : 4);
    const __m128i high =
        n > 4 ? simd::firstLanes(static_cast<const char*>(p) + 16, n - 4) : _mm_setzero_si128();
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)};
  }
  static void store(void* p, Word w) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(p), w.v);
  }
  static void storePartial(void* p, Word w, int32_t n) noexcept {
    simd::storeFirstLanes(p, _mm256_castsi256_si128(w.v), n < 4 ? n : 4);
    if (n > 4)
      simd::storeFirstLanes(static_cast<char*>(p) + 16, _mm256_extracti128_si256(w.v, 1), n - 4);
  }
  static Word splat(uint32_t w) noexcept { return {splat32(w)}; }

  static Word greater(Word x, Word y) noexcept { return {_mm256_cmpgt_epi32(x.v, y.v)}; }
  static Word above(Word x, Word y) noexcept {
    return {asWords(_mm256_cmp_ps(asFloats(x.v), asFloats(y.v), _CMP_GT_OQ))};
  }
  static Word atLeast(Word x, Word y) noexcept {
    return {asWords(_mm256_max_ps(asFloats(x.v), asFloats(y.v)))};
  }
  static Word select(Word m, Word x, Word y) noexcept {
    return {asWords(_mm256_blendv_ps(asFloats(y.v), asFloats(x.v), asFloats(m.v)))};
  }
  static Word plus(Word x, Word y) noexcept {
    return {asWords(_mm256_add_ps(asFloats(x.v), asFloats(y.v)))};
  }
  static Word minus(Word x, Word y) noexcept {
    return {asWords(_mm256_sub_ps(asFloats(x.v), asFloats(y.v)))};
  }

  static Word scale(Word x) noexcept { return simd::tenTimesByAdding(x, &plus); }
  static Word tenth(Word r) noexcept { return {tenthOfAny(r.v)}; }
  static Word tenthOfNormal(Word r) noexcept {
    return {asWords(_mm256_mul_ps(asFloats(r.v), _mm256_set1_ps(kTenth)))};
  }
};

template <class Variant>
constexpr const KernelTable& kTable = simd::kPathTable<Isa, Variant>;
template <class Variant>
constexpr const StepTable& kSteps = simd::kPathSteps<Isa, Variant>;

}  // namespace

VOLTS_PATH_TABLES

}  // namespace volts::avx2
