// Every compiled path of the per-sample routines (scalar, SSE2, AVX2,
// AVX-512), called directly, bit for bit against the scalar model in
// verification/reference/VoltsElement.h: all 48 routines of each variant over
// edge, random and tiny-result streams, in calls of every length around the
// vector widths at unaligned offsets, on buffers placed so that the loops run
// up and down, with the carried operands and result
// checked after each call and the cells around the range untouched; the fill of
// the held output likewise. The output
// step alone is swept over the bands of words where the exact arithmetic is
// hand-made (tenths below 2^-126, the strip below 2^-89). A path this
// processor cannot run is reported as skipped.
#include <bit>
#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

#include "host/FloatMode.h"
#include "modules/voltage/VoltsPaths.h"
#include "modules/voltage/paths/VoltsSimd.h"
#include "voltage/VoltsHarness.h"

namespace {

using volts::Path;
using volts::VariantId;
using voltsref::Variant;
using voltstest::kUnwritten;  // the host's guard word: no routine writes it

constexpr int32_t kGuard = 24;                // cells checked on either side of a call

const Variant kModelOf[] = {Variant::Plain, Variant::Cap, Variant::Dn};

std::vector<uint32_t> capsOf(VariantId v) {
  if (v != VariantId::Capped) return {0u};
  return {0x00000000u, 0x41200000u, 0xC0400000u, 0x7F800000u, 0x7FC00000u, 0x00000010u};
}

// A sample whose pattern has the given exponent field and random sign and
// fraction: exponents near the bottom give scaled words, and words combined
// from them, whose tenth is tiny or denormal.
uint32_t withExponent(std::mt19937& rng, uint32_t exponent) {
  return (rng() & 0x807FFFFFu) | (exponent << 23);
}

struct Streams {
  std::vector<uint32_t> a, b;
};

Streams makeStreams() {
  Streams s;
  const auto& edges = voltstest::edgePatterns();
  for (uint32_t x : edges)
    for (uint32_t y : edges) {
      s.a.push_back(x);
      s.b.push_back(y);
    }
  std::mt19937 rng(8u);
  for (int i = 0; i < 400; ++i) {
    // Exponents 0..6 and around 2^-89 / 10 (field 34..38), and pairs sharing
    // the sign and exponent, whose scaled words XOR to tiny ones.
    const uint32_t e = (i % 3 == 0) ? rng() % 7 : (i % 3 == 1 ? 34 + rng() % 5 : rng() % 256);
    const uint32_t x = withExponent(rng, e);
    s.a.push_back(x);
    s.b.push_back(i % 2 == 0 ? ((x & 0xFF800000u) | (rng() & 0x7FFFFFu)) : rng());
  }
  return s;
}

const Streams& streams() {
  static const Streams s = makeStreams();
  return s;
}

// Lengths around every vector width, run one after the other.
constexpr int32_t kCalls[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   9,  15,
                              16, 17, 31, 32, 33, 47, 64, 100, -3, 255};

std::string what(Path p, VariantId v, int k, volts::Inputs in, uint32_t cap) {
  char text[120];
  std::snprintf(text, sizeof text, "%s, variant %d, formula %d, input case %d, cap 0x%08X",
                volts::pathName(p), static_cast<int>(v), k, static_cast<int>(in), cap);
  return text;
}

// Each variant's table on a path, and beside it the build for denormal data
// and the build for processors without the assist where the path has them:
// every test of a path holds each.
struct Build {
  int32_t variant;
  const volts::KernelTable* table;
  const char* suffix;  // for reports
};
std::vector<Build> buildsOf(Path path) {
  std::vector<Build> builds;
  for (int32_t v = 0; v < volts::kVariantCount; ++v) {
    const volts::KernelTable* table = volts::compiledTable(static_cast<VariantId>(v), path);
    builds.push_back({v, table, ""});
    if (table->denormal != nullptr) builds.push_back({v, table->denormal, " (denormal data)"});
    if (table->unassisted != nullptr)
      builds.push_back({v, table->unassisted, " (without the assist)"});
  }
  return builds;
}

class VoltsPath : public ::testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (volts::compiledTable(VariantId::Plain, GetParam()) == nullptr)
      GTEST_SKIP() << volts::pathName(GetParam()) << " is not built into this build";
    if (!volts::pathRuns(GetParam()))
      GTEST_SKIP() << volts::pathName(GetParam()) << " does not run on this processor";
  }
};

