// The per-sample loop of the voltage modules over vectors of lanes, written
// once for every instruction set. Each path's source file defines an Isa
// struct in a namespace of its own and instantiates run<Isa, ...>; since every
// template here depends on Isa, no code compiled for a wider instruction set
// can stand in for another path's (the linker merges only identical
// instantiations).
//
// An Isa provides:
//   kLanes                 lanes per vector
//   kPlainUnroll           vectors per turn of the plain variant's loop, 2
//                          or 4 (the other variants' loops take 2)
//   Word                   a vector of 32-bit patterns with & | ^ ~
//   load(p) / loadPartial(p, n)   kLanes patterns (first n, the rest 0)
//   splat(w)               w in every lane
//   scale(x)               patterns of single(x * 10.0), lane by lane
//   added(x, y)            patterns of single(x + y), lane by lane
//   store(p, w) / storePartial(p, w, n)
//   tenth(r)               patterns of single(R x 0.1) for any formula word R,
//                          denormal tenths included
//   tenthOfNormal(r)       the same for words whose tenth is never denormal
//   stripSmall(r)          the denormal-stripping variant's strip of R
//   Float, splatFloat, negated, capped<kCompare>
//                          the cap step of the capped variant (CapOutput below)
//   keptTenth(tested, value)   value's tenth, +0.0 in the lanes where
//                          tested's tenth would be denormal or tested is a
//                          NaN (kept: isKeptMagnitude), without the multiply
//                          ever making a denormal; tenths that round to zero
//                          keep their sign
//   kSlowTenthsBelow       the plain variant's words whose tenth meets a
//                          denormal in tenth (KernelTable::slowTenthsBelow)
//   kAvoidsDenormalOperands    true in an Isa for denormal data
//                          (ForDenormalData below)
//   timesPlus<kFactor, kAddend>(r)
//                          (AVX2 and AVX-512) R x the float of pattern
//                          kFactor plus that of kAddend, in one FMA, whose
//                          result may be denormal (ForUnassisted below)
//   clampedTenthByFma(r, tenthOfCap)
//                          (AVX-512) the capped step under the clamp, with
//                          R x 0.1 + -0.0 by timesPlus (tenthByFma,
//                          TenthClampOutput below)
// and every lane comes out exactly as the scalar arithmetic of
// VoltsKernels.h would compute it.
//
// Every argument below about exact results assumes round-to-nearest with
// denormals neither flushed nor read as zero. run, inputs and outputs hold a
// FloatModeGuard for their whole call, so that is the mode they compute in,
// whatever MXCSR the host's thread has.
#pragma once

#include <emmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "formula/Formula.h"
#include "framework/FloatModeGuard.h"
#include "modules/voltage/VoltsPaths.h"
#include "modules/voltage/paths/LoopOrder.h"

