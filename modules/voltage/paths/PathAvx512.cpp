// The AVX-512 path: sixteen lanes, with FMA, mask registers and masked loads
// and stores for the last partial vector. Products whose tenth would be
// denormal are formed without the hardware ever producing a denormal from
// normal operands (see kTinyExponentBits in VoltsSimd.h), except in the build
// for processors without the assist (simd::ForUnassisted), whose FMAs make
// denormals at full speed; the results are the same bits.
#include "modules/voltage/paths/VoltsSimd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// GCC 12's AVX-512 min and max intrinsics start from an undefined register
// and warn about it wherever they are inlined; the value is never read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace volts::avx512 {
namespace {

using simd::kInfinity;
using simd::kMagnitude;
using simd::kSignBit;
using simd::kSmallestNormal;
using simd::kStripLimit;
using simd::kTinyExponentBits;
using simd::kTinyLimit;
using simd::kUnitBias;
using simd::kZeroLimit;

__m512i splat32(uint32_t w) { return _mm512_set1_epi32(static_cast<int32_t>(w)); }
__m512 splatF(uint32_t w) { return _mm512_castsi512_ps(splat32(w)); }
// single(x * -1.0), as the scalar code forms -cap (a NaN stays as it is).
__m512 negated(__m512 x) { return _mm512_mul_ps(x, _mm512_set1_ps(kMinusOne)); }
__mmask16 firstLanes(int32_t n) { return static_cast<__mmask16>((1u << n) - 1u); }

// The capped variant's test of a magnitude for a kept word, as two unsigned
// comparisons: ordered (not above infinity), and mag - kZeroLimit at least
// kTinyLimit - kZeroLimit, which the words below kZeroLimit pass by wrapping
// around to the top.
constexpr bool keptByUnsignedTest(uint32_t mag) noexcept {
  return mag <= kInfinity && mag - kZeroLimit >= kTinyLimit - kZeroLimit;
}
static_assert(simd::keepsAsItShould(keptByUnsignedTest),
              "the test keeps exactly the ordered words outside kZeroLimit..kTinyLimit-1");

// Truth tables of (A & B) | C and (B & ~A) | C for vpternlogd, from those of
// its three operands.
constexpr int kTernA = 0xF0, kTernB = 0xCC, kTernC = 0xAA;
constexpr int kAAndBOrC = (kTernA & kTernB) | kTernC;
constexpr int kBAndNotAOrC = (kTernB & ~kTernA & 0xFF) | kTernC;
constexpr int kAOrBAndC = kTernA | (kTernB & kTernC);
static_assert(kAAndBOrC == 0xEA && kBAndNotAOrC == 0xAE);

// single(R x 0.1) for every lane, tiny products included, exactly.
__m512i tenth(__m512i r) {
  const __mmask16 tiny = _mm512_testn_epi32_mask(r, splat32(kTinyExponentBits));
  // Tiny lanes add (R's sign | 2^-126), the others +0.0. Zeroed rather than
  // merged lanes need no copy of a constant to merge into on every vector.
  const __m512i addend = _mm512_maskz_ternarylogic_epi32(tiny, r, splat32(kSignBit),
                                                         splat32(kSmallestNormal), kAAndBOrC);
  const __m512 y =
      _mm512_fmadd_ps(_mm512_castsi512_ps(r), _mm512_set1_ps(kTenth), _mm512_castsi512_ps(addend));
  const __m512i bits = _mm512_castps_si512(y);
  return _mm512_mask_sub_epi32(bits, tiny, bits, splat32(kSmallestNormal));
}

// The same for a word of any exponent, without a denormal operand to the
// FMA: the words of exponent field 0 take simd::kUnitBias's integer form,
// and are zeroed for the other form. The test compares the magnitude as a
// float: false for a NaN, and it reads a denormal as it is without an
// assist, raising the denormal flag (which keeps a module on these routines
// while such words come).
__m512i tenthOfAny(__m512i r) {
  const __m512i mag = _mm512_and_si512(r, splat32(kMagnitude));
  const __mmask16 small =
      _mm512_cmp_ps_mask(_mm512_castsi512_ps(mag), splatF(kSmallestNormal), _CMP_LT_OQ);
  const __m512i others = tenth(_mm512_maskz_mov_epi32(static_cast<__mmask16>(~small), r));
  const __m512 units =
      _mm512_fmadd_ps(_mm512_cvtepi32_ps(mag), _mm512_set1_ps(kTenth), splatF(kUnitBias));
  const __m512i smallTenth =
      _mm512_ternarylogic_epi32(_mm512_sub_epi32(_mm512_castps_si512(units), splat32(kUnitBias)),
                                r, splat32(kSignBit), kAOrBAndC);
  return _mm512_mask_mov_epi32(others, small, smallTenth);
}

struct Isa {
  static constexpr int32_t kLanes = 16;
  static constexpr int32_t kPlainUnroll = 2;
  static constexpr bool kAvoidsDenormalOperands = false;
  static constexpr uint32_t kSlowTenthsBelow = kSmallestNormal;  // denormal operands

