// The word the modules compute in, by the caller's: round to nearest,
// denormals kept, every exception masked, no flag raised, whatever the caller
// set; and the caller's whole word back on leaving, the flags the arithmetic
// raised inside dropped. A caller's word the thread does not keep as set
// (valgrind models no flag) is left out.
#include "framework/FloatModeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "host/FloatMode.h"

namespace {

#if SEM_FLOAT_MODE_X86

using semhost::kMxcsrFlags;

// 1.5 x 0.1 is inexact: it raises the inexact flag, and nothing else.
uint32_t raiseInexact() {
  const float product =
      std::bit_cast<float>(FloatModeGuard::pinned(std::bit_cast<uint32_t>(1.5f))) * 0.1f;
  return std::bit_cast<uint32_t>(product);
}

// A product with a denormal operand, and a product of normal operands that
// is denormal and rounded: a caller in flush-to-zero or denormals-are-zero
// mode would get zero from either.
uint32_t readDenormal() {
  const float product = std::bit_cast<float>(FloatModeGuard::pinned(0x00000A00u)) * 10.0f;
  return std::bit_cast<uint32_t>(product);
}
uint32_t makeDenormal() {
  const float product = std::bit_cast<float>(FloatModeGuard::pinned(0x01000000u)) * 0.1f;
  return std::bit_cast<uint32_t>(product);
}

TEST(FloatModeGuard, ComputesInItsOwnWordAndHandsTheCallersWordBack) {
  struct Operation {
    const char* what;
    uint32_t (*run)();
    uint32_t bits;
  };
  const Operation operations[] = {{"an inexact product", raiseInexact, 0x3E19999Au},
                                  {"a denormal operand", readDenormal, 0x00006400u},
                                  {"a denormal product", makeDenormal, 0x0019999Au}};
  int checked = 0;
  for (size_t m = 0; m < semhost::kFloatModeCount; ++m) {
    const semhost::FloatMode& mode = semhost::kFloatModes[m];
    // Each mode as it stands, and with every flag already raised.
    for (const uint32_t flags : {0u, kMxcsrFlags}) {
      const semhost::FloatMode caller{mode.name, mode.mxcsr | flags, mode.x87};
      if (!semhost::threadKeeps(caller)) continue;
      for (const Operation& op : operations) {
        const std::string what = std::string(mode.name) + ", " + op.what +
                                 (flags != 0u ? ", every flag raised" : "");
        uint32_t inside = 0;
        uint32_t bits = 0;
        const bool intact = semhost::callInMode(caller, [&] {
          const FloatModeGuard guard;
          inside = semhost::readMxcsr();
          bits = op.run();
        });
        EXPECT_EQ(FloatModeGuard::kOwnMode, inside) << what;
        EXPECT_EQ(op.bits, bits) << what;
        EXPECT_TRUE(intact) << what << ": the caller's word came back changed";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

#endif

}  // namespace
