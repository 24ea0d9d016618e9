// The six modules that only move bits (Int, Float, Bool and their GUI-only
// counterparts, with the formula relay on the GUI side of the first three)
// are independent of the caller's floating-point mode: the same session
// gives the same host calls, values and outputs in every mode of the table,
// and every call hands the mode back exactly, although nothing in them
// switches modes. Float values include denormals and signalling NaNs, which
// a flush, a denormals-are-zero read or a pass through the x87 stack would
// change.
#include <bit>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/host_callback.h"
#include "framework/pin_description.h"
#include "host/FloatMode.h"
#include "host/Instance.h"
#include "support/Plugins.h"

namespace {

using semhost::FloatMode;
using semhost::Instance;

struct BitModule {
  const char* library;
  bool guiOnly;
  int32_t datatype;
};

constexpr BitModule kModules[] = {
    {"ostrel_binary_i", false, Int},   {"ostrel_binary_f", false, Float},
    {"ostrel_binary_b", false, Bool},  {"ostrel_binary_gi", true, Int},
    {"ostrel_binary_gf", true, Float}, {"ostrel_binary_gb", true, Bool},
};

std::vector<uint32_t> valuesFor(int32_t datatype) {
  if (datatype == Bool) return {0u, 1u};
  return {0x00000000u, 0x80000000u, 0x00000001u, 0x807FFFFFu, 0x00800000u, 0x3F800000u,
          0x7F800000u, 0x7F800001u, 0xFFC00001u, 0xFFFFFFFFu, 0x0CCCCCCDu};
}

// One session, written down as numbers: every call the module made to the
// host (opcode, pin, value, the float argument's bits, and for the DSP side
// the sample time), every output announcement with its value, and the GUI
// pins at the end. GUI read buffers are the module's own addresses and are
// left out.
std::vector<uint64_t> session(const BitModule& m, const FloatMode& mode, std::string* violation) {
  semhost::InstanceOptions options;
  options.floatMode = &mode;
  Instance inst(testsupport::plugin(m.library), options);
  inst.open();
  inst.initialiseGui(false);
  // Pins: GUI-only modules have Formula, A, B, C in and A, B, C out; the
  // others "GUI 2 DSP", "Formula", A, B, C.
  const int32_t formulaPin = m.guiOnly ? 0 : 1;
  const int32_t pinA = m.guiOnly ? 1 : 2, pinB = m.guiOnly ? 2 : 3;
  const std::vector<uint32_t> values = valuesFor(m.datatype);
  for (int32_t k = 0; k < 16; ++k) {
    inst.setGuiPinInt(formulaPin, k);
    for (uint32_t a : values)
      for (uint32_t b : values) {
        if (m.guiOnly) {
          inst.setGuiPin(pinA, a);
          inst.setGuiPin(pinB, b);
        } else {
          inst.setInput(pinA, a);
          inst.setInput(pinB, b);
        }
      }
  }
  std::vector<uint64_t> out;
  for (const auto& e : inst.hostCalls()) {
    out.push_back(static_cast<uint64_t>(e.side == semhost::Side::Gui) << 32 |
                  static_cast<uint32_t>(e.opcode));
    out.push_back(static_cast<uint64_t>(static_cast<uint32_t>(e.index)) << 32 |
                  static_cast<uint32_t>(e.value));
    out.push_back(static_cast<uint64_t>(std::bit_cast<uint32_t>(e.opt)) << 32 |
                  (e.side == semhost::Side::Dsp ? static_cast<uint32_t>(e.ptr) : e.ptr != 0));
  }
  for (const auto& o : inst.outputs())
    out.push_back(static_cast<uint64_t>(static_cast<uint32_t>(o.status)) << 32 | o.word);
  for (int32_t pin = 0; pin < static_cast<int32_t>(inst.pins().size()); ++pin)
    out.push_back(inst.guiWord(pin));
  if (inst.modeViolations() != 0) *violation = inst.firstModeViolation();
  return out;
}

TEST(BitModulesFloatMode, EveryCallerModeGivesTheDefaultModesSession) {
  // A mode this thread does not keep as set (valgrind drops most of them) can
  // be checked by no one: it is named and left out.
  std::string notKept;
  const std::vector<const FloatMode*> modes = semhost::modesKept(false, &notKept);
  if (!notKept.empty())
    std::printf("caller modes not kept by this thread, not checked: %s\n", notKept.c_str());
  for (const BitModule& m : kModules) {
    std::string violation;
    const std::vector<uint64_t> reference = session(m, semhost::defaultFloatMode(), &violation);
    EXPECT_EQ("", violation) << m.library;
    ASSERT_GT(reference.size(), 100u) << m.library;
    for (const FloatMode* kept : modes) {
      const FloatMode& mode = *kept;
      violation.clear();
      EXPECT_EQ(reference, session(m, mode, &violation)) << m.library << ", caller in " << mode.name;
      EXPECT_EQ("", violation) << m.library << ", caller in " << mode.name;
    }
  }
}

}  // namespace