namespace volts::simd {

// Constants of the arithmetic, as patterns.
inline constexpr uint32_t kSignBit = 0x80000000u;
inline constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
inline constexpr uint32_t kInfinity = 0x7F800000u;        // above it in magnitude: NaNs
inline constexpr uint32_t kSmallestNormal = 0x00800000u;  // 2^-126
// A formula word whose exponent field is below 4 (|R| < 2^-123) has a tenth
// below 2^-126: the hardware would produce a denormal from a normal operand,
// which costs many times a normal multiply. These lanes are computed as
// fma(R, 0.1, +-2^-126), whose exact sum lies in [2^-126, 2^-125] where the
// spacing of floats is that of the denormals, so the one rounding of the FMA
// is the rounding of R x 0.1; subtracting 2^-126's pattern leaves the
// denormal's pattern. Other lanes add a zero of either sign, which leaves
// fma(R, 0.1, zero) equal to R x 0.1: R is at least 2^-123 in magnitude,
// infinite or not a number, so its product is never zero.
inline constexpr uint32_t kTinyExponentBits = 0x7E000000u;
// Without mask registers the bias (2^-126's pattern in the tiny lanes, 0 in the
// others) is one unsigned saturating subtraction of 16-bit halves,
// kSmallestNormal - (R & kTinyExponentBits): both low halves are 0, and the
// high half of R & kTinyExponentBits is 0 in a tiny lane and at least its
// lowest bit, above kSmallestNormal's high half, in any other.
static_assert((kSmallestNormal & 0xFFFFu) == 0u && (kTinyExponentBits & 0xFFFFu) == 0u &&
                  (kSmallestNormal >> 16) < ((kTinyExponentBits & (0u - kTinyExponentBits)) >> 16),
              "the saturating 16-bit subtraction gives 2^-126 or 0");
// Of the words below kTinyLimit (tenths below 2^-126), those below kZeroLimit
// have a tenth that rounds to zero. The capped variant strips denormal tenths
// to +0.0 and keeps zeros with their sign, so it zeroes the words from
// kZeroLimit up to kTinyLimit before the multiply, or leaves their lanes out
// of a masked multiply, instead of letting it produce denormals.
using volts::kTinyLimit;
inline constexpr uint32_t kZeroLimit = 5u;
// The magnitudes whose words the capped variant keeps: ordered, and outside
// kZeroLimit..kTinyLimit-1. Each path's test is held to it at the edges.
constexpr bool isKeptMagnitude(uint32_t magnitude) noexcept {
  return magnitude <= kInfinity && (magnitude < kZeroLimit || magnitude >= kTinyLimit);
}
template <class Test>
consteval bool keepsAsItShould(Test test) {
  for (const uint32_t m : {0u, kZeroLimit - 1u, kZeroLimit, kTinyLimit - 1u, kTinyLimit,
                           kInfinity, kInfinity + 1u, kMagnitude})
    if (test(m) != isKeptMagnitude(m)) return false;
  return true;
}
// The SSE2 and AVX2 test, on a magnitude: kept unless it is at least
// kZeroLimit and not above the word below kTinyLimit as a float. The first is
// an integer comparison (kZeroLimit's pattern is a denormal, and a float
// comparison with it would raise the denormal flag on every vector, which
// would take a module onto the routines for denormal data on any data); the
// second is a float one, false for a NaN, which so is not kept. Non-negative
// floats order as their patterns do, denormals included (the modules' mode
// reads them as they are).
constexpr bool keptByComparisons(uint32_t magnitude) noexcept {
  const bool aboveTiny = std::bit_cast<float>(magnitude) > std::bit_cast<float>(kTinyLimit - 1u);
  const bool aboveZero = static_cast<int32_t>(magnitude) > static_cast<int32_t>(kZeroLimit - 1u);
  return !(aboveZero && !aboveTiny);
}
static_assert(keepsAsItShould(keptByComparisons),
              "the comparisons keep exactly the ordered words outside kZeroLimit..kTinyLimit-1");
// The strip of the denormal-stripping variant: below 2^-89 (pattern
// 0x13000000) a word is rounded to a multiple of 2^-112 by adding and
// subtracting 2^-89 with R's sign: the sum lies in [2^-89, 2^-88), where floats
// are 2^-112 apart, and 2^-89 is an even multiple, so ties go to even as in
// the double-precision sum and difference the scalar code carries out. The
// other words add and subtract a zero (either sign will do): they are at
// least 2^-89 in magnitude (never zero), infinite or not a number, and
// x + 0 - 0 is x for them (a NaN comes out quiet, as from the scalar code).
inline constexpr uint32_t kStripLimit = 0x13000000u;
// The tenth of a word whose exponent field is 0 (zero or denormal, m x 2^-149
// with m its low 23 bits) without a denormal operand to any multiply, for the
// routines for denormal data. With kTenth, the float nearest 0.1, the tenth is
// m x kTenth rounded to an integer, times 2^-149: a denormal or zero whose
// pattern is that integer with R's sign. An FMA forms it from m converted to
// float (exact: below 2^23) as m x kTenth + 1.5 x 2^23: the exact sum lies in
// [2^23, 2^24), where the floats are the integers, so its one rounding is that
// of m x kTenth to an integer (no tie can occur: kTenth's significand is odd
// and m below 2^23); the sum's pattern less the bias's is the integer.
inline constexpr uint32_t kUnitBias = 0x4B400000u;  // 1.5 x 2^23
static_assert(std::bit_cast<float>(kUnitBias) == 12582912.0f &&
                  std::bit_cast<float>(kUnitBias) + 8388607.0f * kTenth < 16777216.0f,
              "m x 0.1 + the bias stays where floats are the integers");
// 0.1's pattern, for a multiply whose constant operand is read from memory.
inline constexpr uint32_t kTenthBits = std::bit_cast<uint32_t>(kTenth);

// A constant's kCount lanes (of kWord's type: 32-bit words, or 64-bit ones
// for doubles) in memory of their own, aligned to a whole vector: the operand
// of an instruction that reads its constant from memory instead of a
// register (the SSE2 and AVX2 paths' asm helpers). A 32-bit build
// has eight vector registers, fewer than the capped and stripping loops'
// constants and values; the compiler would keep every constant in a register,
// spill the excess to the stack and reload it on every vector. Read from here
// by the instruction that uses it, a constant costs the same load and no
// register (the asm keeps the compiler from hoisting the load out of the
// loop). A loop keeps in registers the constants it has room for and reads
// the rest from memory.
template <auto kWord, size_t kCount>
struct InMemory {
  using Lane = decltype(kWord);
  alignas(sizeof(Lane) * kCount) static constexpr std::array<Lane, kCount> kLanes = [] {
    std::array<Lane, kCount> lanes{};
    lanes.fill(kWord);
    return lanes;
  }();
};

static_assert(std::bit_cast<uint32_t>(std::bit_cast<float>(kZeroLimit - 1u) * kTenth) == 0u &&
                  std::bit_cast<uint32_t>(std::bit_cast<float>(kZeroLimit) * kTenth) != 0u,
              "kZeroLimit is the first word whose tenth is not zero");

// x x 10 from additions alone, for every x: 2x, 4x and 8x are exact (a
// doubling rounds nothing; one that overflows is an infinity of x's sign,
// and so is 10x), and 8x + 2x is the one rounding of the exact 10x. Infinities
// and zeros keep their sign, a NaN comes out quiet with its payload, as from
// the multiply. An addition reads a denormal operand without the assist a
// multiply may take.
template <class V, class Add>
constexpr V tenTimesByAdding(V x, Add add) noexcept {
  const V two = add(x, x);
  const V four = add(two, two);
  return add(add(four, four), two);
}
constexpr bool addsAsMultiplies(uint32_t x) {
  const float product = std::bit_cast<float>(x) * kTen;
  const auto add = [](float u, float v) { return u + v; };
  const float sum = tenTimesByAdding(std::bit_cast<float>(x), add);
  return std::bit_cast<uint32_t>(sum) == std::bit_cast<uint32_t>(product);
}
static_assert(addsAsMultiplies(0x00000001u) && addsAsMultiplies(0x807FFFFFu) &&
                  addsAsMultiplies(0x3F8CCCCDu) && addsAsMultiplies(0x7D7FFFFFu) &&
                  addsAsMultiplies(0x80000000u) &&
                  addsAsMultiplies(0xFF800000u),
              "the additions give the product's bits (every word: make verify)");

// A path's Isa for its routines for denormal data (KernelTable::denormal):
// the input step by additions, and the plain variant's tenth by
// kTenthOfAny(r.v), which gives a multiply no denormal operand (nor, where
// the path's fast tenth is the hardware multiply, a denormal product); the
// last element's operands are scaled by additions too (scaleOne). The
// stripping variant multiplies no denormal word; the capped one only
// patterns 1 to 4 (whose tenth, a zero, it keeps) and, once a call, a
// denormal Cap when it forms -Cap. For both, only the input step differs
// from the fast build.
template <class Isa, auto kTenthOfAny>
struct ForDenormalData : Isa {
  using Word = typename Isa::Word;
  static constexpr bool kAvoidsDenormalOperands = true;
  static Word scale(Word x) noexcept { return tenTimesByAdding(x, &Isa::added); }
  static Word tenth(Word r) noexcept { return {kTenthOfAny(r.v)}; }
};

// x times factor, plus addend, in one FMA on a vector of floats V: each
// path's timesPlus. The asm keeps it one FMA as written: a compiler may take
// x + -0.0 for x and multiply instead, or split a product from its sum, and a
// multiply makes a denormal more slowly than the FMA on a processor without
// the assist (bench/AssistProbe.cpp). The unused Isa keeps one instantiation
// per path.
template <class Isa, class V>
V timesPlusAddend(V x, V factor, V addend) noexcept {
  __asm__("vfmadd132ps %1, %2, %0" : "+v"(x) : "v"(factor), "v"(addend));
  return x;
}

// R x 0.1 + -0.0 in one FMA, by the Isa's timesPlus: the plain variant's
// tenth on a processor without the assist (ForUnassisted below), and the
// first step of the AVX-512 capped one's (clampedTenthByFma).
template <class Isa>
typename Isa::Word tenthByFma(typename Isa::Word r) noexcept {
  return Isa::template timesPlus<kTenthBits, kSignBit>(r);
}

// The stripping variant's step by scaling, for processors without the
// assist: R x 2^-37 in one FMA, then that times 2^37 x 0.1 in another, each
// plus +0.0. Below 2^-89 (kStripLimit) the first product is below 2^-126,
// where floats are the multiples of 2^-149, so its one rounding takes R to
// the nearest multiple of 2^-112, ties to even, as the sum and difference
// with 2^-89 do; from 2^-89 up (infinities included) it is normal and exact.
// Either way the product is the stripped word times 2^-37, exactly, and
// 2^37 x 0.1 is exact too, so the second product's one rounding is that of
// the stripped word x 0.1, never denormal (the word is 0 or at least
// 2^-112). A stripped word of zero is +0.0 whatever R's sign, as the sum and
// difference give it: the second FMA's +0.0 makes a zero product +0.0 and
// changes no other. A NaN comes out quiet with its payload. Two vector
// operations where the strip and its multiply take six (AVX-512) or seven
// (AVX2), but the first makes a denormal of nearly every word from 2^-112 up
// to 2^-89, at full speed only where the FMA takes no assist.
inline constexpr uint32_t kStripScaleBits = 0x2D000000u;  // 2^-37
inline constexpr float kStripScale = std::bit_cast<float>(kStripScaleBits);
inline constexpr float kTenthAfterStripScale = kTenth * 137438953472.0f;  // 0.1 x 2^37
inline constexpr uint32_t kTenthAfterStripScaleBits =
    std::bit_cast<uint32_t>(kTenthAfterStripScale);
static_assert(kStripScale * 137438953472.0f == 1.0f &&
                  kTenthAfterStripScale * kStripScale == kTenth &&
                  std::bit_cast<float>(kStripLimit) * kStripScale ==
                      std::bit_cast<float>(kSmallestNormal),
              "2^-37 takes kStripLimit to 2^-126, and 0.1 x 2^37 is exact");
// The step both ways on one word, in the scalar arithmetic of the modules'
// mode: the scalar code's strip and the multiply by 0.1, and the two
// products. (Each product here is rounded before +0.0 is added, which the
// FMA does not: that changes only the sign of a first product that rounds
// to zero, which the second product's +0.0 sets anyway.) Held equal on the
// edges here; make verify sweeps every word.
constexpr bool stripsByScaling(uint32_t w) {
  const float r = std::bit_cast<float>(w);
  const float bySum = std::bit_cast<float>(volts::stripSmall(w)) * kTenth;
  const float byScaling = (r * kStripScale + 0.0f) * kTenthAfterStripScale + 0.0f;
  return std::bit_cast<uint32_t>(bySum) == std::bit_cast<uint32_t>(byScaling);
}
static_assert(stripsByScaling(0u) && stripsByScaling(kSignBit) && stripsByScaling(1u) &&
                  stripsByScaling(0x807FFFFFu) && stripsByScaling(0x07000000u) &&
                  stripsByScaling(0x87000000u) && stripsByScaling(0x07C00000u) &&
                  stripsByScaling(0x88200000u) && stripsByScaling(kStripLimit - 1u) &&
                  stripsByScaling(kStripLimit) && stripsByScaling(kSignBit | (kStripLimit - 1u)) &&
                  stripsByScaling(0x7F7FFFFFu) && stripsByScaling(kInfinity) &&
                  stripsByScaling(kSignBit | kInfinity),
              "the two products give the strip's tenth (every word: make verify)");

// A path's Isa for processors that take no assist on denormals
// (KernelTable::unassisted): the plain variant's tenth is tenthByFma above,
// R x 0.1 + -0.0 in one FMA. Adding -0.0 changes no product: its one rounding
// is that of R x 0.1 (a zero product keeps its sign, since x + -0.0 is x for
// both zeros), and a NaN R comes out quiet with its payload, as from the
// multiply. Its tenths below 2^-126 are then computed by the FMA itself,
// which the fast build's bias keeps it from doing (kTinyExponentBits): words
// from kZeroLimit up to kTinyLimit get a denormal result, the ones below it
// a zero (KernelTable::slowTenthsBelow).
//
// The stripping variant's step is strippedTenth, by scaling (above). Where
// the path has clampedTenthByFma, the capped variant's step under the clamp
// is that (TenthClampOutput below).
template <class Isa>
struct ForUnassisted : Isa {
  using Word = typename Isa::Word;
  static constexpr uint32_t kSlowTenthsBelow = kTinyLimit;
  static Word tenth(Word r) noexcept { return tenthByFma<Isa>(r); }
  static Word strippedTenth(Word r) noexcept
    requires requires(Word w) { Isa::template timesPlus<0u, 0u>(w); }
  {
    return Isa::template timesPlus<kTenthAfterStripScaleBits, 0u>(
        Isa::template timesPlus<kStripScaleBits, 0u>(r));
  }
  static Word clampedTenth(Word r, Word tenthOfCap) noexcept
    requires requires(Word w) { Isa::clampedTenthByFma(w, w); }
  {
    return Isa::clampedTenthByFma(r, tenthOfCap);
  }
};

// The pattern of single(*p x 10.0), computed and handed over in an SSE
// register: the operand carried out of a call for the last element. The
// unused Isa keeps one instantiation per path, compiled for that path.
template <class Isa>
uint32_t scaleOne(const float* p) noexcept {
  const __m128 x = _mm_load_ss(p);
  __m128 y;
  if constexpr (Isa::kAvoidsDenormalOperands)
    y = tenTimesByAdding(x, [](__m128 u, __m128 v) { return _mm_add_ss(u, v); });
  else
    y = _mm_mul_ss(x, _mm_set_ss(kTen));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(y)));
}

