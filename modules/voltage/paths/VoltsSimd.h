// The per-sample loop of the voltage modules over vectors of lanes, and the
// variants' output steps, written once for every instruction set. Each
// path's source file defines an Isa struct in a namespace of its own and
// instantiates the templates here over it; since every one of them depends
// on Isa, no code compiled for a wider instruction set can stand in for
// another path's (the linker merges only identical instantiations).
//
// An Isa provides:
//   kLanes                       lanes per vector
//   Word                         a vector of 32-bit patterns with & | ^ ~
//   andNot(x, y)                 ~x & y
//   load(p), loadPartial(p, n)   kLanes patterns; the first n, the rest 0
//   store(p, w), storePartial(p, w, n)
//   splat(w)                     w in every lane
//   greater(x, y)                all ones where x > y as signed integers
//   above(x, y)                  all ones where x > y as floats, false for a
//                                NaN (non-negative floats, denormals included,
//                                order as their patterns do)
//   atLeast(x, y)                x where x > y as floats, else y (a NaN on
//                                either side gives y)
//   select(m, x, y)              x where m is all ones, else y
//   plus(x, y), minus(x, y)      single(x + y), single(x - y)
//   scale(x)                     single(x x 10.0)
//   tenth(r)                     single(r x 0.1), for any word
//   tenthOfNormal(r)             the same, for a word of magnitude zero or at
//                                least kTinyLimit (whose tenth is normal or zero)
// and every lane comes out exactly as the scalar arithmetic of VoltsKernels.h
// computes it.
//
// Every argument below about exact results assumes round-to-nearest with
// denormals neither flushed nor read as zero: run and the steps hold a
// FloatModeGuard for their whole call, so that is the mode they compute in,
// whatever MXCSR the host's thread has.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "formula/Formula.h"
#include "framework/FloatModeGuard.h"
#include "modules/voltage/VoltsKernels.h"
#include "modules/voltage/paths/VoltsPaths.h"
#include "modules/voltage/paths/VoltsSteps.h"

namespace volts::simd {

// Constants of the arithmetic, as patterns.
inline constexpr uint32_t kSignBit = 0x80000000u;
inline constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
inline constexpr uint32_t kSmallestNormal = 0x00800000u;  // 2^-126

// Exactly the formula words below this magnitude have a tenth below 2^-126,
// exact or rounded (R = 1.25 x 2^-123, whose tenth rounds to 2^-126, is the
// first that does not); of them, exactly those below kZeroLimit have a tenth
// that rounds to zero.
inline constexpr uint32_t kTinyLimit = 0x02200000u;
inline constexpr uint32_t kZeroLimit = 5u;
static_assert(std::bit_cast<uint32_t>(std::bit_cast<float>(kTinyLimit - 1u) * kTenth) <
                      kSmallestNormal &&
                  std::bit_cast<uint32_t>(std::bit_cast<float>(kTinyLimit) * kTenth) ==
                      kSmallestNormal,
              "kTinyLimit is the first word whose tenth is normal");
static_assert(std::bit_cast<uint32_t>(std::bit_cast<float>(kZeroLimit - 1u) * kTenth) == 0u &&
                  std::bit_cast<uint32_t>(std::bit_cast<float>(kZeroLimit) * kTenth) != 0u,
              "kZeroLimit is the first word whose tenth is not zero");

// x x 10 from additions alone, for every x: 2x, 4x and 8x are exact (a
// doubling rounds nothing; one that overflows is an infinity of x's sign,
// and so is 10x), and 8x + 2x is the one rounding of the exact 10x.
// Infinities and zeros keep their sign, a NaN comes out quiet with its
// payload, as from the multiply. An addition reads a denormal operand
// without the microcode assist that a multiply takes on some processors.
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
                  addsAsMultiplies(0x80000000u) && addsAsMultiplies(0xFF800000u),
              "the additions give the product's bits (every word: make verify)");

// The output steps of the variants: how a formula word R becomes an output.
template <class Isa>
struct PlainStep {
  explicit PlainStep(uint32_t) noexcept {}
  typename Isa::Word operator()(typename Isa::Word r) const noexcept { return Isa::tenth(r); }
};