// Buffers A, B and C for the streams, with kGuard cells either side of C:
// each starts where in its page the layout says (in bytes), in a page-aligned
// allocation of its own that ends at its last cell, so that the sanitizer and
// valgrind stages see any read past it.
struct Layout {
  const char* name;
  uint32_t a, b, c;  // byte offsets in a page, multiples of 4
  bool down;         // the vector paths run their loop from the last vector down
};
// None of them on a vector boundary, so that the routines see unaligned
// buffers; the output behind its inputs in the page, and a little ahead of
// them.
constexpr Layout kLayouts[] = {
    {"output behind its inputs", 1028, 1028, 1028 - 4 * kGuard - 48, false},
    {"output just ahead of its inputs", 1028, 1076, 1124 - 4 * kGuard, true}};

class PageBuffer {
 public:
  PageBuffer(uint32_t offset, size_t cells) : size_(offset + cells * sizeof(float)) {
    base_ = static_cast<char*>(::operator new(size_, std::align_val_t{4096}));
    cells_ = reinterpret_cast<float*>(base_ + offset);
  }
  ~PageBuffer() { ::operator delete(base_, size_, std::align_val_t{4096}); }
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  float* cells() const { return cells_; }

 private:
  size_t size_;
  char* base_;
  float* cells_;
};

class Buffers {
 public:
  Buffers(const Layout& layout, const Streams& s)
      : n_(s.a.size()),
        a_(layout.a, n_),
        b_(layout.b, n_),
        c_(layout.c, n_ + 2 * kGuard) {
    for (size_t i = 0; i < n_; ++i) {
      a_.cells()[i] = std::bit_cast<float>(s.a[i]);
      b_.cells()[i] = std::bit_cast<float>(s.b[i]);
    }
  }
  const float* a() const { return a_.cells(); }
  const float* b() const { return b_.cells(); }
  // C's first element, kGuard cells into its buffer.
  float* c() const { return c_.cells() + kGuard; }
  void clearC() const {
    for (size_t i = 0; i < n_ + 2 * kGuard; ++i) c_.cells()[i] = std::bit_cast<float>(kUnwritten);
  }

 private:
  size_t n_;
  PageBuffer a_, b_, c_;
};

// An instruction set of kWidth lanes, as runsDown sees one.
template <int32_t kWidth>
struct AnyIsa {
  static constexpr int32_t kLanes = kWidth;
};

// Which way loops over vectors of kWidth lanes run for these buffers, an
// input not read null.
template <int32_t kWidth = 8>
bool runsDown(const float* pc, const float* pa, const float* pb, int32_t frames) {
  using volts::simd::runsDown;
  using Isa = AnyIsa<kWidth>;
  if (pa != nullptr && pb != nullptr) return runsDown<Isa, true, true>(pc, pa, pb, frames);
  if (pa != nullptr) return runsDown<Isa, true, false>(pc, pa, pb, frames);
  if (pb != nullptr) return runsDown<Isa, false, true>(pc, pa, pb, frames);
  return runsDown<Isa, false, false>(pc, pa, pb, frames);
}

// The last call of the test below, the rest of the streams, is long enough
// for every path's loops to run down where the layout says.
int32_t lastCall() {
  int32_t sum = 0;
  for (int32_t frames : kCalls) sum += frames > 0 ? frames : 0;
  return static_cast<int32_t>(streams().a.size()) - sum;
}

