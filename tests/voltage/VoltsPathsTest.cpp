// Every compiled path of the per-sample routines (scalar, SSE2, AVX2), called
// directly, bit for bit against the scalar model in
// verification/reference/VoltsElement.h: all 48 routines of each variant over
// edge, random and tiny-result streams, in calls of every length around the
// vector widths at unaligned offsets, with the carried operands and result
// checked after each call and the cells around the range untouched; a call
// whose output is its own input buffer; the fill of the held output likewise.
// The two steps alone are swept over the bands of words where the exact
// arithmetic is hand-made (tenths below 2^-126, the strip below 2^-89). A
// path this processor cannot run is reported as skipped.
#include <bit>
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "host/FloatMode.h"
#include "modules/voltage/paths/VoltsPaths.h"
#include "modules/voltage/paths/VoltsSteps.h"
#include "voltage/Avx2Counted.h"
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
};
// None of them on a vector boundary, so that the routines see unaligned
// buffers.
constexpr Layout kLayouts[] = {{"C behind A and B in the page", 1028, 1028, 1028 - 4 * kGuard - 48},
                               {"C ahead of A and B in the page", 1028, 1076, 1124 - 4 * kGuard}};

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

TEST_P(VoltsPath, EveryRoutineMatchesTheModelBitForBit) {
  const Path path = GetParam();
  const Streams& s = streams();
  const auto n = static_cast<int32_t>(s.a.size());
  for (const Layout& layout : kLayouts) {
    const Buffers buffers(layout, s);
    const float* pa = buffers.a();
    const float* pb = buffers.b();
    float* pc = buffers.c();
    const auto cellOf = [&](int32_t i) { return std::bit_cast<uint32_t>(pc[i]); };
    for (int32_t v = 0; v < volts::kVariantCount; ++v) {
      const auto variant = static_cast<VariantId>(v);
      const volts::KernelTable& table = *volts::compiledTable(variant, path);
      for (uint32_t cap : capsOf(variant)) {
        for (int32_t in = 0; in < volts::kInputCases; ++in) {
          const auto inputs = static_cast<volts::Inputs>(in);
          const bool readsA = inputs != volts::Inputs::BStreams;
          const bool readsB = inputs != volts::Inputs::AStreams;
          for (int k = 0; k < formula::kCount; ++k) {
            const std::string label = what(path, variant, k, inputs, cap) + ", " + layout.name;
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
  for (int32_t v = 0; v < volts::kVariantCount; ++v) {
    const auto variant = static_cast<VariantId>(v);
    for (uint32_t cap : {0x7F800000u, 0x41200000u, 0x00000000u, 0xC0400000u, 0x80000000u}) {
      if (variant != VariantId::Capped && cap != 0x7F800000u) continue;
      volts::compiledSteps(variant, path)
          ->outputs(words.data(), out.data(), static_cast<int32_t>(words.size()), cap);
      int failures = 0;
      for (size_t i = 0; i < words.size() && failures < 5; ++i) {
        const uint32_t want = voltsref::output(kModelOf[v], words[i], cap, false);
        if (out[i] != want) {
          ++failures;
          ADD_FAILURE() << volts::pathName(path) << ", variant " << v << ", cap 0x" << std::hex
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
  // One input step for every variant.
  volts::compiledSteps(VariantId::Plain, path)
      ->inputs(words.data(), out.data(), static_cast<int32_t>(words.size()));
  int failures = 0;
  for (size_t i = 0; i < words.size() && failures < 5; ++i) {
    const uint32_t want = voltsref::toVolts(words[i]);
    if (out[i] == want) continue;
    ++failures;
    ADD_FAILURE() << volts::pathName(path) << ": sample 0x" << std::hex << words[i] << " gives 0x"
                  << out[i] << ", expected 0x" << want;
  }
}

// A host may hand one buffer as both an input and the output. Every element
// is read before it is written, and the operand carried out of the call is
// the last input, not the output written over it.
TEST_P(VoltsPath, ARoutineWritingOverItsInputMatchesTheModel) {
  const Path path = GetParam();
  const Streams& s = streams();
  const auto n = static_cast<int32_t>(s.a.size());
  constexpr uint32_t kCap = 0x41200000u;
  const auto both = static_cast<int32_t>(volts::Inputs::Both);
  for (int32_t v = 0; v < volts::kVariantCount; ++v) {
    const auto variant = static_cast<VariantId>(v);
    const volts::KernelTable& table = *volts::compiledTable(variant, path);
    for (int k : {0, 4, 6, 7, 11}) {
      for (const bool overA : {true, false}) {
        std::vector<float> a(s.a.size()), b(s.b.size());
        for (size_t i = 0; i < a.size(); ++i) {
          a[i] = std::bit_cast<float>(s.a[i]);
          b[i] = std::bit_cast<float>(s.b[i]);
        }
        float* c = overA ? a.data() : b.data();
        uint32_t scaledA = 0, scaledB = 0, result = 0;
        table.routine[both][k](a.data(), b.data(), c, 0, n, scaledA, scaledB, result, kCap);
        const std::string label = what(path, variant, k, volts::Inputs::Both, kCap) +
                                  (overA ? ", C over A" : ", C over B");
        for (size_t i = 0; i < s.a.size(); ++i) {
          const uint32_t word = voltsref::formulaWord(k, voltsref::toVolts(s.a[i]),
                                                      voltsref::toVolts(s.b[i]));
          ASSERT_EQ(voltsref::output(kModelOf[v], word, kCap, false),
                    std::bit_cast<uint32_t>(c[i]))
              << label << ", element " << i;
        }
        if (voltsref::usesA(k)) {
          EXPECT_EQ(voltsref::toVolts(s.a.back()), scaledA) << label;
        }
        if (voltsref::usesB(k)) {
          EXPECT_EQ(voltsref::toVolts(s.b.back()), scaledB) << label;
        }
        EXPECT_EQ(std::bit_cast<uint32_t>(c[static_cast<size_t>(n - 1)]), result) << label;
      }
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

// The AVX2 path hands no denormal to a multiply or an FMA and makes none, on
// any data: every routine of every variant over the edge, random and
// tiny-result streams, with denormal and NaN Caps, and both steps over the
// bands of hand-made arithmetic, in its build whose multiplies count the
// denormals they see; the same bits as the path's own routines.
TEST(VoltsAvx2, NoMultiplyReadsOrMakesADenormal) {
  if (!volts::pathRuns(Path::Avx2)) GTEST_SKIP() << "avx2 does not run on this processor";
  // The count sees a denormal operand (2^-149 x 2^30, a normal product).
  avx2counted::resetCounts();
  avx2counted::countedProduct(0x00000001u, 0x4E800000u);
  ASSERT_EQ(8, avx2counted::counts().denormalLanes);
  avx2counted::resetCounts();

  const Streams& s = streams();
  const auto n = static_cast<int32_t>(s.a.size());
  std::vector<float> a(s.a.size()), b(s.b.size()), got(s.a.size()), want(s.a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = std::bit_cast<float>(s.a[i]);
    b[i] = std::bit_cast<float>(s.b[i]);
  }
  const std::vector<uint32_t>& words = sweepWords();
  std::vector<uint32_t> gotWords(words.size()), wantWords(words.size());
  const auto count = static_cast<int32_t>(words.size());
  for (int32_t v = 0; v < volts::kVariantCount; ++v) {
    const auto variant = static_cast<VariantId>(v);
    const volts::KernelTable& counted = *avx2counted::table(variant);
    const volts::KernelTable& real = *volts::compiledTable(variant, Path::Avx2);
    const std::vector<uint32_t> caps =
        variant == VariantId::Capped
            ? std::vector<uint32_t>{0x41200000u, 0x00000003u, 0x807FFFFFu, 0x021FFFFFu,
                                    0x7FC00000u, 0xFF812345u, 0x80000000u}
            : std::vector<uint32_t>{0u};
    for (uint32_t cap : caps) {
      for (int32_t in = 0; in < volts::kInputCases; ++in) {
        for (int k = 0; k < formula::kCount; ++k) {
          // Held operands: a denormal and a signalling NaN, in volts.
          uint32_t sA = 0x00000A00u, sB = 0x7F812345u, res = 0;
          uint32_t rA = sA, rB = sB, rRes = 0;
          counted.routine[in][k](a.data(), b.data(), got.data(), 0, n, sA, sB, res, cap);
          real.routine[in][k](a.data(), b.data(), want.data(), 0, n, rA, rB, rRes, cap);
          ASSERT_EQ(0, std::memcmp(got.data(), want.data(), sizeof(float) * got.size()))
              << what(Path::Avx2, variant, k, static_cast<volts::Inputs>(in), cap);
        }
      }
      const volts::StepTable& countedSteps = *avx2counted::steps(variant);
      countedSteps.inputs(words.data(), gotWords.data(), count);
      countedSteps.outputs(words.data(), gotWords.data(), count, cap);
      volts::compiledSteps(variant, Path::Avx2)->outputs(words.data(), wantWords.data(), count, cap);
      ASSERT_EQ(gotWords, wantWords) << "variant " << v << ", cap 0x" << std::hex << cap;
    }
  }
  const avx2counted::Counts c = avx2counted::counts();
  EXPECT_GT(c.products, 0);
  EXPECT_EQ(0, c.denormalLanes) << "a multiply met the denormal 0x" << std::hex
                                << c.firstDenormal;
}

INSTANTIATE_TEST_SUITE_P(Paths, VoltsPath,
                         ::testing::Values(Path::Scalar, Path::Sse2, Path::Avx2),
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
  EXPECT_EQ(&volts::activeTable<volts::PlainVolts>(), volts::compiledTable(VariantId::Plain, widest));
  EXPECT_EQ(&volts::activeTable<volts::CappedVolts>(),
            volts::compiledTable(VariantId::Capped, widest));
  EXPECT_EQ(&volts::activeTable<volts::DenormalStripVolts>(),
            volts::compiledTable(VariantId::DenormalStrip, widest));
  EXPECT_EQ(volts::compiledTable(static_cast<VariantId>(7), Path::Scalar), nullptr);
  EXPECT_EQ(volts::compiledTable(VariantId::Plain, static_cast<Path>(9)), nullptr);
  EXPECT_EQ(volts::compiledSteps(static_cast<VariantId>(7), Path::Scalar), nullptr);
  EXPECT_EQ(volts::compiledSteps(VariantId::Plain, static_cast<Path>(9)), nullptr);
  std::printf("voltage paths: active %s\n", volts::pathName(volts::activePath()));
}

}  // namespace
