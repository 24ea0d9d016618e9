// The AVX2 path: eight lanes, with FMA. Products whose tenth would be
// denormal are formed without the hardware ever producing a denormal from
// normal operands (see kTinyExponentBits in VoltsSimd.h), except in the build
// for processors without the assist (simd::ForUnassisted), whose FMAs make
// denormals at full speed; the results are the same bits.
#include "modules/voltage/paths/VoltsSimd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

namespace volts::avx2 {
namespace {

using simd::kTenthBits;
using simd::kMagnitude;
using simd::kSignBit;
using simd::kSmallestNormal;
using simd::kStripLimit;
using simd::kTinyExponentBits;
using simd::kTinyLimit;
using simd::kUnitBias;
using simd::kZeroLimit;

__m256i splat32(uint32_t w) { return _mm256_set1_epi32(static_cast<int32_t>(w)); }
__m256 splatF(uint32_t w) { return _mm256_castsi256_ps(splat32(w)); }
// single(x * -1.0), as the scalar code forms -cap (a NaN stays as it is).
__m256 negated(__m256 x) { return _mm256_mul_ps(x, _mm256_set1_ps(kMinusOne)); }

// Constants read from memory by the instruction that uses them, so that they
// take no register (see simd::InMemory); at two vector loads a cycle every
// loop here is still bound by its pipes (bench/loop_bounds.py,
// bench/port_probe.py). Each is the intrinsic named in its comment.
template <uint32_t kWord>
using InMemory = simd::InMemory<kWord, 8>;
// name<kWord>(x): the instruction insn with x and the constant's lanes.
#define VOLTS_WITH_CONSTANT(name, insn, V)                                          \
  template <uint32_t kWord>                                                         \
  V name(V x) {                                                                     \
    V r;                                                                            \
    __asm__(insn " %1, %2, %0" : "=x"(r) : "m"(InMemory<kWord>::kLanes), "x"(x));   \
    return r;                                                                       \
  }
VOLTS_WITH_CONSTANT(andWith, "vpand", __m256i)        // _mm256_and_si256(x, k)
VOLTS_WITH_CONSTANT(xorWith, "vpxor", __m256i)        // _mm256_xor_si256(x, k)
VOLTS_WITH_CONSTANT(greaterThan, "vpcmpgtd", __m256i) // _mm256_cmpgt_epi32(x, k): x > k, signed
VOLTS_WITH_CONSTANT(lessK, "vpsubd", __m256i)         // _mm256_sub_epi32(x, k)
// _mm256_mul_ps(x, k), in the modules' floating-point mode like every
// multiply here (the asm has no side effect of its own: it stays between the
// loads and the store that depend on it).
VOLTS_WITH_CONSTANT(multipliedBy, "vmulps", __m256)
// _mm256_cmp_ps(x, k, _CMP_GT_OQ) and _CMP_LT_OQ: x > k, x < k, false for a
// NaN; in the modules' mode, which reads denormals as they are.
VOLTS_WITH_CONSTANT(above, "vcmpgt_oqps", __m256)
VOLTS_WITH_CONSTANT(below, "vcmplt_oqps", __m256)
#undef VOLTS_WITH_CONSTANT
// The helpers below read both of their constants from memory, for the
// loops for denormal data, which have no register to spare for them.
// _mm256_fmadd_ps(x, k, a): a + x * k, rounded once, in the modules' mode.
template <uint32_t kWord>
__m256 plusTimes(__m256 a, __m256 x) {
  __asm__("vfmadd231ps %2, %1, %0" : "+x"(a) : "x"(x), "m"(InMemory<kWord>::kLanes));
  return a;
}
// _mm256_fmadd_ps(x, kTimes, kPlus): one instruction loads kPlus into the
// result, the FMA adds x * kTimes to it.
template <uint32_t kTimes, uint32_t kPlus>
__m256 timesPlusFromMemory(__m256 x) {
  __m256 r;
  __asm__("vmovaps %2, %0\n\tvfmadd231ps %3, %1, %0"
          : "=&x"(r)
          : "x"(x), "m"(InMemory<kPlus>::kLanes), "m"(InMemory<kTimes>::kLanes));
  return r;
}
// _mm256_subs_epu16(k, x): k - x in unsigned saturating 16-bit halves.
template <uint32_t kWord>
__m256i lessSaturatedFrom(__m256i x) {
  __m256i r;
  __asm__("vmovdqa %2, %0\n\tvpsubusw %1, %0, %0"
          : "=&x"(r)
          : "x"(x), "m"(InMemory<kWord>::kLanes));
  return r;
}

// single(R x 0.1) for every lane, tiny products included, exactly. The bias
// (2^-126's pattern in the tiny lanes, 0 in the others) is one saturating
// 16-bit subtraction: see kTinyExponentBits. kFromMemory reads every
// constant from memory.
template <bool kFromMemory = false>
__m256i tenth(__m256i r) {
  const __m256i tinyBits = andWith<kTinyExponentBits>(r);
  if constexpr (kFromMemory) {
    const __m256i bias = lessSaturatedFrom<kSmallestNormal>(tinyBits);
    const __m256i addend = _mm256_or_si256(andWith<kSignBit>(r), bias);
    const __m256 y = plusTimes<kTenthBits>(_mm256_castsi256_ps(addend), _mm256_castsi256_ps(r));
    return _mm256_sub_epi32(_mm256_castps_si256(y), bias);
  } else {
    const __m256i bias = _mm256_subs_epu16(splat32(kSmallestNormal), tinyBits);
    const __m256i addend = _mm256_or_si256(_mm256_and_si256(r, splat32(kSignBit)), bias);
    const __m256 y = _mm256_fmadd_ps(_mm256_castsi256_ps(r), _mm256_set1_ps(kTenth),
                                     _mm256_castsi256_ps(addend));
    return _mm256_sub_epi32(_mm256_castps_si256(y), bias);
  }
}

// The same for a word of any exponent, without a denormal operand to the
// FMA: the words of exponent field 0 take simd::kUnitBias's integer form,
// and are zeroed for the other form, which gives +0 for them. The test
// compares the magnitude as a float: false for a NaN, and it reads a
// denormal as it is without an assist, raising the denormal flag (which
// keeps a module on these routines while such words come).
__m256i tenthOfAny(__m256i r) {
  const __m256i mag = andWith<kMagnitude>(r);
  const __m256i small = _mm256_castps_si256(below<kSmallestNormal>(_mm256_castsi256_ps(mag)));
  const __m256i others = tenth<true>(_mm256_andnot_si256(small, r));
  const __m256 units = timesPlusFromMemory<kTenthBits, kUnitBias>(_mm256_cvtepi32_ps(mag));
  const __m256i smallTenth =
      _mm256_or_si256(lessK<kUnitBias>(_mm256_castps_si256(units)), andWith<kSignBit>(r));
  return _mm256_or_si256(others, _mm256_and_si256(small, smallTenth));
}

struct Isa {
  static constexpr int32_t kLanes = 8;
  static constexpr int32_t kPlainUnroll = 2;
  static constexpr bool kAvoidsDenormalOperands = false;
  static constexpr uint32_t kSlowTenthsBelow = kSmallestNormal;  // denormal operands