TEST_P(VoltsPath, EveryRoutineMatchesTheModelBitForBit) {
  const Path path = GetParam();
  const Streams& s = streams();
  const auto n = static_cast<int32_t>(s.a.size());
  for (const Layout& layout : kLayouts) {
    const Buffers buffers(layout, s);
    const float* pa = buffers.a();
    const float* pb = buffers.b();
    float* pc = buffers.c();
    // The layout takes the loops the way it says in the last call, whichever
    // inputs are read, at every width.
    const int32_t last = lastCall();
    ASSERT_GE(last, volts::simd::shortestDown(16));
    for (const bool down : {runsDown<4>(pc + n - last, pa + n - last, pb + n - last, last),
                            runsDown<8>(pc + n - last, pa + n - last, nullptr, last),
                            runsDown<16>(pc + n - last, nullptr, pb + n - last, last)})
      EXPECT_EQ(down, layout.down) << layout.name;
    const auto cellOf = [&](int32_t i) { return std::bit_cast<uint32_t>(pc[i]); };
    for (const Build& build : buildsOf(path)) {
      const int32_t v = build.variant;
      const auto variant = static_cast<VariantId>(v);
      const volts::KernelTable& table = *build.table;
      for (uint32_t cap : capsOf(variant)) {
        for (int32_t in = 0; in < volts::kInputCases; ++in) {
          const auto inputs = static_cast<volts::Inputs>(in);
          const bool readsA = inputs != volts::Inputs::BStreams;
          const bool readsB = inputs != volts::Inputs::AStreams;
          for (int k = 0; k < formula::kCount; ++k) {
            const std::string label =
                what(path, variant, k, inputs, cap) + build.suffix + ", " + layout.name;
            // Held operands: a signalling NaN and a denormal, already in volts.
            const uint32_t heldA = 0x7F812345u, heldB = 0x80000001u;
            uint32_t scaledA = heldA, scaledB = heldB, result = 0x12345678u;
            buffers.clearC();
            int32_t offset = 0;
            int failures = 0;
            std::vector<int32_t> calls(std::begin(kCalls), std::end(kCalls));
            calls.push_back(0);  // the rest of the streams, filled in below
            for (int32_t& frames : calls) {
              if (&frames == &calls.back()) frames = n - offset;
              const uint32_t beforeA = scaledA, beforeB = scaledB, beforeResult = result;
              table.routine[in][k](pa, pb, pc, offset, frames, scaledA, scaledB, result, cap);
              const int32_t written = frames > 0 ? frames : 0;
              for (int32_t i = offset - kGuard; i < offset + written + kGuard; ++i) {
                const bool inside = i >= offset && i < offset + written;
                if (!inside && (i >= offset || i < 0)) {
                  if (cellOf(i) != kUnwritten && failures++ < 3)
                    ADD_FAILURE() << label << ": C[" << i << "] written outside the call";
                  continue;
                }
                if (!inside) continue;
                const uint32_t x = readsA ? s.a[static_cast<size_t>(i)] : 0u;
                const uint32_t y = readsB ? s.b[static_cast<size_t>(i)] : 0u;
                const uint32_t wa = readsA ? voltsref::toVolts(x) : heldA;
                const uint32_t wb = readsB ? voltsref::toVolts(y) : heldB;
                const uint32_t want =
                    voltsref::output(kModelOf[v], voltsref::formulaWord(k, wa, wb), cap, false);
                if (cellOf(i) != want && failures++ < 3)
                  ADD_FAILURE() << label << ": C[" << i << "] = 0x" << std::hex << cellOf(i)
                                << ", expected 0x" << want << " (a 0x" << x << ", b 0x" << y << ")";
              }
              if (written == 0) {
                EXPECT_EQ(scaledA, beforeA) << label;
                EXPECT_EQ(scaledB, beforeB) << label;
                EXPECT_EQ(result, beforeResult) << label;
              } else {
                const int32_t last = offset + written - 1;
                const bool usesA = voltsref::usesA(k), usesB = voltsref::usesB(k);
                const uint32_t wantA =
                    readsA && usesA ? voltsref::toVolts(s.a[static_cast<size_t>(last)]) : beforeA;
                const uint32_t wantB =
                    readsB && usesB ? voltsref::toVolts(s.b[static_cast<size_t>(last)]) : beforeB;
                EXPECT_EQ(scaledA, wantA) << label << ", after " << frames;
                EXPECT_EQ(scaledB, wantB) << label << ", after " << frames;
                EXPECT_EQ(result, cellOf(last)) << label << ", after " << frames;
              }
              offset += written;
            }
            ASSERT_EQ(failures, 0) << label;
          }
        }
      }
    }
  }
}

