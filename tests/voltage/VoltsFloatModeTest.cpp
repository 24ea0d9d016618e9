// The voltage arithmetic under whatever floating-point mode the host's thread
// has: flush-to-zero, denormals-are-zero, each rounding mode, unmasked
// exceptions, sticky flags already raised (and, on 32-bit x86, a hostile x87
// control word). Every result must be the bits the modules define, and every
// call must hand the caller's mode back exactly.
//
// The cases below are the ones a host in flush-to-zero/denormals-are-zero
// mode got wrong before the modules kept their own mode: a denormal tenth in
// the streaming and the held output, a tenth at the bottom of the normals
// that becomes denormal, the capped variant's stripped negative denormal
// (+0.0, never -0.0), and a denormal input sample before the x 10.
#include <bit>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/FloatMode.h"
#include "modules/voltage/paths/VoltsPaths.h"
#include "voltage/VoltsHarness.h"

namespace {

using namespace voltstest;
using semhost::FloatMode;
using semhost::kFloatModes;

constexpr uint32_t kCapTen = 0x41200000u;  // 10 volts

struct Measured {
  const char* what;
  const Module* module;
  int32_t formula;
  uint32_t a, b;       // samples
  uint32_t streaming;  // C while both inputs stream
  uint32_t held;       // the held output once both are static
};

std::vector<Measured> measuredCases() {
  return {
      {"0.5 XOR 0.25: R is the smallest normal, C a denormal", &kPlain, 4, 0x3F000000u,
       0x3E800000u, 0x000CCCCDu, 0x000CCCCDu},
      // 5.0 XOR 80.0 is 2^-123, whose tenth lies just below the smallest normal.
      {"0.5 XOR 8.0: R = 0x02000000, C the denormal 0x00666666", &kPlain, 4, 0x3F000000u,
       0x41000000u, 0x00666666u, 0x00666666u},
      {"capped, -0.5 XOR 0.25: R = -2^-126, its tenth stripped to +0.0", &kCap, 4, 0xBF000000u,
       0x3E800000u, 0x00000000u, 0x00000000u},
      {"a denormal sample: 1.4e-45 x 10 is not zero", &kPlain, 6, 0x00000001u, 0x00000000u,
       0x00000001u, 0x00000001u},
      {"DN, 0.5 XOR 0.25: stripped while streaming, the held output keeps its denormal", &kDn, 4,
       0x3F000000u, 0x3E800000u, 0x00000000u, 0x000CCCCDu},
  };
}

// The modes of the table this thread keeps as set, the default one too. One
// it does not keep (valgrind drops most of them) can be checked by no one:
// it is named and left out.
std::vector<const FloatMode*> modesKeptHere() {
  std::string notKept;
  std::vector<const FloatMode*> kept = semhost::modesKept(true, &notKept);
  if (!notKept.empty())
    std::printf("caller modes not kept by this thread, not checked: %s\n", notKept.c_str());
  return kept;
}

std::string label(const Measured& c, const FloatMode& mode) {
  return std::string(c.what) + ", caller in " + mode.name;
}

TEST(VoltsFloatMode, TheMeasuredCasesGiveTheDefinedBitsInEveryCallerMode) {
  constexpr int32_t kFrames = 37;  // not a multiple of any vector width
  const std::vector<const FloatMode*> modes = modesKeptHere();
  for (const Measured& c : measuredCases()) {
    const Module& m = *c.module;
    // The model agrees with the table, so the table states the defined bits.
    const uint32_t cap = m.variant == Variant::Cap ? kCapTen : 0u;
    EXPECT_EQ(c.streaming, voltsref::element(m.variant, c.formula, c.a, c.b, cap)) << c.what;
    EXPECT_EQ(c.held, voltsref::element(m.variant, c.formula, c.a, c.b, cap, true)) << c.what;
    for (const FloatMode* kept : modes) {
      const FloatMode& mode = *kept;
      const std::string what = label(c, mode);
      semhost::InstanceOptions options;
      options.floatMode = &mode;
      auto inst = openModule(m, options);
      inst->setTracing(false);
      if (m.variant == Variant::Cap) inst->setInput(m.descCap, kCapTen);
      inst->setInput(kDescGuiToDsp, static_cast<uint32_t>(c.formula));
      // The held inputs are read at the clock, which the block moves on.
      fillCells(*inst, m.descA, 0, 2 * kFrames, c.a);
      fillCells(*inst, m.descB, 0, 2 * kFrames, c.b);

      selectCase(*inst, m, Case::Both);
      inst->runBlock(kFrames);
      for (int32_t k = 0; k < kFrames; ++k)
        ASSERT_EQ(c.streaming, cell(*inst, m.descC, k)) << what << ", streaming, element " << k;

      // Both held: the output is computed once, at selection, and filled;
      // the first element of the call is marked (first selections of the
      // module's life).
      selectCase(*inst, m, Case::Static);
      inst->runBlock(kFrames);
      EXPECT_EQ(voltsref::marked(m.variant, c.held), cell(*inst, m.descC, 0)) << what << ", held";
      for (int32_t k = 1; k < kFrames; ++k)
        ASSERT_EQ(c.held, cell(*inst, m.descC, k)) << what << ", held, element " << k;

      EXPECT_EQ(0, inst->modeViolations()) << what << ": " << inst->firstModeViolation();
    }
  }
}

// Every routine of every compiled path that runs here, called directly with
// the caller in each mode (the default one too), over every pair of edge
// samples: the bits of the
// model, the carried operands and result, and the caller's mode intact.
TEST(VoltsFloatMode, EveryPathGivesTheModelsBitsAndHandsTheModeBack) {
  const auto& edges = edgePatterns();
  std::vector<uint32_t> wa, wb;
  for (uint32_t x : edges)
    for (uint32_t y : edges) {
      wa.push_back(x);
      wb.push_back(y);
    }
  const auto n = static_cast<int32_t>(wa.size());
  std::vector<float> a(wa.size()), b(wb.size()), c(wa.size());
  for (size_t i = 0; i < wa.size(); ++i) {
    a[i] = std::bit_cast<float>(wa[i]);
    b[i] = std::bit_cast<float>(wb[i]);
  }
  const Variant modelOf[] = {Variant::Plain, Variant::Cap, Variant::Dn};
  // Held operands already in volts: a denormal and a negative denormal.
  const uint32_t heldA = 0x00000A00u, heldB = 0x80000001u;
  const std::vector<const FloatMode*> modes = modesKeptHere();
  int checked = 0;
  for (int32_t p = 0; p < volts::kPathCount; ++p) {
    const auto path = static_cast<volts::Path>(p);
    if (!volts::pathRuns(path)) continue;
    for (const FloatMode* kept : modes) {
      const FloatMode& mode = *kept;
      for (int32_t v = 0; v < volts::kVariantCount; ++v) {
        const auto variant = static_cast<volts::VariantId>(v);
        const volts::KernelTable& table = *volts::compiledTable(variant, path);
        for (uint32_t cap : {kCapTen, 0xC0400000u}) {
          if (variant != volts::VariantId::Capped && cap != kCapTen) continue;
          for (int32_t in = 0; in < volts::kInputCases; ++in) {
            const bool readsA = in != static_cast<int32_t>(volts::Inputs::BStreams);
            const bool readsB = in != static_cast<int32_t>(volts::Inputs::AStreams);
            for (int k = 0; k < formula::kCount; ++k) {
              uint32_t scaledA = heldA, scaledB = heldB, result = 0;
              const bool intact = semhost::callInMode(mode, [&] {
                table.routine[in][k](a.data(), b.data(), c.data(), 0, n, scaledA, scaledB, result,
                                     cap);
              });
              const std::string what = std::string(volts::pathName(path)) + ", variant " +
                                       std::to_string(v) + ", formula " + std::to_string(k) +
                                       ", input case " + std::to_string(in) + ", caller in " +
                                       mode.name;
              ASSERT_TRUE(intact) << what << ": the caller's mode came back changed";
              for (int32_t i = 0; i < n; ++i) {
                const size_t s = static_cast<size_t>(i);
                const uint32_t x = readsA ? voltsref::toVolts(wa[s]) : heldA;
                const uint32_t y = readsB ? voltsref::toVolts(wb[s]) : heldB;
                const uint32_t want =
                    voltsref::output(modelOf[v], voltsref::formulaWord(k, x, y), cap, false);
                ASSERT_EQ(want, std::bit_cast<uint32_t>(c[s]))
                    << what << ", element " << i << " (a 0x" << std::hex << wa[s] << ", b 0x"
                    << wb[s] << ")";
              }
              const size_t last = static_cast<size_t>(n - 1);
              const uint32_t wantA =
                  readsA && voltsref::usesA(k) ? voltsref::toVolts(wa[last]) : heldA;
              const uint32_t wantB =
                  readsB && voltsref::usesB(k) ? voltsref::toVolts(wb[last]) : heldB;
              EXPECT_EQ(wantA, scaledA) << what;
              EXPECT_EQ(wantB, scaledB) << what;
              EXPECT_EQ(std::bit_cast<uint32_t>(c[last]), result) << what;
              ++checked;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
