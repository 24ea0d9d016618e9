// The two exports, through the example plug-in's real entry points.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/dsp_record.h"
#include "framework/gui_record.h"
#include "framework/pin_description.h"
#include "support/Plugins.h"

namespace {

const semhost::PluginLibrary& example() { return testsupport::plugin("example_module"); }

TEST(EntryPoints, PropertiesForModuleZeroFillTextsAndKeepHostFields) {
  ModuleProperties p;
  // Filling with a non-zero pattern makes a field the call left alone recognisable: the two host
  // fields must still hold it afterwards.
  std::memset(&p, 0xAB, sizeof p);
  const int32_t keep12 = p.hostField12, keep16 = p.hostField16;
  // This must stop the test on failure, because the text pointers would still hold the fill
  // pattern and the comparisons below would follow them.
  ASSERT_EQ(1, example().getModuleProperties()(0, &p));
  EXPECT_STREQ("Example Module", p.name);
  // Compares the pointers, not the texts: name and identifier share one string.
  EXPECT_EQ(p.name, p.identifier);
  // "Example Module, v1.0.0" is 22 characters long, so only the start is checked and the text may
  // go on after it.
  EXPECT_EQ(0, std::strncmp(p.about, "Example Module, v1.0.0", 22));
  EXPECT_EQ(keep12, p.hostField12);
  EXPECT_EQ(keep16, p.hostField16);
  EXPECT_EQ(2230, p.interfaceVersion);
}

TEST(EntryPoints, OtherModuleIndicesFailButStillStoreTheVersion) {
  for (int32_t index : {1, -1, 2, INT32_MIN, INT32_MAX}) {
    ModuleProperties p;
    std::memset(&p, 0, sizeof p);
    // The comparisons below are between pointers, so they show that the fields were not written,
    // even with an equal text.
    const char* sentinel = "untouched";
    p.name = p.identifier = p.about = sentinel;
    EXPECT_EQ(0, example().getModuleProperties()(index, &p)) << index;
    EXPECT_EQ(sentinel, p.name);
    EXPECT_EQ(sentinel, p.identifier);
    EXPECT_EQ(sentinel, p.about);
    EXPECT_EQ(2230, p.interfaceVersion);
  }
}

TEST(EntryPoints, MakeModuleRejectsBadIndexAndType) {
  // The arguments are module index, object type, callback and host data. The first three calls
  // below pair a good index with a type other than 1 or 2; the last two pair a valid type with a
  // bad index.
  auto make = example().makeModule();
  EXPECT_EQ(nullptr, make(0, 3, nullptr, 0));
  EXPECT_EQ(nullptr, make(0, 0, nullptr, 0));
  EXPECT_EQ(nullptr, make(0, -1, nullptr, 0));
  EXPECT_EQ(nullptr, make(-1, 1, nullptr, 0));
  EXPECT_EQ(nullptr, make(1, 2, nullptr, 0));
}

TEST(EntryPoints, MakeModuleReturnsRecordsWithMagicAndHostData) {
  auto make = example().makeModule();
  auto* dsp = static_cast<DspHostRecord*>(make(0, 1, nullptr, 0x1234));
  auto* dsp2 = static_cast<DspHostRecord*>(make(0, 1, nullptr, 0x1234));
  auto* gui = static_cast<GuiHostRecord*>(make(0, 2, nullptr, 0x5678));
  ASSERT_NE(nullptr, dsp);
  ASSERT_NE(nullptr, dsp2);
  ASSERT_NE(nullptr, gui);
  EXPECT_NE(dsp, dsp2);
  // The magic words of the two kinds differ only in the lowest bit, 0x4C against 0x4D in the last
  // byte.
  EXPECT_EQ(0x5345504Cu, dsp->magic);
  EXPECT_EQ(0x1234, dsp->hostData);
  EXPECT_EQ(0x5345504Du, gui->magic);
  EXPECT_EQ(0x5678, gui->hostData);
  // Each object is closed through its own record, as the two DSP objects are separate and closing
  // one leaves the other open.
  EXPECT_EQ(1, dsp->dispatcher(dsp, 1, 0, 0, nullptr, 0.0f));
  EXPECT_EQ(1, dsp2->dispatcher(dsp2, 1, 0, 0, nullptr, 0.0f));
  EXPECT_EQ(1, gui->dispatcher(gui, 1, 0, 0, nullptr, 0.0f));
}

// Opcode 6 with no record, in each of the nine libraries: the answer a record
// would get (so a host that counts pins this way counts them right), nothing
// written and no host call (the object has no callback to make one with).
TEST(EntryPoints, DescribePinWithoutARecordAnswersAsWithOneInEveryModule) {
  for (const char* name : {"ostrel_binary_v", "ostrel_binary_v_8", "ostrel_binary_v_dn",
                           "ostrel_binary_i", "ostrel_binary_f", "ostrel_binary_b",
                           "ostrel_binary_gi", "ostrel_binary_gf", "ostrel_binary_gb"}) {
    auto* dsp = static_cast<DspHostRecord*>(testsupport::plugin(name).makeModule()(0, 1, nullptr, 0));
    ASSERT_NE(nullptr, dsp) << name;
    int32_t pins = 0;
    // Counts upwards until an index is refused, so pins ends as the number of described pins and
    // also as the first invalid index, which is used as such below.
    for (;; ++pins) {
      PinDescription d;
      // Cleared for each pin, so nothing from the previous description can carry over.
      std::memset(&d, 0, sizeof d);
      if (dsp->dispatcher(dsp, dspDescribePin, pins, 0, &d, 0.0f) != 1) break;
    }
    EXPECT_GE(pins, 5) << name;
    for (int32_t index = 0; index < pins; ++index)
      EXPECT_EQ(1, dsp->dispatcher(dsp, dspDescribePin, index, 0, nullptr, 0.0f))
          << name << " pin " << index;
    for (int32_t index : {pins, pins + 1, -1, INT32_MIN, INT32_MAX})
      EXPECT_EQ(0, dsp->dispatcher(dsp, dspDescribePin, index, 0, nullptr, 0.0f))
          << name << " index " << index;
    dsp->dispatcher(dsp, dspClose, 0, 0, nullptr, 0.0f);
  }
}

}  // namespace