// Words from the bands where the paths do their own exact arithmetic: tenths
// below 2^-126 (exponent fields 0..5), the strip limit 2^-89 (fields 34..40),
// the largest words (fields 251..255, where 10x and its doublings overflow),
// and a stride through all of them.
std::vector<uint32_t> sweepWords() {
  std::vector<uint32_t> words;
  for (uint32_t sign : {0u, 0x80000000u}) {
    for (uint32_t e : {0u, 1u, 2u, 3u, 4u, 5u, 34u, 35u, 36u, 37u, 38u, 39u, 40u, 251u, 252u, 253u,
                       254u, 255u}) {
      const uint32_t base = sign | (e << 23);
      for (uint32_t f = 0; f < 0x800000u; f += 193) words.push_back(base | f);
      for (uint32_t f : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 0x1FFFFFu, 0x200000u, 0x200001u, 0x400000u,
                         0x7FFFFEu, 0x7FFFFFu})
        words.push_back(base | f);
    }
  }
  for (uint64_t w = 7; w <= 0xFFFFFFFFu; w += 65521) words.push_back(static_cast<uint32_t>(w));
  return words;
}

TEST_P(VoltsPath, OutputStepMatchesTheModelOverWholeBands) {
  const Path path = GetParam();
  static const std::vector<uint32_t> words = sweepWords();
  std::vector<uint32_t> out(words.size());
  for (const Build& build : buildsOf(path)) {
    const int32_t v = build.variant;
    const auto variant = static_cast<VariantId>(v);
    for (uint32_t cap : {0x7F800000u, 0x41200000u, 0x00000000u, 0xC0400000u, 0x80000000u}) {
      if (variant != VariantId::Capped && cap != 0x7F800000u) continue;
      build.table->outputs(words.data(), out.data(), static_cast<int32_t>(words.size()), cap);
      int failures = 0;
      for (size_t i = 0; i < words.size() && failures < 5; ++i) {
        const uint32_t want = voltsref::output(kModelOf[v], words[i], cap, false);
        if (out[i] != want) {
          ++failures;
          ADD_FAILURE() << volts::pathName(path) << build.suffix << ", variant " << v
                        << ", cap 0x" << std::hex
                        << cap << ": word 0x" << words[i] << " gives 0x" << out[i]
                        << ", expected 0x" << want;
        }
      }
    }
  }
}

TEST_P(VoltsPath, InputStepMatchesTheModelOverWholeBands) {
  const Path path = GetParam();
  static const std::vector<uint32_t> words = sweepWords();
  std::vector<uint32_t> out(words.size());
  for (const Build& build : buildsOf(path)) {
    if (build.variant != 0) continue;  // one input step for every variant
    build.table->inputs(words.data(), out.data(), static_cast<int32_t>(words.size()));
    int failures = 0;
    for (size_t i = 0; i < words.size() && failures < 5; ++i) {
      const uint32_t want = voltsref::toVolts(words[i]);
      if (out[i] == want) continue;
      ++failures;
      ADD_FAILURE() << volts::pathName(path) << build.suffix << ": sample 0x" << std::hex
                    << words[i] << " gives 0x" << out[i] << ", expected 0x" << want;
    }
  }
}