  struct Word {
    __m256i v;
    friend Word operator&(Word x, Word y) noexcept { return {_mm256_and_si256(x.v, y.v)}; }
    friend Word operator|(Word x, Word y) noexcept { return {_mm256_or_si256(x.v, y.v)}; }
    friend Word operator^(Word x, Word y) noexcept { return {_mm256_xor_si256(x.v, y.v)}; }
    friend Word operator~(Word x) noexcept { return {xorWith<0xFFFFFFFFu>(x.v)}; }
  };

  static Word load(const void* p) noexcept {
    return {_mm256_loadu_si256(static_cast<const __m256i*>(p))};
  }
  // The first n lanes (1 to 7) as two halves of four (simd::firstLanes).
  static Word loadPartial(const void* p, int32_t n) noexcept {
    const __m128i low = simd::firstLanes<Isa>(p, n < 4 ? n : 4);
    const __m128i high = n > 4 ? simd::firstLanes<Isa>(static_cast<const char*>(p) + 16, n - 4)
                               : _mm_setzero_si128();
    return {_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1)};
  }
  static Word splat(uint32_t w) noexcept { return {splat32(w)}; }
  static Word scale(Word x) noexcept {
    return {_mm256_castps_si256(_mm256_mul_ps(_mm256_castsi256_ps(x.v), _mm256_set1_ps(kTen)))};
  }
  static void store(void* p, Word w) noexcept {
    _mm256_storeu_si256(static_cast<__m256i*>(p), w.v);
  }
  static void storePartial(void* p, Word w, int32_t n) noexcept {
    simd::storeFirstLanes<Isa>(p, _mm256_castsi256_si128(w.v), n < 4 ? n : 4);
    if (n > 4)
      simd::storeFirstLanes<Isa>(static_cast<char*>(p) + 16, _mm256_extracti128_si256(w.v, 1),
                                 n - 4);
  }