// The first n (0 to 4) 32-bit lanes of a 128-bit vector from memory, the
// others 0, and to memory: the partial vectors of the paths without masked
// loads and stores. Nothing beyond the n lanes is read or written (a buffer
// may end there), and each takes one or two loads or stores of those lanes
// alone: a copy into a local array element by element, then loaded as a
// vector, would make the load wait until the copy's stores had left the
// store buffer, tens of cycles on every call whose length is not a whole
// number of vectors. The loads and stores are the integer ones, whose
// pointers may alias any type (the buffers are floats to the modules, 32-bit
// words to the tests). n is the same from call to call in a steady stream of
// blocks, so the switch's branch is predicted. The unused Isa keeps one
// instantiation per path.
template <class Isa>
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
template <class Isa>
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

// The output steps of the variants: how a formula word R becomes an output.
template <class Isa>
struct PlainOutput {
  typename Isa::Word operator()(typename Isa::Word r) const noexcept { return Isa::tenth(r); }
};

// The stripped word is 0 or at least 2^-112, so its tenth is never denormal.
// Where the Isa has strippedTenth (StripsByScaling; the builds for processors
// without the assist), the step is that.
template <class Isa>
concept StripsByScaling = requires(typename Isa::Word r) { Isa::strippedTenth(r); };
template <class Isa>
struct StripOutput {
  typename Isa::Word operator()(typename Isa::Word r) const noexcept {
    if constexpr (StripsByScaling<Isa>)
      return Isa::strippedTenth(r);
    else
      return Isa::tenthOfNormal(Isa::stripSmall(r));
  }
};