// A routine tells whether it met denormals, which is what takes a module
// onto the build for denormal data and keeps it there while they come:
// denormal samples; in the plain variant (whose tenth reads the formula word)
// a word of exponent field 0 from normal samples; and in the builds whose
// tenth can be denormal (slowTenthsBelow kTinyLimit: the hardware multiply
// on the paths without FMA, the one FMA of the builds for processors without
// the assist), a word whose tenth is denormal (the build for denormal data
// of the paths without FMA tests such words by a comparison that reads a
// denormal). Only the plain variant's routines answer, and only on
// processors that take the builds for denormal data; every other routine
// answers no, without the read of MXCSR that would cost each call.
TEST_P(VoltsPath, TellsWhetherItMetDenormals) {
  if (!semhost::threadRaisesDenormalFlag())
    GTEST_SKIP() << "this thread raises no denormal flag";
  // Whether a case meets denormals: always, never, or where the build's
  // tenth can be denormal.
  enum class Meets { No, Yes, WhereTenthsAreDenormal };
  struct Case {
    const char* what;
    uint32_t a, b;
    int formula;
    bool plainOnly;
    Meets meets;
  };
  const Case cases[] = {
      {"normal samples, 0.5 AND 0.25", 0x3F000000u, 0x3E800000u, 0, false, Meets::No},
      {"denormal samples, OR", 0x00004000u, 0x00000100u, 1, false, Meets::Yes},
      // Scaled 0x40A00100 XOR 0x40A00000: the word 0x00000100.
      {"normal samples, a denormal XOR", 0x3F0000CDu, 0x3F000000u, 4, true, Meets::Yes},
      // Scaled 0x40A00000 XOR 0x41A00000: the word 2^-125, whose tenth is
      // denormal.
      {"normal samples, an XOR of denormal tenth", 0x3F000000u, 0x40000000u, 4, true,
       Meets::WhereTenthsAreDenormal},
  };
  constexpr int32_t kFrames = 40;
  for (const Build& build : buildsOf(GetParam())) {
    for (const Case& c : cases) {
      if (c.plainOnly && build.variant != 0) continue;
      const std::vector<float> a(kFrames, std::bit_cast<float>(c.a));
      const std::vector<float> b(kFrames, std::bit_cast<float>(c.b));
      std::vector<float> out(kFrames);
      uint32_t scaledA = 0, scaledB = 0, result = 0;
      const bool meets = c.meets == Meets::Yes ||
                         (c.meets == Meets::WhereTenthsAreDenormal &&
                          build.table->slowTenthsBelow == volts::kTinyLimit);
      const bool want = meets && static_cast<VariantId>(build.variant) == VariantId::Plain &&
                        volts::denormalOperandsAssisted();
      bool told = !want;
      semhost::callInMode(semhost::defaultFloatMode(), [&] {
        told = build.table->routine[0][c.formula](a.data(), b.data(), out.data(), 0, kFrames,
                                                  scaledA, scaledB, result, 0x41200000u);
      });
      EXPECT_EQ(want, told) << volts::pathName(GetParam()) << build.suffix << ", variant "
                            << build.variant << ": " << c.what;
    }
  }
}

TEST_P(VoltsPath, FillWritesThePatternInTheRangeOnly) {
  const volts::KernelTable& table = *volts::compiledTable(VariantId::Plain, GetParam());
  std::vector<float> c(300);
  for (int32_t offset : {0, 1, 3, 7}) {
    for (int32_t frames : {-2, 0, 1, 3, 4, 7, 8, 15, 16, 17, 33, 64, 250}) {
      for (float& cell : c) cell = std::bit_cast<float>(kUnwritten);
      // A signalling NaN pattern: the fill stores it untouched.
      table.fill(c.data(), offset, frames, 0x7F80ABCDu);
      for (int32_t i = 0; i < static_cast<int32_t>(c.size()); ++i) {
        const bool inside = i >= offset && i < offset + frames;
        ASSERT_EQ(std::bit_cast<uint32_t>(c[static_cast<size_t>(i)]), inside ? 0x7F80ABCDu : kUnwritten)
            << volts::pathName(GetParam()) << ", offset " << offset << ", frames " << frames
            << ", cell " << i;
      }
    }
  }
}