  static Word added(Word x, Word y) noexcept {
    return {_mm256_castps_si256(
        _mm256_add_ps(_mm256_castsi256_ps(x.v), _mm256_castsi256_ps(y.v)))};
  }
  static Word tenth(Word r) noexcept { return {avx2::tenth(r.v)}; }
  template <uint32_t kFactor, uint32_t kAddend>
  static Word timesPlus(Word r) noexcept {
    return {_mm256_castps_si256(simd::timesPlusAddend<Isa>(
        _mm256_castsi256_ps(r.v), splatF(kFactor), splatF(kAddend)))};
  }
  static Word tenthOfNormal(Word r) noexcept {
    return {_mm256_castps_si256(multipliedBy<kTenthBits>(_mm256_castsi256_ps(r.v)))};
  }
  // Small words add and subtract 2^-89 with their sign; the others +0.0,
  // which leaves them as they are (see kStripLimit). The signed 2^-89 is one
  // blend on R's sign bit, beside the test, one step each from the offset;
  // this loop has registers to spare for three of its constants, which so
  // take no load.
  static Word stripSmall(Word r) noexcept {
    const __m256i large =
        greaterThan<kStripLimit - 1u>(_mm256_and_si256(r.v, splat32(kMagnitude)));
    const __m256 x = _mm256_castsi256_ps(r.v);
    const __m256 signedLimit =
        _mm256_blendv_ps(splatF(kStripLimit), splatF(kStripLimit | kSignBit), x);
    const __m256 offset = _mm256_andnot_ps(_mm256_castsi256_ps(large), signedLimit);
    return {_mm256_castps_si256(_mm256_sub_ps(_mm256_add_ps(x, offset), offset))};
  }

  // The capped variant's steps (see simd::CapOutput): the cap, with the
  // comparison or as a clamp; then the tenth, with the lanes whose tested
  // word has a denormal tenth or is a NaN stripped.
  using Float = __m256;
  static Float splatFloat(uint32_t w) noexcept { return splatF(w); }
  static Float negated(Float x) noexcept { return volts::avx2::negated(x); }
  template <bool kCompare>
  static __m256i capped(Word r, Float cap, Float negativeCap) noexcept {
    const __m256 x = _mm256_castsi256_ps(r.v);
    if constexpr (kCompare)
      return _mm256_castps_si256(
          _mm256_blendv_ps(_mm256_max_ps(negativeCap, x), cap, _mm256_cmp_ps(x, cap, _CMP_GT_OQ)));
    else
      return _mm256_castps_si256(_mm256_min_ps(cap, _mm256_max_ps(negativeCap, x)));
  }
  static Word keptTenth(__m256i tested, __m256i value) noexcept {
    // The lanes not kept are zeroed before the multiply: those above
    // kZeroLimit - 1 and not above the word below kTinyLimit
    // (simd::keptByComparisons).
    const __m256i mag = _mm256_and_si256(tested, splat32(kMagnitude));
    const __m256i aboveTiny =
        _mm256_castps_si256(above<kTinyLimit - 1u>(_mm256_castsi256_ps(mag)));
    const __m256i dropped = _mm256_andnot_si256(aboveTiny, greaterThan<kZeroLimit - 1u>(mag));
    return tenthOfNormal({_mm256_andnot_si256(dropped, value)});
  }
};

// The routines for denormal data, with tenthOfAny above.
using DenormalIsa = simd::ForDenormalData<Isa, &tenthOfAny>;

// No AVX2 build clamps the tenth (simd::TenthClampOutput): without a class
// test it would save no operation. Only the build for processors without
// the assist strips by scaling (simd::StripsByScaling): its FMA makes
// denormals, which on the others takes an assist. Either way the bits are
// the same, so no test of results would tell.
static_assert(!simd::ClampsTenths<simd::ForUnassisted<Isa>> && !simd::ClampsTenths<Isa>,
              "the AVX2 capped step is the same in every build");
static_assert(simd::StripsByScaling<simd::ForUnassisted<Isa>> && !simd::StripsByScaling<Isa> &&
                  !simd::StripsByScaling<DenormalIsa>,
              "the build for processors without the assist alone strips by scaling");

}  // namespace

VOLTS_PATH_TABLES((&simd::kPathTable<Isa, Variant, DenormalIsa, simd::ForUnassisted<Isa>>))

}  // namespace volts::avx2

#endif