// The strip of the denormal-stripping variant: below 2^-89 (pattern
// 0x13000000) a word is rounded to a multiple of 2^-112 by adding and
// subtracting 2^-89 with R's sign: the sum lies in [2^-89, 2^-88), where
// floats are 2^-112 apart, and 2^-89 is an even multiple, so ties go to even
// as in the double-precision sum and difference the scalar code carries out.
// The other words add and subtract +0.0: they are at least 2^-89 in
// magnitude (never zero), infinite or not a number, and x + 0 - 0 is x for
// them (a NaN comes out quiet, as from the scalar code). The stripped word is
// 0 or at least 2^-112, so its tenth is never denormal.
inline constexpr uint32_t kStripLimit = 0x13000000u;
template <class Isa>
struct StripStep {
  using Word = typename Isa::Word;
  explicit StripStep(uint32_t) noexcept {}
  Word operator()(Word r) const noexcept {
    const Word large = Isa::greater(r & Isa::splat(kMagnitude), Isa::splat(kStripLimit - 1u));
    const Word offset =
        Isa::andNot(large, (r & Isa::splat(kSignBit)) | Isa::splat(kStripLimit));
    return Isa::tenthOfNormal(Isa::minus(Isa::plus(r, offset), offset));
  }
};

// The capped variant's step: R > cap first, then -cap > R, as the scalar code
// compares; a NaN on either side fails both. -cap is cap with its sign bit
// flipped: single(cap x -1.0) for every Cap but a NaN, and a NaN -cap is
// never an output (it fails its comparison). Then the tenth of the capped
// word, stripped. Its magnitude decides: above the word below kTinyLimit (a
// float comparison, false for a NaN) the word's tenth is normal and it goes
// to the multiply as it is; below kZeroLimit its tenth is a zero of its sign,
// so the word goes with its sign alone; every other word (a tenth that would
// be denormal, or a NaN) goes as +0.0. So the multiply never reads or makes
// a denormal.
template <class Isa>
struct CapStep {
  using Word = typename Isa::Word;
  Word cap, negativeCap;
  explicit CapStep(uint32_t capBits) noexcept
      : cap(Isa::splat(capBits)), negativeCap(Isa::splat(capBits ^ kSignBit)) {}
  Word operator()(Word r) const noexcept {
    const Word capped = Isa::select(Isa::above(r, cap), cap, Isa::atLeast(negativeCap, r));
    const Word magnitude = capped & Isa::splat(kMagnitude);
    const Word normalTenth = Isa::above(magnitude, Isa::splat(kTinyLimit - 1u));
    const Word nonzeroTenth = Isa::greater(magnitude, Isa::splat(kZeroLimit - 1u));
    const Word cleared = Isa::andNot(normalTenth, nonzeroTenth | Isa::splat(kMagnitude));
    return Isa::tenthOfNormal(Isa::andNot(cleared, capped));
  }
};

template <class Isa, class Variant>
using StepOf =
    std::conditional_t<Variant::kId == VariantId::Capped, CapStep<Isa>,
                       std::conditional_t<Variant::kId == VariantId::DenormalStrip,
                                          StripStep<Isa>, PlainStep<Isa>>>;

// The one walk over count elements, a vector at a time: step(n, lanes) for
// each whole vector from element 0, with lanes the loads and stores of a
// whole vector, then once for the partial vector at the end, with lanes
// those of its first count - n lanes alone.
template <class Isa>
struct WholeVector {
  static typename Isa::Word load(const void* p) noexcept { return Isa::load(p); }
  static void store(void* p, typename Isa::Word w) noexcept { Isa::store(p, w); }
};
template <class Isa>
struct PartialVector {
  int32_t lanes;
  typename Isa::Word load(const void* p) const noexcept { return Isa::loadPartial(p, lanes); }
  void store(void* p, typename Isa::Word w) const noexcept { Isa::storePartial(p, w, lanes); }
};
template <class Isa, class Step>
void forEachVector(int32_t count, Step step) noexcept {
  int32_t n = 0;
  for (; n + Isa::kLanes <= count; n += Isa::kLanes) step(n, WholeVector<Isa>{});
  if (n < count) step(n, PartialVector<Isa>{count - n});
}

// Lane 0 of w.
template <class Isa>
uint32_t firstLane(typename Isa::Word w) noexcept {
  uint32_t lane;
  Isa::storePartial(&lane, w, 1);
  return lane;
}