// Which way the vector loops run: from the last vector down only where an
// input lies a little behind the output in the page, no input a little ahead
// of it, the output apart from the inputs, and the call 128 elements or
// more (768 for 16 lanes). Offsets in bytes from a page; each buffer in
// pages of its own unless said.
TEST(VoltsLoopOrder, RunsDownOnlyWhereAnOutputLiesJustAheadOfAnInput) {
  struct Case {
    const char* what;
    int32_t a, b, c;  // byte offsets in the arena; -1: the input is not read
    int32_t frames;
    bool down;
  };
  constexpr int32_t P = 4096;
  const Case cases[] = {
      {"each at the same place in its page", 0, P, 2 * P, 256, false},
      {"C 16 bytes ahead of A and B", 16, P + 16, 2 * P + 32, 256, true},
      {"C 16 bytes ahead of A, B not read", 16, -1, 2 * P + 32, 256, true},
      {"C 16 bytes ahead of B, A not read", -1, 16, 2 * P + 32, 256, true},
      {"C 1008 bytes ahead of A", 0, -1, 2 * P + 1008, 256, true},
      {"C 1024 bytes ahead of A: far enough", 0, -1, 2 * P + 1024, 256, false},
      {"C 16 bytes behind A", 16, -1, 2 * P, 256, false},
      {"C ahead of A, behind B", 16, P + 64, 2 * P + 32, 256, false},
      {"C ahead of A within the page, one page on", 0, -1, P + 16, 256, true},
      {"C right after A", 0, -1, 512, 128, true},
      {"C 16 bytes ahead of A, a short call", 16, -1, 2 * P + 32, 127, false},
      {"C overlapping A from 16 bytes on", 0, -1, 16, 256, false},
      // 3088 bytes behind A, which is 1008 ahead in the page: overlapping.
      {"C overlapping A from behind", 3104, -1, 16, 1024, false},
      {"C in place of A", 0, -1, 0, 256, false},
      {"no input read", -1, -1, 2 * P + 16, 256, false},
  };
  std::vector<float> arena(4 * P / sizeof(float) + 1024);
  const auto at = [&](int32_t offset) -> float* {
    return offset < 0 ? nullptr : arena.data() + offset / static_cast<int32_t>(sizeof(float));
  };
  // Offsets in the arena count as offsets in a page when the arena starts
  // on one; otherwise every buffer moves alike, which keeps their distances.
  for (const Case& t : cases) {
    EXPECT_EQ(runsDown(at(t.c), at(t.a), at(t.b), t.frames), t.down) << t.what;
  }
  // The 16-lane loops take the choice from 768 elements on.
  EXPECT_FALSE(runsDown<16>(at(2 * P + 32), at(16), nullptr, 767));
  EXPECT_TRUE(runsDown<16>(at(2 * P + 32), at(16), nullptr, 768));
  EXPECT_TRUE(runsDown<4>(at(2 * P + 32), at(16), nullptr, 128));
}

INSTANTIATE_TEST_SUITE_P(Paths, VoltsPath,
                         ::testing::Values(Path::Scalar, Path::Sse2, Path::Avx2, Path::Avx512),
                         [](const auto& info) { return std::string(volts::pathName(info.param)); });

TEST(VoltsPathChoice, TheLibraryRunsTheWidestPathThisProcessorRuns) {
  EXPECT_TRUE(volts::pathRuns(Path::Scalar));
#if defined(__x86_64__) || defined(__i386__)
  // Every processor these modules are built for has SSE2.
  EXPECT_TRUE(volts::pathRuns(Path::Sse2));
#endif
  Path widest = Path::Scalar;
  for (int32_t p = 0; p < volts::kPathCount; ++p)
    if (volts::pathRuns(static_cast<Path>(p))) widest = static_cast<Path>(p);
  EXPECT_EQ(volts::activePath(), widest) << volts::pathName(volts::activePath());
  for (int32_t v = 0; v < volts::kVariantCount; ++v)
    EXPECT_EQ(&volts::activeTable(static_cast<VariantId>(v)),
              volts::buildForThisProcessor(
                  volts::compiledTable(static_cast<VariantId>(v), widest)));
  EXPECT_EQ(volts::compiledTable(static_cast<VariantId>(7), Path::Scalar), nullptr);
  EXPECT_EQ(volts::compiledTable(VariantId::Plain, static_cast<Path>(9)), nullptr);
  std::printf("voltage paths: active %s\n", volts::pathName(volts::activePath()));
}