// The capped variant's output step. The rule is R > cap first, then
// -cap > R; a NaN on either side fails both. With the comparison (kCompare)
// that is what is computed, for any Cap; -cap is single(cap x -1.0), as the
// scalar code forms it. For a Cap of at least kTinyLimit in magnitude and not
// below zero, or a NaN, the rule is the clamp min(cap, max(-cap, R)) (a NaN R
// or Cap makes max and min return their second operand, here R). Then the
// tenth, +0.0 where it would be denormal or for a NaN: with the comparison
// the capped word is tested, but under the clamp R itself can be, beside the
// clamp instead of after it, which shortens each vector's chain: a capped word
// other than R is +-cap, whose tenth is normal, and an R beyond it is larger
// in magnitude, so tested alike; a NaN R stays a NaN.
//
// Under the clamp a NaN Cap clamps nothing (R comes out as it is, a NaN R
// included), and neither does +inf for any R but a NaN, whose lane is
// stripped on R; so the clamp takes +inf for a NaN Cap (clampBound), which
// leaves a path free to clamp with an instruction that would pass a NaN Cap
// on instead of R.
static constexpr uint32_t clampBound(uint32_t capBits) noexcept {
  return (capBits & kMagnitude) > kInfinity ? kInfinity : capBits;
}
static_assert(clampBound(0x7FC00000u) == kInfinity && clampBound(0xFF800001u) == kInfinity &&
                  clampBound(kInfinity) == kInfinity && clampBound(0x41200000u) == 0x41200000u,
              "a NaN Cap clamps as +inf, any other as it is");