  struct Word {
    __m512i v;
    friend Word operator&(Word x, Word y) noexcept { return {_mm512_and_si512(x.v, y.v)}; }
    friend Word operator|(Word x, Word y) noexcept { return {_mm512_or_si512(x.v, y.v)}; }
    friend Word operator^(Word x, Word y) noexcept { return {_mm512_xor_si512(x.v, y.v)}; }
    friend Word operator~(Word x) noexcept {
      return {_mm512_ternarylogic_epi32(x.v, x.v, x.v, 0x55)};
    }
  };

  static Word load(const void* p) noexcept { return {_mm512_loadu_si512(p)}; }
  static Word loadPartial(const void* p, int32_t n) noexcept {
    return {_mm512_maskz_loadu_epi32(firstLanes(n), p)};
  }
  static Word splat(uint32_t w) noexcept { return {splat32(w)}; }
  static Word scale(Word x) noexcept {
    return {_mm512_castps_si512(_mm512_mul_ps(_mm512_castsi512_ps(x.v), _mm512_set1_ps(kTen)))};
  }
  static void store(void* p, Word w) noexcept { _mm512_storeu_si512(p, w.v); }
  static Word added(Word x, Word y) noexcept {
    return {_mm512_castps_si512(
        _mm512_add_ps(_mm512_castsi512_ps(x.v), _mm512_castsi512_ps(y.v)))};
  }
  static Word tenth(Word r) noexcept { return {avx512::tenth(r.v)}; }
  template <uint32_t kFactor, uint32_t kAddend>
  static Word timesPlus(Word r) noexcept {
    return {_mm512_castps_si512(simd::timesPlusAddend<Isa>(
        _mm512_castsi512_ps(r.v), splatF(kFactor), splatF(kAddend)))};
  }
  static Word tenthOfNormal(Word r) noexcept {
    return {_mm512_castps_si512(_mm512_mul_ps(_mm512_castsi512_ps(r.v), _mm512_set1_ps(kTenth)))};
  }
  // Small words add and subtract 2^-89 with their sign; the others +0.0,
  // which leaves them as they are (zeroed lanes, as in tenth above). R's
  // sign is R without its magnitude, so the signed 2^-89 is formed in the
  // magnitude's register, which the test leaves free: no copy.
  static Word stripSmall(Word r) noexcept {
    const __m512i mag = _mm512_and_si512(r.v, splat32(kMagnitude));
    const __mmask16 small = _mm512_cmplt_epu32_mask(mag, splat32(kStripLimit));
    const __m512 offset = _mm512_castsi512_ps(
        _mm512_maskz_ternarylogic_epi32(small, mag, r.v, splat32(kStripLimit), kBAndNotAOrC));
    const __m512 x = _mm512_castsi512_ps(r.v);
    return {_mm512_castps_si512(_mm512_sub_ps(_mm512_add_ps(x, offset), offset))};
  }
  static void storePartial(void* p, Word w, int32_t n) noexcept {
    _mm512_mask_storeu_epi32(p, firstLanes(n), w.v);
  }