// The vector paths' tables have a build for denormal data, a table of its
// own with none further; the scalar one has none. The plain and stripping
// variants' AVX2 and AVX-512 tables, and the capped variant's AVX-512 one,
// also have a build for processors without the assist (FMAs that may make
// denormals), which shares the table's build for denormal data and has none
// further; no other table has one. A module takes that build on such a
// processor, else the path's own; its table for denormal data is the active
// path's build on a processor whose multiplies take the assist, else the
// active table itself.
TEST(VoltsPathChoice, TheVectorPathsHaveTheirOtherBuilds) {
  for (int32_t p = 0; p < volts::kPathCount; ++p) {
    const auto path = static_cast<Path>(p);
    for (int32_t v = 0; v < volts::kVariantCount; ++v) {
      const volts::KernelTable* table = volts::compiledTable(static_cast<VariantId>(v), path);
      if (table == nullptr) continue;
      const std::string what = std::string(volts::pathName(path)) + ", variant " +
                               std::to_string(v);
      const bool hasDenormal = path != Path::Scalar;
      ASSERT_EQ(hasDenormal, table->denormal != nullptr) << what;
      if (hasDenormal) {
        EXPECT_NE(table, table->denormal) << what;
        EXPECT_EQ(nullptr, table->denormal->denormal) << what;
        EXPECT_EQ(nullptr, table->denormal->unassisted) << what;
      }
      const auto variant = static_cast<VariantId>(v);
      const bool hasUnassisted = (path == Path::Avx2 || path == Path::Avx512) &&
                                 (variant != VariantId::Capped || path == Path::Avx512);
      ASSERT_EQ(hasUnassisted, table->unassisted != nullptr) << what;
      if (!hasUnassisted) {
        EXPECT_EQ(table, volts::buildForThisProcessor(table)) << what;
        continue;
      }
      const volts::KernelTable& unassisted = *table->unassisted;
      EXPECT_NE(table, &unassisted) << what;
      EXPECT_EQ(table->denormal, unassisted.denormal) << what;
      EXPECT_EQ(nullptr, unassisted.unassisted) << what;
      EXPECT_EQ(volts::kTinyLimit, unassisted.slowTenthsBelow) << what;
      EXPECT_EQ(volts::denormalOperandsAssisted() ? table : &unassisted,
                volts::buildForThisProcessor(table))
          << what;
    }
  }
  const volts::KernelTable& active = volts::activeTable<volts::PlainVolts>();
  const volts::KernelTable* want =
      active.denormal != nullptr && volts::denormalOperandsAssisted() ? active.denormal : &active;
  EXPECT_EQ(want, &volts::denormalTable<volts::PlainVolts>());
}

// The last element's words that take a module onto the routines for
// denormal data when its routine cannot tell: a streamed operand scaled from
// a denormal sample (0 < |w| < 0x02200000, 10 x 2^-126), and in the plain
// variant a nonzero formula word whose tenth the fast routines compute from
// a denormal. A held operand is not read; zeros are not denormal.
template <class Variant, int K>
bool atEnd(volts::Inputs in, uint32_t a, uint32_t b, uint32_t slowTenthsBelow) {
  using volts::Inputs;
  switch (in) {
    case Inputs::Both: return volts::denormalAtEnd<Variant, K, Inputs::Both>(a, b, slowTenthsBelow);
    case Inputs::AStreams:
      return volts::denormalAtEnd<Variant, K, Inputs::AStreams>(a, b, slowTenthsBelow);
    case Inputs::BStreams:
      return volts::denormalAtEnd<Variant, K, Inputs::BStreams>(a, b, slowTenthsBelow);
  }
  return false;
}