template <class Isa, bool kCompare>
struct CapOutput {
  typename Isa::Float cap;
  typename Isa::Float negativeCap;
  explicit CapOutput(uint32_t capBits) noexcept
      : cap(Isa::splatFloat(kCompare ? capBits : clampBound(capBits))),
        negativeCap(Isa::negated(cap)) {}
  typename Isa::Word operator()(typename Isa::Word r) const noexcept {
    const auto capped = Isa::template capped<kCompare>(r, cap, negativeCap);
    return Isa::keptTenth(kCompare ? capped : r.v, capped);
  }
};

// The capped variant's step under the clamp where the Isa has clampedTenth
// (ClampsTenths; the AVX-512 build for processors without the assist): R's
// tenth first, by one FMA that may make a denormal, then +0.0 in the lanes
// where that tenth is denormal or a NaN (exactly the lanes CapOutput strips
// on R: the words from kZeroLimit up to kTinyLimit, and the NaNs), and the
// others clamped to the tenth of Cap. Rounding x x 0.1 is non-decreasing and
// odd in x, so the tenth of R clamped to +-Cap is R's tenth clamped to
// +-(Cap's tenth), the smaller magnitude of the two with the sign of R's
// tenth, which is R's (a tenth that rounds to zero keeps it). Cap's tenth is
// computed once a call, as the scalar code computes a capped word's: Cap is
// at least kTinyLimit (its tenth is normal) or +inf (clampBound).
template <class Isa>
concept ClampsTenths = requires(typename Isa::Word r) { Isa::clampedTenth(r, r); };
template <class Isa>
struct TenthClampOutput {
  typename Isa::Word tenthOfCap;
  explicit TenthClampOutput(uint32_t capBits) noexcept
      : tenthOfCap(Isa::tenthOfNormal(Isa::splat(clampBound(capBits)))) {}
  typename Isa::Word operator()(typename Isa::Word r) const noexcept {
    return Isa::clampedTenth(r, tenthOfCap);
  }
};