  // The capped variant's steps (see simd::CapOutput): the cap, with the
  // comparison or as a clamp; then the tenth, with the lanes whose tested
  // word has a denormal tenth or is a NaN stripped.
  // The clamp is one vrangeps: the smaller magnitude of R and cap with R's
  // sign, which is min(cap, max(-cap, R)) for every R but a NaN (stripped on
  // R) and every Cap the clamp serves but a NaN (clampBound takes +inf).
  // Its immediate: bits 1:0 = 10 select the smaller magnitude, bits 3:2 =
  // 00 the sign of the first operand.
  static constexpr int kSmallerMagnitudeSignOfFirst = 0x02;
  using Float = __m512;
  static Float splatFloat(uint32_t w) noexcept { return splatF(w); }
  static Float negated(Float x) noexcept { return volts::avx512::negated(x); }
  template <bool kCompare>
  static __m512i capped(Word r, Float cap, Float negativeCap) noexcept {
    const __m512 x = _mm512_castsi512_ps(r.v);
    if constexpr (kCompare)
      return _mm512_castps_si512(
          _mm512_mask_max_ps(cap, _mm512_cmp_ps_mask(x, cap, _CMP_NGT_UQ), negativeCap, x));
    else
      return _mm512_castps_si512(_mm512_range_ps(x, cap, kSmallerMagnitudeSignOfFirst));
  }
  static Word keptTenth(__m512i tested, __m512i value) noexcept {
    // The lanes not kept are left out of a masked multiply, which zeroes
    // them. The test is two unsigned comparisons (keptByUnsignedTest).
    const __m512i mag = _mm512_and_si512(tested, splat32(kMagnitude));
    const __mmask16 ordered = _mm512_cmple_epu32_mask(mag, splat32(kInfinity));
    const __mmask16 kept =
        _mm512_mask_cmpge_epu32_mask(ordered, _mm512_sub_epi32(mag, splat32(kZeroLimit)),
                                     splat32(kTinyLimit - kZeroLimit));
    return {_mm512_castps_si512(
        _mm512_maskz_mul_ps(kept, _mm512_castsi512_ps(value), _mm512_set1_ps(kTenth)))};
  }
  // The step under the clamp on a processor without the assist
  // (simd::TenthClampOutput): R's tenth by one FMA, denormal results
  // included; the lanes where it is denormal or a NaN, as vfpclassps classes
  // it, +0.0; the others clamped to Cap's tenth by one vrangeps. Four vector
  // operations, one of them a comparison to a mask, where the clamp and
  // keptTenth above take six with two. (vrangeps gives the other operand for
  // a quiet NaN: here that lane is set to +0.0 after it.)
  static constexpr int kDenormalOrNaN = 0x01 | 0x20 | 0x80;  // quiet NaN, denormal, signaling NaN
  static Word clampedTenthByFma(Word r, Word tenthOfCap) noexcept {
    const __m512 y = _mm512_castsi512_ps(simd::tenthByFma<Isa>(r).v);
    const __mmask16 stripped = _mm512_fpclass_ps_mask(y, kDenormalOrNaN);
    const __m512 clamped =
        _mm512_range_ps(y, _mm512_castsi512_ps(tenthOfCap.v), kSmallerMagnitudeSignOfFirst);
    return {_mm512_castps_si512(_mm512_mask_mov_ps(clamped, stripped, _mm512_setzero_ps()))};
  }
};

// The routines for denormal data, with tenthOfAny above.
using DenormalIsa = simd::ForDenormalData<Isa, &tenthOfAny>;

// Only the build for processors without the assist clamps the tenth: its FMA
// makes denormals, which on the others takes an assist. Any build would give
// the same bits, so no test of results would tell.
static_assert(simd::ClampsTenths<simd::ForUnassisted<Isa>> && !simd::ClampsTenths<Isa> &&
                  !simd::ClampsTenths<DenormalIsa>,
              "the tenth is clamped in the build for processors without the assist alone");
// So does the strip by scaling (simd::StripsByScaling), for the same reason.
static_assert(simd::StripsByScaling<simd::ForUnassisted<Isa>> && !simd::StripsByScaling<Isa> &&
                  !simd::StripsByScaling<DenormalIsa>,
              "the build for processors without the assist alone strips by scaling");

}  // namespace

VOLTS_PATH_TABLES((&simd::kPathTable<Isa, Variant, DenormalIsa, simd::ForUnassisted<Isa>>))

}  // namespace volts::avx512

#endif
