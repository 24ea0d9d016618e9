// The SSE2 path: four lanes, what every processor these modules run on has.
// The multiplies are the hardware's own: on the AMD processors measured, a
// denormal product of a 128-bit multiply costs less than any exact
// replacement without FMA would (the benchmarks show both). On Intel ones
// every such product and every denormal operand takes an assist, and a
// module takes the routines for denormal data below (DenormalIsa) after a
// call that met them.
#include "modules/voltage/paths/VoltsSimd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstdint>

namespace volts::sse2 {
namespace {

using simd::kSmallestNormal;
using simd::kTenthBits;
using simd::kMagnitude;
using simd::kSignBit;
using simd::kStripLimit;
using simd::kTinyLimit;
using simd::kZeroLimit;

__m128i splat32(uint32_t w) { return _mm_set1_epi32(static_cast<int32_t>(w)); }
__m128 splatF(uint32_t w) { return _mm_castsi128_ps(splat32(w)); }
// single(x * -1.0), as the scalar code forms -cap (a NaN stays as it is).
__m128 negated(__m128 x) { return _mm_mul_ps(x, _mm_set1_ps(kMinusOne)); }
// Constants read from memory by the instruction that uses them, so that they
// take no register (see simd::InMemory); at two vector loads a cycle only the
// capped loop under the clamp is bound by its loads (bench/loop_bounds.py).
// In the 8-register builds it has two registers to spare; with two of its
// constants in them (four loads a vector, not six) its pipes bound it at 2.75
// cycles a vector instead of 3, and it ran no faster: it runs at about 3.3 to
// 4 either way, and its operations without loads and stores take about 3
// (bench/port_probe.py). Each is the intrinsic named in its comment.
template <uint32_t kWord>
using InMemory = simd::InMemory<kWord, 4>;
// name<kWord>(x): the instruction insn on x with the constant's lanes.
#define VOLTS_WITH_CONSTANT(name, insn, V)                               \
  template <uint32_t kWord>                                              \
  V name(V x) {                                                          \
    __asm__(insn " %1, %0" : "+x"(x) : "m"(InMemory<kWord>::kLanes));    \
    return x;                                                            \
  }
VOLTS_WITH_CONSTANT(andWith, "pand", __m128i)        // _mm_and_si128(x, k)
VOLTS_WITH_CONSTANT(xorWith, "pxor", __m128i)        // _mm_xor_si128(x, k)
VOLTS_WITH_CONSTANT(greaterThan, "pcmpgtd", __m128i) // _mm_cmpgt_epi32(x, k): x > k, signed
VOLTS_WITH_CONSTANT(lessThan, "cmpltps", __m128)     // _mm_cmplt_ps(x, k): x < k
// _mm_mul_ps(x, k), in the modules' floating-point mode like every multiply
// here (the asm has no side effect of its own: it stays between the loads and
// the store that depend on it).
VOLTS_WITH_CONSTANT(multipliedBy, "mulps", __m128)
#undef VOLTS_WITH_CONSTANT
// _mm_cmplt_ps(k, x), x > k: the constant loaded into the result first, since
// an SSE2 comparison reads memory only as its second operand and has no
// ordered greater-than predicate.
template <uint32_t kWord>
__m128 above(__m128 x) {
  __m128 r;
  __asm__("movaps %1, %0\n\tcmpltps %2, %0" : "=&x"(r) : "m"(InMemory<kWord>::kLanes), "x"(x));
  return r;
}

// The same for a constant of two doubles of pattern kBits.
#define VOLTS_WITH_DOUBLE(name, insn)                                         \
  template <uint64_t kBits>                                                   \
  __m128d name(__m128d x) {                                                   \
    __asm__(insn " %1, %0" : "+x"(x) : "m"(simd::InMemory<kBits, 2>::kLanes)); \
    return x;                                                                 \
  }
VOLTS_WITH_DOUBLE(timesDouble, "mulpd")  // _mm_mul_pd(x, k)
VOLTS_WITH_DOUBLE(plusDouble, "addpd")   // _mm_add_pd(x, k)
#undef VOLTS_WITH_DOUBLE

// The tenth of every word below kTinyLimit in magnitude (|R| < 1.25 x 2^-123:
// its tenth is below 2^-126), without a multiply that reads or makes a
// denormal. Such an R is N x 2^-149 with N an integer below 1.25 x 2^26, and
// its tenth is N x kTenth rounded to an integer, ties to even, times 2^-149: a
// denormal, zero or 2^-126 whose pattern is that integer with R's sign. N is
// the magnitude's pattern where the exponent field is 0; above it,
// |R| x 2^100 x 2^49, exact (no product leaves the normal range), converted to
// an integer. In double precision N x kTenth is exact (at most 51 bits) and
// adding 1.5 x 2^52 gives a sum in [2^52, 2^53), where the doubles are the
// integers: its one rounding is that of N x kTenth to an integer (the one
// tie, N = 2^26, goes to even as the float multiply's would), and the low 32
// bits of its pattern are the integer.
inline constexpr uint32_t kTwoTo100 = 0x71800000u;
inline constexpr uint32_t kTwoTo49 = 0x58000000u;
inline constexpr uint64_t kTenthDouble = std::bit_cast<uint64_t>(static_cast<double>(kTenth));
inline constexpr uint64_t kDoubleUnitBias = 0x4338000000000000u;  // 1.5 x 2^52
static_assert(std::bit_cast<float>(kTwoTo100) == 0x1p100f &&
                  std::bit_cast<float>(kTwoTo49) == 0x1p49f &&
                  std::bit_cast<double>(kDoubleUnitBias) == 0x1.8p52 &&
                  (kDoubleUnitBias & 0xFFFFFFFFu) == 0u,
              "the scale to N and the bias whose low half is zero");
static_assert(std::bit_cast<float>(simd::kTinyLimit) * 0x1p100f * 0x1p49f == 1.25f * 0x1p26f,
              "N stays below 1.25 x 2^26");
__m128i tenthOfSmall(__m128i mag) {
  const __m128i normal = greaterThan<kSmallestNormal - 1u>(mag);
  const __m128 scaled = multipliedBy<kTwoTo49>(
      multipliedBy<kTwoTo100>(_mm_castsi128_ps(_mm_and_si128(normal, mag))));
  const __m128i n = _mm_or_si128(_mm_cvttps_epi32(scaled), _mm_andnot_si128(normal, mag));
  const auto rounded = [](__m128i two) {
    return plusDouble<kDoubleUnitBias>(timesDouble<kTenthDouble>(_mm_cvtepi32_pd(two)));
  };
  const __m128d low = rounded(n);
  const __m128d high = rounded(_mm_unpackhi_epi64(n, n));
  return _mm_castps_si128(
      _mm_shuffle_ps(_mm_castpd_ps(low), _mm_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
}

// The tenth of a word of any exponent without a denormal operand or product
// to a multiply: the words below kTinyLimit take tenthOfSmall, and are
// zeroed for the multiply, which gives +0 for them. The test compares
// |R| >> 2 as a float with kTinyLimit >> 2 (floats of one sign order as
// their patterns): a denormal for every word from 4 up to 2^-123, read as it
// is without an assist and raising the denormal flag, which keeps a module on
// these routines while such words come.
__m128i tenthOfAny(__m128i r) {
  const __m128i mag = andWith<kMagnitude>(r);
  const __m128i small = _mm_castps_si128(
      lessThan<(simd::kTinyLimit >> 2)>(_mm_castsi128_ps(_mm_srli_epi32(mag, 2))));
  const __m128i others = _mm_castps_si128(
      multipliedBy<kTenthBits>(_mm_castsi128_ps(_mm_andnot_si128(small, r))));
  const __m128i smallTenth = _mm_or_si128(tenthOfSmall(mag), andWith<kSignBit>(r));
  return _mm_or_si128(others, _mm_and_si128(small, smallTenth));
}
static_assert((simd::kTinyLimit & 3u) == 0u,
              "|R| >> 2 < kTinyLimit >> 2 exactly when |R| < kTinyLimit");

// Lanes of m (all ones or zero) take x, the others y.
__m128 select(__m128 m, __m128 x, __m128 y) {
  return _mm_or_ps(_mm_and_ps(m, x), _mm_andnot_ps(m, y));
}

struct Isa {
  static constexpr int32_t kLanes = 4;
  // Four vectors a turn in the plain loop: it issues the most instructions a
  // cycle of all the loops, and at two a turn it ran a third slower (about
  // the rate of the decoders rather than the micro-op cache) in the builds
  // where its start fell on a 32-byte boundary; at four it ran at one speed
  // at every alignment tried. The other loops are bound by their pipes.
  static constexpr int32_t kPlainUnroll = 4;
  static constexpr bool kAvoidsDenormalOperands = false;
  static constexpr uint32_t kSlowTenthsBelow = kTinyLimit;  // denormal products

  struct Word {
    __m128i v;
    friend Word operator&(Word x, Word y) noexcept { return {_mm_and_si128(x.v, y.v)}; }
    friend Word operator|(Word x, Word y) noexcept { return {_mm_or_si128(x.v, y.v)}; }
    friend Word operator^(Word x, Word y) noexcept { return {_mm_xor_si128(x.v, y.v)}; }
    friend Word operator~(Word x) noexcept { return {xorWith<0xFFFFFFFFu>(x.v)}; }
  };

  static Word load(const void* p) noexcept {
    return {_mm_loadu_si128(static_cast<const __m128i*>(p))};
  }
  static Word loadPartial(const void* p, int32_t n) noexcept {
    return {simd::firstLanes<Isa>(p, n)};
  }
  static Word splat(uint32_t w) noexcept { return {splat32(w)}; }
  static Word scale(Word x) noexcept {
    return {_mm_castps_si128(_mm_mul_ps(_mm_castsi128_ps(x.v), _mm_set1_ps(kTen)))};
  }
  static void store(void* p, Word w) noexcept { _mm_storeu_si128(static_cast<__m128i*>(p), w.v); }
  static void storePartial(void* p, Word w, int32_t n) noexcept {
    simd::storeFirstLanes<Isa>(p, w.v, n);
  }

  static Word added(Word x, Word y) noexcept {
    return {_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(x.v), _mm_castsi128_ps(y.v)))};
  }
  // The hardware multiply, for every word: see the note at the top.
  // The constant stays in a register here: a multiply whose product is
  // denormal costs several times more with a memory operand than with a
  // register one on the processors measured (bench: plain, denormal-out).
  static Word tenth(Word r) noexcept {
    return {_mm_castps_si128(_mm_mul_ps(_mm_castsi128_ps(r.v), _mm_set1_ps(kTenth)))};
  }
  // Never a denormal product: the constant can come from memory.
  static Word tenthOfNormal(Word r) noexcept {
    return {_mm_castps_si128(multipliedBy<kTenthBits>(_mm_castsi128_ps(r.v)))};
  }
  // Small words add and subtract 2^-89 with their sign; the others +0.0,
  // which leaves them as they are (see kStripLimit). The signed 2^-89 and the
  // test run side by side, one step each from the offset; this loop has
  // registers to spare for three of its constants, which so take no load.
  static Word stripSmall(Word r) noexcept {
    const __m128i large =
        greaterThan<kStripLimit - 1u>(_mm_and_si128(r.v, splat32(kMagnitude)));
    const __m128 offset = _mm_castsi128_ps(_mm_andnot_si128(
        large, _mm_or_si128(_mm_and_si128(r.v, splat32(kSignBit)), splat32(kStripLimit))));
    const __m128 x = _mm_castsi128_ps(r.v);
    return {_mm_castps_si128(_mm_sub_ps(_mm_add_ps(x, offset), offset))};
  }

  // The capped variant's steps (see simd::CapOutput): the cap, with the
  // comparison or as a clamp; then the tenth, with the lanes whose tested
  // word has a denormal tenth or is a NaN stripped.
  using Float = __m128;
  static Float splatFloat(uint32_t w) noexcept { return splatF(w); }
  static Float negated(Float x) noexcept { return volts::sse2::negated(x); }
  template <bool kCompare>
  static __m128i capped(Word r, Float cap, Float negativeCap) noexcept {
    const __m128 x = _mm_castsi128_ps(r.v);
    if constexpr (kCompare)
      return _mm_castps_si128(select(_mm_cmpgt_ps(x, cap), cap, _mm_max_ps(negativeCap, x)));
    else
      return _mm_castps_si128(_mm_min_ps(cap, _mm_max_ps(negativeCap, x)));
  }
  static Word keptTenth(__m128i tested, __m128i value) noexcept {
    // The lanes not kept are zeroed before the multiply: those above
    // kZeroLimit - 1 and not above the word below kTinyLimit
    // (simd::keptByComparisons).
    const __m128i mag = andWith<kMagnitude>(tested);
    const __m128i aboveTiny = _mm_castps_si128(above<kTinyLimit - 1u>(_mm_castsi128_ps(mag)));
    const __m128i dropped = _mm_andnot_si128(aboveTiny, greaterThan<kZeroLimit - 1u>(mag));
    return tenthOfNormal({_mm_andnot_si128(dropped, value)});
  }
};

// The routines for denormal data, with tenthOfAny above.
using DenormalIsa = simd::ForDenormalData<Isa, &tenthOfAny>;

}  // namespace

VOLTS_PATH_TABLES((&simd::kPathTable<Isa, Variant, DenormalIsa>))

}  // namespace volts::sse2

#endif