// A Cap below zero (not a NaN, not -0.0).
static constexpr bool isNegativeCap(uint32_t capBits) noexcept {
  return capBits > 0x80000000u && capBits <= 0xFF800000u;
}
// A Cap the clamp serves (see CapOutput); zero, the tiny Caps and the
// negative ones take the comparison.
static constexpr bool isClampCap(uint32_t capBits) noexcept {
  return !isNegativeCap(capBits) && (capBits & kMagnitude) >= kTinyLimit;
}
static_assert(isClampCap(0x41200000u) && isClampCap(kTinyLimit) && isClampCap(kInfinity) &&
                  isClampCap(0xFF812345u) && !isClampCap(kTinyLimit - 1u) &&
                  !isClampCap(0u) && !isClampCap(kSignBit) && !isClampCap(0xC0400000u) &&
                  !isClampCap(0xFF800000u),
              "the clamp serves the Caps from kTinyLimit up and the NaNs");

// Calls f with the variant's output step; for the capped variant the choice
// between clamp and comparison is made here, once per call.
template <class Isa, class Variant, class F>
void withOutput(uint32_t capBits, F&& f) noexcept {
  if constexpr (Variant::kId == VariantId::Capped) {
    if (!isClampCap(capBits))
      f(CapOutput<Isa, true>(capBits));
    else if constexpr (ClampsTenths<Isa>)
      f(TenthClampOutput<Isa>(capBits));
    else
      f(CapOutput<Isa, false>(capBits));
  } else if constexpr (Variant::kId == VariantId::DenormalStrip) {
    f(StripOutput<Isa>());
  } else {
    f(PlainOutput<Isa>());
  }
}

// The formula word of the vector at element i: the operands read and scaled,
// or held.
template <class Isa, int K, bool kA, bool kB>
typename Isa::Word formulaWord(const float* pa, const float* pb, int32_t i,
                               typename Isa::Word heldA, typename Isa::Word heldB,
                               typename Isa::Word opaqueZero) noexcept {
  const typename Isa::Word wa = kA ? Isa::scale(Isa::load(pa + i)) : heldA;
  const typename Isa::Word wb = kB ? Isa::scale(Isa::load(pb + i)) : heldB;
  return guardedWord<K>(wa, wb, opaqueZero);
}