constexpr uint32_t kWithFma = 0x00800000u;  // 2^-126: denormal words
constexpr uint32_t kWithoutFma = volts::kTinyLimit;  // words with denormal tenths

TEST(VoltsDenormalAtEnd, DenormalSamplesAndThePlainVariantsSlowWords) {
  using volts::Inputs;
  struct Case {
    const char* what;
    Inputs in;
    uint32_t a, b;
    bool plain, capped;  // OR, the plain and capped variants
  };
  const Case cases[] = {
      {"zeros", Inputs::Both, 0x00000000u, 0x80000000u, false, false},
      {"smallest from a denormal", Inputs::Both, 0x00000001u, 0x00000000u, true, true},
      {"largest from a denormal", Inputs::Both, 0x021FFFFFu, 0x41200000u, true, true},
      {"negative, from a denormal", Inputs::Both, 0x41200000u, 0x821FFFFFu, true, true},
      {"from the smallest normal", Inputs::Both, 0x02200000u, 0x41200000u, false, false},
      {"from a denormal, held", Inputs::BStreams, 0x021FFFFFu, 0x41200000u, false, false},
      {"from a denormal, streamed", Inputs::AStreams, 0x021FFFFFu, 0x41200000u, true, true},
      {"held, a denormal word", Inputs::BStreams, 0x00000003u, 0x00000000u, true, false},
      {"largest denormal word", Inputs::Both, 0x007FFFFFu, 0x007FFFFFu, true, true},
  };
  for (const Case& c : cases) {
    for (const uint32_t limit : {kWithFma, kWithoutFma}) {
      EXPECT_EQ(c.plain, (atEnd<volts::PlainVolts, 1>(c.in, c.a, c.b, limit))) << c.what;
      EXPECT_EQ(c.capped, (atEnd<volts::CappedVolts, 1>(c.in, c.a, c.b, limit))) << c.what;
    }
  }
  // Words made by XOR from two normal operands (x and 5.0), against each
  // limit: the paths with FMA are slow on denormal words, the others on every
  // word whose tenth is denormal. The capped variant goes by samples alone.
  struct Word {
    uint32_t word;
    bool withFma, withoutFma;
  };
  const Word words[] = {{0x00000000u, false, false}, {0x00000001u, true, true},
                        {0x80000001u, true, true},   {0x007FFFFFu, true, true},
                        {0x00800000u, false, true},  {0x821FFFFFu, false, true},
                        {0x02200000u, false, false}, {0x3F800000u, false, false}};
  constexpr auto plainXor = &volts::denormalAtEnd<volts::PlainVolts, 4, Inputs::Both>;
  constexpr auto cappedXor = &volts::denormalAtEnd<volts::CappedVolts, 4, Inputs::Both>;
  for (const Word& w : words) {
    const uint32_t a = 0x40A00000u ^ w.word;
    EXPECT_EQ(w.withFma, plainXor(a, 0x40A00000u, kWithFma)) << std::hex << w.word;
    EXPECT_EQ(w.withoutFma, plainXor(a, 0x40A00000u, kWithoutFma)) << std::hex << w.word;
    EXPECT_FALSE(cappedXor(a, 0x40A00000u, kWithoutFma)) << std::hex << w.word;
  }
}

// Each table's limit is its path's: the hardware multiply's where the tenth
// has no FMA.
TEST(VoltsDenormalAtEnd, EachPathsTableHoldsItsLimit) {
  for (int32_t p = 0; p < volts::kPathCount; ++p) {
    const auto path = static_cast<Path>(p);
    const volts::KernelTable* table = volts::compiledTable(VariantId::Plain, path);
    if (table == nullptr) continue;
    const bool fma = path == Path::Avx2 || path == Path::Avx512;
    EXPECT_EQ(fma ? kWithFma : kWithoutFma, table->slowTenthsBelow) << volts::pathName(path);
  }
}

}  // namespace
