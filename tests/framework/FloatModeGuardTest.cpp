// The word the modules compute in, by the caller's: round to nearest,
// denormals kept, every exception masked, whatever the caller set; in the
// form taken on Intel cores the caller's sticky flags carried in unchanged (a
// flag changes no result, and there a load of MXCSR that drops or restores
// one of the rarer flags is slow), in the other no flag; and the caller's
// whole word back on leaving, the flags the arithmetic raised inside dropped.
// A caller's word the thread does not keep as set (valgrind models no flag)
// is left out, and the arithmetic may leave the inexact flag as it was where
// flags are not modelled.
#include "framework/FloatModeGuard.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "host/FloatMode.h"

namespace {

#if SEM_FLOAT_MODE_X86

using semhost::kMxcsrFlags;
using semhost::kMxcsrInexact;

// 1.5 x 0.1 is inexact: it raises the inexact flag, and nothing else.
uint32_t raiseInexact() {
  const float product =
      std::bit_cast<float>(FloatModeGuard::pinned(std::bit_cast<uint32_t>(1.5f))) * 0.1f;
  return std::bit_cast<uint32_t>(product);
}

TEST(FloatModeGuard, ComputesInItsOwnWordAndHandsTheCallersWordBack) {
  int checked = 0;
  for (const bool carry : {true, false}) {
    for (size_t m = 0; m < semhost::kFloatModeCount; ++m) {
      const semhost::FloatMode& mode = semhost::kFloatModes[m];
      // Each mode as it stands, and with every flag already raised.
      for (const uint32_t flags : {0u, kMxcsrFlags}) {
        const semhost::FloatMode caller{mode.name, mode.mxcsr | flags, mode.x87};
        if (!semhost::threadKeeps(caller)) continue;
        const std::string what = std::string(mode.name) + (carry ? ", carrying" : ", clearing") +
                                 (flags != 0u ? ", every flag raised" : "");
        uint32_t inside = 0;
        uint32_t afterArithmetic = 0;
        const bool intact = semhost::callInMode(caller, [&] {
          const FloatModeGuard guard(carry);
          inside = semhost::readMxcsr();
          EXPECT_EQ(0x3E19999Au, raiseInexact()) << what;
          afterArithmetic = semhost::readMxcsr();
        });
        const uint32_t carried = carry ? caller.mxcsr & kMxcsrFlags : 0u;
        EXPECT_EQ(FloatModeGuard::kOwnMode | carried, inside) << what;
        EXPECT_EQ(inside & ~kMxcsrInexact, afterArithmetic & ~kMxcsrInexact) << what;
        EXPECT_TRUE(intact) << what << ": the caller's word came back changed";
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 0);
}

// The guard a routine makes takes the form that carries the caller's flags
// on Intel processors only.
TEST(FloatModeGuard, CarriesTheCallersFlagsOnIntelProcessorsOnly) {
  EXPECT_EQ(intelProcessor(), FloatModeGuard::carriesFlags());
  const semhost::FloatMode& plain = semhost::defaultFloatMode();
  const semhost::FloatMode flagged{"flagged", plain.mxcsr | kMxcsrInexact, plain.x87};
  if (!semhost::threadKeeps(flagged)) GTEST_SKIP() << "this thread keeps no flag";
  uint32_t inside = 0;
  semhost::callInMode(flagged, [&] {
    const FloatModeGuard guard;
    inside = semhost::readMxcsr();
  });
  EXPECT_EQ(FloatModeGuard::carriesFlags() ? kMxcsrInexact : 0u, inside & kMxcsrFlags);
}

// A product with a denormal operand raises the denormal flag (and nothing
// that changes bits).
uint32_t readDenormal() {
  const float product =
      std::bit_cast<float>(FloatModeGuard::pinned(0x00000A00u)) * 10.0f;
  return std::bit_cast<uint32_t>(product);
}

// A product of normal operands that is denormal and rounded raises the
// underflow flag.
uint32_t makeDenormal() {
  const float product = std::bit_cast<float>(FloatModeGuard::pinned(0x01000000u)) * 0.1f;
  return std::bit_cast<uint32_t>(product);
}

// sawDenormal: yes after a denormal operand or a rounded denormal product, no
// after normal ones, and no when the caller's word already had the flags and
// the guard carried them in, whose raising inside cannot be seen. A thread
// that does not model the flags (an emulator, valgrind) skips.
TEST(FloatModeGuard, TellsWhetherDenormalsWereMetSinceTheSwitch) {
  if (!semhost::threadRaisesDenormalFlag()) GTEST_SKIP() << "this thread raises no denormal flag";
  const semhost::FloatMode& plain = semhost::defaultFloatMode();
  const semhost::FloatMode flagged{
      "flagged", plain.mxcsr | FloatModeGuard::kDenormalFlag | FloatModeGuard::kUnderflowFlag,
      plain.x87};
  struct Operation {
    const char* what;
    uint32_t (*run)();
    uint32_t bits;
    bool denormal;
  };
  const Operation operations[] = {{"a denormal operand", readDenormal, 0x00006400u, true},
                                  {"a denormal product", makeDenormal, 0x0019999Au, true},
                                  {"normal operands", raiseInexact, 0x3E19999Au, false}};
  for (const bool carry : {true, false}) {
    for (const semhost::FloatMode* caller : {&plain, &flagged}) {
      for (const Operation& op : operations) {
        const bool want = op.denormal && (caller == &plain || !carry);
        bool told = !want;
        semhost::callInMode(*caller, [&] {
          const FloatModeGuard guard(carry);
          EXPECT_EQ(op.bits, op.run()) << op.what;
          told = guard.sawDenormal();
        });
        EXPECT_EQ(want, told) << "caller 0x" << std::hex << caller->mxcsr << ", " << op.what
                              << (carry ? ", carrying" : ", clearing");
      }
    }
  }
}

#endif

}  // namespace