// The loop of run below with its output step, taken by value: a store of the
// loop may alias any memory the compiler cannot see is the routine's own, so
// the capped step's Cap and -Cap, read through a reference, would be loaded
// again from the caller's stack frame on every vector.
template <class Isa, int K, Inputs In, class Output>
void runWith(const Output output, const float* a, const float* b, float* c, int32_t offset,
             int32_t frames, uint32_t& scaledA, uint32_t& scaledB, uint32_t& result) noexcept {
  if (frames < 1) return;
  using Word = typename Isa::Word;
  constexpr int32_t kLanes = Isa::kLanes;
  constexpr bool kA = kReadsA<K, In>;
  constexpr bool kB = kReadsB<K, In>;
  // See kKnownWord: CLEAR's and SET's word is computed after the mode switch.
  const Word opaqueZero = Isa::splat(kKnownWord<K> ? FloatModeGuard::pinned(0u) : 0u);
  const Word heldA = Isa::splat(scaledA);
  const Word heldB = Isa::splat(scaledB);
  const float* pa = kA ? a + offset : nullptr;
  const float* pb = kB ? b + offset : nullptr;
  float* pc = c + offset;
  // Nothing computed is kept from one vector to the next: on some processors
  // merely copying a register that holds a denormal costs as much as a
  // denormal product, so the carried values are taken after the loop.
  // Isa::kPlainUnroll vectors a turn in the plain variant, 2 in the others;
  // two loops each way, since the unroll pragma takes no template-dependent
  // count. Down (see runsDown), the whole vectors from the last; the partial
  // vector at the end comes after the loop either way.
  constexpr int32_t kUnroll = std::is_same_v<Output, PlainOutput<Isa>> ? Isa::kPlainUnroll : 2;
  // The vector at element m.
  const auto vector = [&](int32_t m) {
    Isa::store(pc + m, output(formulaWord<Isa, K, kA, kB>(pa, pb, m, heldA, heldB, opaqueZero)));
  };
  int32_t n = 0;
  if (runsDown<Isa, kA, kB>(pc, pa, pb, frames)) {
    n = frames - frames % kLanes;
    if constexpr (kUnroll == 4) {
#pragma GCC unroll 4
      for (int32_t m = n - kLanes; m >= 0; m -= kLanes) vector(m);
    } else {
#pragma GCC unroll 2
      for (int32_t m = n - kLanes; m >= 0; m -= kLanes) vector(m);
    }
  } else if constexpr (kUnroll == 4) {
#pragma GCC unroll 4
    for (; n + kLanes <= frames; n += kLanes) vector(n);
  } else {
    static_assert(kUnroll == 2);
#pragma GCC unroll 2
    for (; n + kLanes <= frames; n += kLanes) vector(n);
  }
  if (n < frames) {
    const int32_t rest = frames - n;
    const Word wa = kA ? Isa::scale(Isa::loadPartial(pa + n, rest)) : heldA;
    const Word wb = kB ? Isa::scale(Isa::loadPartial(pb + n, rest)) : heldB;
    Isa::storePartial(pc + n, output(guardedWord<K>(wa, wb, opaqueZero)), rest);
  }
  // The operands and output of the last element.
  const int32_t last = frames - 1;
  if constexpr (kA) scaledA = scaleOne<Isa>(pa + last);
  if constexpr (kB) scaledB = scaleOne<Isa>(pb + last);
  std::memcpy(&result, pc + last, sizeof result);
}

// Elements offset .. offset+frames-1, as volts::run: the held operands come in
// through scaledA and scaledB, the last operands and output go out through
// them and result. The loop has no branch on formula or input case; the last
// partial vector goes through the same arithmetic as the others. Answers
// whether it met denormals, as volts::run.
template <class Isa, class Variant, int K, Inputs In>
bool run(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
         uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t capBits) noexcept {
  if (frames < 1) return false;
  // The modules' own floating-point mode for the whole call; the caller's
  // comes back on return. Cap arrives in a register: pinned, so that -cap
  // is formed after the switch.
  const FloatModeGuard mode;
  capBits = FloatModeGuard::pinned(capBits);
  withOutput<Isa, Variant>(capBits, [&](const auto& output) {
    runWith<Isa, K, In>(output, a, b, c, offset, frames, scaledA, scaledB, result);
  });
  return answersDenormals<Variant>() && mode.sawDenormal();
}