// Elements offset .. offset+frames-1, as volts::run: the held operands come in
// through scaledA and scaledB, the last operands and output go out through
// them and result. The loop has no branch on formula or input case; the
// partial vector at the end goes through the same arithmetic as the others.
template <class Isa, class Variant, int K, Inputs In>
void run(const float* a, const float* b, float* c, int32_t offset, int32_t frames,
         uint32_t& scaledA, uint32_t& scaledB, uint32_t& result, uint32_t capBits) noexcept {
  if (frames < 1) return;
  using Word = typename Isa::Word;
  constexpr bool kA = kReadsA<K, In>;
  constexpr bool kB = kReadsB<K, In>;
  // The modules' own floating-point mode for the whole call; the caller's
  // comes back on return. Cap arrives in a register, and CLEAR's and SET's
  // word is known to the compiler (kKnownWord): both pinned, so that the
  // arithmetic on them is done after the switch.
  const FloatModeGuard mode;
  const StepOf<Isa, Variant> output(FloatModeGuard::pinned(capBits));
  const Word opaqueZero = Isa::splat(kKnownWord<K> ? FloatModeGuard::pinned(0u) : 0u);
  const Word heldA = Isa::splat(scaledA);
  const Word heldB = Isa::splat(scaledB);
  const float* pa = kA ? a + offset : nullptr;
  const float* pb = kB ? b + offset : nullptr;
  float* pc = c + offset;
  // The last element's operands, taken before anything is stored: C may be
  // the buffer of A or B.
  const int32_t last = frames - 1;
  if constexpr (kA) scaledA = firstLane<Isa>(Isa::scale(Isa::loadPartial(pa + last, 1)));
  if constexpr (kB) scaledB = firstLane<Isa>(Isa::scale(Isa::loadPartial(pb + last, 1)));
  forEachVector<Isa>(frames, [&](int32_t n, auto lanes) {
    Word wa = heldA, wb = heldB;
    if constexpr (kA) wa = Isa::scale(lanes.load(pa + n));
    if constexpr (kB) wb = Isa::scale(lanes.load(pb + n));
    lanes.store(pc + n, output(guardedWord<K>(wa, wb, opaqueZero)));
  });
  std::memcpy(&result, pc + last, sizeof result);
}

// The input step alone, on sample patterns: the scale a routine applies to
// every operand it reads (VoltsSteps.h).
template <class Isa>
void inputs(const uint32_t* samples, uint32_t* out, int32_t count) noexcept {
  if (count < 1) return;
  const FloatModeGuard mode;
  forEachVector<Isa>(count, [&](int32_t n, auto lanes) {
    lanes.store(out + n, Isa::scale(lanes.load(samples + n)));
  });
}

// The output step alone, on formula words: what a routine does after the
// formula (VoltsSteps.h).
template <class Isa, class Variant>
void outputs(const uint32_t* words, uint32_t* out, int32_t count, uint32_t capBits) noexcept {
  if (count < 1) return;
  const FloatModeGuard mode;
  const StepOf<Isa, Variant> output(FloatModeGuard::pinned(capBits));
  forEachVector<Isa>(count, [&](int32_t n, auto lanes) {
    lanes.store(out + n, output(lanes.load(words + n)));
  });
}

// The held output in every element of the range.
template <class Isa>
void fill(float* c, int32_t offset, int32_t frames, uint32_t pattern) noexcept {
  if (frames < 1) return;
  const typename Isa::Word w = Isa::splat(pattern);
  float* dst = c + offset;
  forEachVector<Isa>(frames, [&](int32_t n, auto lanes) { lanes.store(dst + n, w); });
}

template <class Isa, class Variant>
struct Routines {
  static constexpr FillStep kFill = &fill<Isa>;
  template <Inputs In, int K>
  static constexpr Kernel get() noexcept {
    return &run<Isa, Variant, K, sameReads<K, In>()>;
  }
};

// One variant's routines and steps on one path: objects of their own per
// variant, so that a library refers only to the tables of the variant it
// runs.
template <class Isa, class Variant>
inline constexpr KernelTable kPathTable = makeKernelTable<Routines<Isa, Variant>>();
template <class Isa, class Variant>
inline constexpr StepTable kPathSteps{&inputs<Isa>, &outputs<Isa, Variant>};

}  // namespace volts::simd