// The input step alone, on sample patterns: the scale a routine applies to
// every operand it reads, for tests that sweep whole ranges of words.
template <class Isa>
void inputs(const uint32_t* samples, uint32_t* out, int32_t count) noexcept {
  if (count < 1) return;
  const FloatModeGuard mode;
  int32_t n = 0;
  for (; n + Isa::kLanes <= count; n += Isa::kLanes)
    Isa::store(out + n, Isa::scale(Isa::load(samples + n)));
  if (n < count)
    Isa::storePartial(out + n, Isa::scale(Isa::loadPartial(samples + n, count - n)), count - n);
}

// The output step alone, on formula words: what a routine does after the
// formula, for tests that sweep whole ranges of words.
template <class Isa, class Variant>
void outputs(const uint32_t* words, uint32_t* out, int32_t count, uint32_t capBits) noexcept {
  if (count < 1) return;
  const FloatModeGuard mode;
  capBits = FloatModeGuard::pinned(capBits);
  withOutput<Isa, Variant>(capBits, [&](const auto& step) {
    const auto output = step;  // the routine's own copy (see runWith)
    int32_t n = 0;
    for (; n + Isa::kLanes <= count; n += Isa::kLanes)
      Isa::store(out + n, output(Isa::load(words + n)));
    if (n < count)
      Isa::storePartial(out + n, output(Isa::loadPartial(words + n, count - n)), count - n);
  });
}

// The held output in every element of the range, a vector at a time: a
// partial vector up to the first address aligned to a whole vector, so that
// no store of the loop straddles two cache lines.
template <class Isa>
void fill(float* c, int32_t offset, int32_t frames, uint32_t pattern) noexcept {
  if (frames < 1) return;
  const typename Isa::Word w = Isa::splat(pattern);
  float* dst = c + offset;
  constexpr uintptr_t kVectorBytes = sizeof(float) * Isa::kLanes;
  const auto head = static_cast<int32_t>(
      ((kVectorBytes - reinterpret_cast<uintptr_t>(dst) % kVectorBytes) % kVectorBytes) /
      sizeof(float));
  int32_t n = head < frames ? head : frames;
  if (n > 0) Isa::storePartial(dst, w, n);
#pragma GCC unroll 4
  for (; n + Isa::kLanes <= frames; n += Isa::kLanes) Isa::store(dst + n, w);
  if (n < frames) Isa::storePartial(dst + n, w, frames - n);
}

template <class Isa, class Variant>
struct Routines {
  static constexpr InputStep kInputs = &inputs<Isa>;
  static constexpr OutputStep kOutputs = &outputs<Isa, Variant>;
  static constexpr FillStep kFill = &fill<Isa>;
  static constexpr uint32_t kSlowTenthsBelow = Isa::kSlowTenthsBelow;
  template <Inputs In, int K>
  static constexpr Kernel get() noexcept {
    return &run<Isa, Variant, K, sameReads<K, In>()>;
  }
};

// The table of UnassistedIsa's routines (KernelTable::unassisted) for the
// plain and stripping variants, and for the capped one where the path has
// clampedTenth; null where UnassistedIsa is void.
template <class UnassistedIsa, class Variant, class DenormalIsa>
constexpr const KernelTable* unassistedTable() noexcept;

// One variant's table on one path: an object of its own per variant, so that
// a library refers only to the tables of the variant it runs. DenormalIsa,
// where the path has one, builds the routines for denormal data, and
// UnassistedIsa those for processors without the assist.
template <class Isa, class Variant, class DenormalIsa = void, class UnassistedIsa = void>
inline constexpr KernelTable kPathTable = makeKernelTable<Routines<Isa, Variant>>(
    &kPathTable<DenormalIsa, Variant>, unassistedTable<UnassistedIsa, Variant, DenormalIsa>());
template <class Isa, class Variant>
inline constexpr KernelTable kPathTable<Isa, Variant, void, void> =
    makeKernelTable<Routines<Isa, Variant>>();

template <class UnassistedIsa, class Variant, class DenormalIsa>
constexpr const KernelTable* unassistedTable() noexcept {
  if constexpr (std::is_void_v<UnassistedIsa>)
    return nullptr;
  else if constexpr (Variant::kId == VariantId::Plain ||
                     (Variant::kId == VariantId::DenormalStrip && StripsByScaling<UnassistedIsa>) ||
                     (Variant::kId == VariantId::Capped && ClampsTenths<UnassistedIsa>))
    return &kPathTable<UnassistedIsa, Variant, DenormalIsa>;
  else
    return nullptr;
}

}  // namespace volts::simd
