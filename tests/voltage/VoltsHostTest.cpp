// The three voltage plug-ins as a host sees them: texts and pins, the open
// sequence, routine selection by input status with its host calls, the
// countdown to hostSleep, the marked fills, formula and Cap changes, the
// worked values, and a host that misbehaves.
#include <bit>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "formula/Formula.h"
#include "framework/host_callback.h"
#include "modules/Maker.h"
#include "voltage/VoltsHarness.h"

namespace {

using namespace voltstest;
using semhost::Side;
using semhost::TraceEntry;

// Parameterised fixture: a TEST_P body runs once for each entry of kModules, and m() hands it the
// row for that run. Anything that differs between the three modules, such as pin indices or the
// Cap step, has to come from m() or a check on its variant.
class VoltsEachModule : public ::testing::TestWithParam<const Module*> {
 protected:
  const Module& m() const { return *GetParam(); }
};

// Puts the newline between lines and not after the last. An empty string in the list therefore
// yields a blank line, which is how the about text gets its spacing.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

std::string expectedAbout(const Module& m) {
  std::vector<std::string> lines = {
      std::string(m.name) + ", v1.0.0",
      "By Tovin Ashgrove, 07-Oct-06",
      "",
      std::string("Website: ") + OSTREL_WEBSITE,
      "",
      std::string("Email: ") + OSTREL_EMAIL,
      "",
      "This module allows various binary functions to be performed with Voltage pins.",
      "",
      "Formula chooses the formula you wish to perform.",
      "A, B, and C are the inputs/outputs for the formulas."};
  // The Cap sentence has to go in before the block below, because the text is compared as one
  // string and the order of lines counts.
  if (m.variant == Variant::Cap)
    lines.push_back("Cap is used to cap the output value to a reasonable limit, between Cap and -Cap.");
  lines.insert(lines.end(), {"", "Formula changes take effect immediately.", ""});
  if (m.variant == Variant::Dn) {
    lines.push_back("This version does strip denormals before outputting the new voltage.");
  } else {
    lines.push_back(
        "WARNING: This module can produce numerous denormals quite easily, so follow it with a");
    lines.push_back(
        "     Denormal Cleaner module to prevent other modules from being adversely affected.");
  }
  return joinLines(lines);
}

// The DSP side's calls to the host, as (opcode, index, value, time) rows.
struct Call {
  int32_t opcode, index, value;
  // The pointer argument of the callback. For hostPinStatusChange it carries the time, so a C
  // status sent at clock 100 is the row {hostPinStatusChange, dspC, status, 100}.
  intptr_t ptr;
};
// Keeps the DSP side's calls only, so traffic from the GUI side of the same instance cannot
// disturb an expected sequence.
std::vector<Call> dspCalls(const semhost::Instance& inst) {
  std::vector<Call> out;
  for (const TraceEntry& e : inst.hostCalls(Side::Dsp)) out.push_back({e.opcode, e.index, e.value, e.ptr});
  return out;
}
// Compares the whole trace in order, so an extra, missing or swapped call fails. The size check is
// an ASSERT because the loop indexes got by want's positions. It leaves this helper only; the
// calling test carries on.
void expectCalls(const std::vector<Call>& want, const semhost::Instance& inst, const std::string& what) {
  const auto got = dspCalls(inst);
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].opcode, got[i].opcode) << what << ", call " << i;
    EXPECT_EQ(want[i].index, got[i].index) << what << ", call " << i;
    EXPECT_EQ(want[i].value, got[i].value) << what << ", call " << i;
    EXPECT_EQ(want[i].ptr, got[i].ptr) << what << ", call " << i;
  }
}

// ------------------------------------------------------------ texts and pins

TEST_P(VoltsEachModule, PropertiesNameTheModuleAndGiveTheAboutText) {
  const ModuleProperties p = testsupport::plugin(m().plugin).properties();
  EXPECT_STREQ(m().name, p.name);
  EXPECT_STREQ(m().name, p.identifier);
  EXPECT_EQ(expectedAbout(m()), std::string(p.about));
}

// Builds the expected pin table in the host's order. Cap, where present, sits between Formula and
// A, which is why the description and DSP indices of A, B and C are one higher in that module.
// Formula has DSP index -1: the DSP side does not see it and gets its value through "GUI 2 DSP".
TEST_P(VoltsEachModule, DescribesItsPins) {
  semhost::Instance inst(testsupport::plugin(m().plugin));
  struct Want {
    const char* name;
    int32_t direction, datatype;
    uint32_t flags;
    const char* defaultText;
    const char* listText;
    int32_t dspIndex;
  };
  std::vector<Want> want = {{"GUI 2 DSP", pinInput, Int, 0x28500u, nullptr, nullptr, 0},
                            {"Formula", pinInput, List, 0x400u, "0", formula::kListText, -1}};
  if (m().variant == Variant::Cap) want.push_back({"Cap", pinInput, Float, 0, "0", nullptr, 1});
  want.push_back({"A", pinInput, Voltage, 0, "0", nullptr, m().dspA});
  want.push_back({"B", pinInput, Voltage, 0, "0", nullptr, m().dspB});
  want.push_back({"C", pinOutput, Voltage, 0, "0", nullptr, m().dspC});
  const auto& pins = inst.pins();
  ASSERT_EQ(want.size(), pins.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& p = pins[i];
    EXPECT_EQ(want[i].name, p.name) << i;
    EXPECT_EQ(want[i].direction, p.direction) << p.name;
    EXPECT_EQ(want[i].datatype, p.datatype) << p.name;
    EXPECT_EQ(want[i].flags, p.flags) << p.name;
    // A null text in the table means the pin must not supply that field at all, which is different
    // from supplying an empty string. The text itself is compared only where one is expected.
    EXPECT_EQ(want[i].defaultText != nullptr, p.hasDefault) << p.name;
    if (want[i].defaultText) {
      EXPECT_EQ(want[i].defaultText, p.defaultText) << p.name;
    }
    EXPECT_EQ(want[i].listText != nullptr, p.hasList) << p.name;
    if (want[i].listText) {
      EXPECT_EQ(want[i].listText, p.listText) << p.name;
    }
    EXPECT_EQ(want[i].dspIndex, p.dspIndex) << p.name;
    EXPECT_NE(nullptr, p.valuePtr) << p.name;
    // Two pins sharing a value pointer would overwrite each other's variable, so the pointer is
    // compared with those of the pins before it. With the six pins of the Cap module that makes 15
    // pairs.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(pins[j].valuePtr, p.valuePtr) << p.name;
  }
  // No pin past the last, none below 0; the host's unwritten fields survive.
  PinDescription d;
  // The first index past the table: 5 for the plain and DN modules, 6 for the Cap module.
  const auto last = static_cast<int32_t>(want.size());
  for (int32_t index : {last, last + 1, -1, INT32_MIN})
    EXPECT_EQ(0, inst.dspDispatch(dspDescribePin, index, 0, &d, 0.0f)) << index;
  // The 0xAB fill makes a write visible even if it stores null or zero. A is a pin without list
  // text, so listText must still hold the fill after the call.
  std::memset(&d, 0xAB, sizeof d);
  const PinDescription before = d;
  ASSERT_EQ(1, inst.dspDispatch(dspDescribePin, m().descA, 0, &d, 0.0f));
  EXPECT_EQ(before.listText, d.listText);
  EXPECT_EQ(before.reserved, d.reserved);
}

// ------------------------------------------------------------ open

TEST_P(VoltsEachModule, OpenInstallsTheCountdownAndComputesAAndBUntilTheFirstStatus) {
  semhost::Instance inst(testsupport::plugin(m().plugin));
  inst.open();
  // The process routine is announced once; the pin count is the only question.
  expectCalls({{hostProcessChanged, 0, 0, 0}, {hostGetPinCount, 0, 0, 0}}, inst, "open");
  EXPECT_EQ(1, inst.processChanges());
  ASSERT_NE(nullptr, inst.processEntry());
  // The routine can be learnt in three ways: from the record, from the announcement and from
  // dspGetProcessInfo. All three must name the same one, or a host would run a different routine
  // depending on which it asks.
  EXPECT_EQ(inst.dspRecord()->process, inst.processEntry());
  const auto* info = reinterpret_cast<const ProcessInfo*>(
      inst.dspDispatch(dspGetProcessInfo, 0, 0, nullptr, 0.0f));
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(inst.dspRecord()->process, info->entries->entry);
  EXPECT_EQ(inst.processEntry(), info->entries->entry);
  EXPECT_EQ(0, info->entries->word1);

  fillCells(inst, m().descA, 0, 64, 0x3F000000u);  // 0.5
  fillCells(inst, m().descB, 0, 64, 0x3E800000u);  // 0.25
  // The Cap module needs a Cap of 10 here, since with Cap 0 the positive result would come out as
  // 0. The poke sets the variable without a status, so the outputs can still be expected to be
  // empty at the end.
  const uint32_t cap = m().variant == Variant::Cap ? 0x41200000u : 0u;
  if (m().variant == Variant::Cap) inst.pokeVariable(m().descCap, cap);
  inst.runBlock(64);
  for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(0x3E800000u, cell(inst, m().descC, i)) << i;
  // Only 64 samples have been processed, far short of the block size the countdown starts from, so
  // no sleep is due yet.
  EXPECT_EQ(0, inst.sleepRequests());
  EXPECT_TRUE(inst.outputs().empty());
}

// ------------------------------------------------------------ selection

// The four rows, each reached by one status from the state before it, at
// clock 100 inside a block that began at 0: a held input is read at cell 100.
TEST_P(VoltsEachModule, SelectionReadsHeldInputsAtTheClockAndAnnouncesC) {
  const Module& mod = m();
  const uint32_t cap = 0x41200000u;  // 10: leaves the values below alone
  struct Row {
    const char* what;
    int32_t before;  // DSP pin set streaming first, or -1
    int32_t pin, status;
    std::vector<int32_t> reads;  // DSP pins read with streamValue, in order
    int32_t cStatus;
    bool announced;  // hostProcessChanged expected
  };
  // Status 2 is streaming and 1 is a single change, which leaves the pin held. Where both are
  // held, A is read before B. That row expects no hostProcessChanged: the process routine stays
  // the one installed at open, and only C's status goes out.
  const Row rows[] = {
      {"A streams, B held", -1, mod.dspA, 2, {mod.dspB}, 2, true},
      {"B streams, A held", -1, mod.dspB, 2, {mod.dspA}, 2, true},
      {"both stream", mod.dspA, mod.dspB, 2, {}, 2, true},
      {"both held (A changed once)", -1, mod.dspA, 1, {mod.dspA, mod.dspB}, 1, false},
  };
  for (const Row& row : rows) {
    semhost::Instance inst(testsupport::plugin(mod.plugin));
    inst.open();
    if (mod.variant == Variant::Cap) inst.pokeVariable(mod.descCap, cap);
    // Poked before any status is delivered, so the selection under test already sees formula 0.
    inst.pokeVariable(kDescGuiToDsp, 0);  // a AND b
    if (row.before >= 0) inst.deliverStatus(row.before, statusStreaming);
    fillCells(inst, mod.descA, 0, 400, 0x3F800000u);  // 1.0 ...
    fillCells(inst, mod.descB, 0, 400, 0x3F800000u);
    setCell(inst, mod.descA, 100, 0x3F000000u);       // ... but 0.5 and 0.25 at the clock
    setCell(inst, mod.descB, 100, 0x3E800000u);
    inst.runBlock(100);
    ASSERT_EQ(100, inst.clock());
    const auto changesBefore = inst.processChanges();
    // The trace and outputs are cleared after the preparing status and the block, so what follows
    // records the calls of this one selection.
    inst.clearTrace();
    inst.clearOutputs();
    inst.deliverStatus(row.pin, row.status);

    // Reading a held pin costs two calls, the buffer's start clock and the current clock, whose
    // difference is the cell: 100 - 0 = 100. The last clock request supplies the time stamped on
    // C's status. With B streaming and A held that makes five calls, with both held six.
    std::vector<Call> want;
    for (int32_t pin : row.reads) {
      want.push_back({hostGetBufferStartClock, pin, 0, 0});
      want.push_back({hostGetSampleClock, 0, 0, 0});
    }
    if (row.announced) want.push_back({hostProcessChanged, 0, 0, 0});
    want.push_back({hostGetSampleClock, 0, 0, 0});
    want.push_back({hostPinStatusChange, mod.dspC, row.cStatus, 100});
    expectCalls(want, inst, row.what);
    EXPECT_EQ(changesBefore + (row.announced ? 1 : 0), inst.processChanges()) << row.what;
    ASSERT_EQ(1u, inst.outputs().size()) << row.what;
    EXPECT_EQ(100, inst.outputs()[0].time) << row.what;
    EXPECT_EQ(row.cStatus, inst.outputs()[0].status) << row.what;

    // C from the held samples at cell 100 and the streaming cells.
    inst.callProcess(0, 8);
    const bool aHeld = row.reads.size() == 2 || (row.reads.size() == 1 && row.reads[0] == mod.dspA);
    const bool bHeld = row.reads.size() == 2 || (row.reads.size() == 1 && row.reads[0] == mod.dspB);
    const uint32_t a = aHeld ? 0x3F000000u : 0x3F800000u;
    const uint32_t b = bHeld ? 0x3E800000u : 0x3F800000u;
    const uint32_t c = voltsref::element(mod.variant, 0, a, b, cap, row.cStatus == 1);
    // Starts at 1 because the first element of a call can carry the mark of the early both-held
    // selections, which VoltsMarkedFill covers.
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(c, cell(inst, mod.descC, i)) << row.what << " " << i;
  }
}

TEST_P(VoltsEachModule, HeldStreamOfBIsComputedPerElementAndCStreams) {
  // A streaming, B static at 0.25, "b -> c": every element is 0.25.
  auto inst = openModule(m());
  if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, 0x41200000u);
  inst->pokeVariable(kDescGuiToDsp, 7);
  // Set before the status below, because B is latched when the selection runs, at clock 0 and so
  // from cell 0.
  setCell(*inst, m().descB, 0, 0x3E800000u);
  inst->deliverStatus(m().dspA, statusStreaming);
  ASSERT_FALSE(inst->outputs().empty());
  EXPECT_EQ(statusStreaming, inst->outputs().back().status);
  for (int32_t i = 0; i < 300; ++i) setCell(*inst, m().descA, i, 0x40000000u + 977u * static_cast<uint32_t>(i));
  for (int32_t i = 0; i < 300; ++i) setCell(*inst, m().descB, i, 0x7FC00000u);  // not read
  // Four blocks of 300 make 1200 samples, more than the countdown's 1024. As one input streams, no
  // sleep may be requested even so.
  for (int block = 0; block < 4; ++block) inst->runBlock(300);
  for (int32_t i = 0; i < 300; ++i) ASSERT_EQ(0x3E800000u, cell(*inst, m().descC, i)) << i;
  EXPECT_EQ(0, inst->sleepRequests());
}

// The bits stay the model's through every change of data between calls:
// blocks of normal samples, denormal samples, normal samples with a denormal
// last one, and normal samples whose XOR in volts is a denormal word.
TEST_P(VoltsEachModule, BlocksOfDenormalAndNormalDataInTurnGiveTheModelsBits) {
  auto inst = openModule(m());
  const uint32_t cap = 0x41200000u;
  if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, cap);
  struct Block {
    const char* what;
    int formula;
    uint32_t a, b, lastA;
  };
  // The rows are ordered so that neighbours differ in kind of data. In the XOR row, 0x3F000001
  // scales to 0x40A00001 and 0x3F000000 to 0x40A00000, so the XOR is 0x00000001, a denormal made
  // from two normal inputs.
  const Block blocks[] = {
      {"normal", 1, 0x3F000000u, 0x3E800000u, 0x3F000000u},
      {"denormal", 1, 0x00004000u, 0x80000100u, 0x00004000u},
      {"denormal again", 4, 0x00000003u, 0x007FFFFFu, 0x00400001u},
      {"normal", 1, 0x3F000000u, 0x3E800000u, 0x3F000000u},
      {"normal, denormal last", 1, 0x3F000000u, 0x3E800000u, 0x00000001u},
      {"normal", 1, 0xBF000000u, 0x3E800000u, 0xBF000000u},
      {"normal, a denormal XOR", 4, 0x3F000001u, 0x3F000000u, 0x3F000001u},
      {"normal", 4, 0x3F000000u, 0x3E800000u, 0x3F000000u},
  };
  constexpr int32_t kFrames = 100;
  // Starts at -1 so that the first block selects. After that a selection happens only when the
  // formula changes, four times over the eight blocks. The other blocks meet new data with the
  // routine left as it was.
  int formula = -1;
  for (const Block& block : blocks) {
    if (block.formula != formula) {
      formula = block.formula;
      inst->pokeVariable(kDescGuiToDsp, formula);
      inst->deliverStatus(m().dspA, statusStreaming);
      inst->deliverStatus(m().dspB, statusStreaming);
    }
    fillCells(*inst, m().descA, 0, kFrames, block.a);
    setCell(*inst, m().descA, kFrames - 1, block.lastA);
    fillCells(*inst, m().descB, 0, kFrames, block.b);
    // The first call meets the data just after a change of kind, the second with the same kind
    // before it. Both must give the same bits, so nothing may carry over from one call to the
    // next.
    for (int call = 0; call < 2; ++call) {
      inst->runBlock(kFrames);
      for (int32_t i = 0; i < kFrames; ++i) {
        const uint32_t a = i == kFrames - 1 ? block.lastA : block.a;
        ASSERT_EQ(voltsref::element(m().variant, formula, a, block.b, cap),
                  cell(*inst, m().descC, i))
            << block.what << ", call " << call << ", element " << i;
      }
    }
  }
}

// Formula 4 is XOR. While A is held at 0 the result is B itself, 0.25. Once A holds 0.5 the XOR in
// volts is 0x00800000, which the plain module puts out as the denormal 0x000CCCCD and the other
// two strip to 0.
TEST_P(VoltsEachModule, SingleChangeOfAWhileBStreamsHoldsThatSample) {
  auto inst = openModule(m());
  const uint32_t cap = 0x41200000u;
  if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, cap);
  inst->pokeVariable(kDescGuiToDsp, 4);
  inst->deliverStatus(m().dspB, statusStreaming);
  inst->runBlock(40);
  // A changes once at clock 50 inside the next block; its cell 10 then holds.
  fillCells(*inst, m().descA, 0, 64, 0x3F800000u);
  setCell(*inst, m().descA, 10, 0x3F000000u);
  fillCells(*inst, m().descB, 0, 64, 0x3E800000u);
  // The block before ended at clock 40, so clock 50 falls on cell 10 of this one. The event splits
  // the block: cells 0 to 9 are computed with the old A, the rest with the new one.
  inst->queueStatus(m().dspA, statusChanged, 50);
  inst->runBlock(64);
  // Before the change A is held at the sample of the first selection, 0.0.
  const uint32_t before = voltsref::element(m().variant, 4, 0u, 0x3E800000u, cap);
  const uint32_t after = voltsref::element(m().variant, 4, 0x3F000000u, 0x3E800000u, cap);
  for (int32_t i = 0; i < 64; ++i)
    ASSERT_EQ(i < 10 ? before : after, cell(*inst, m().descC, i)) << i;
  // The change is over once delivered: the next selection re-reads A as held.
  inst->clearTrace();
  // Only B gets a status here, yet the selection must read A again. A change treated as streaming
  // would leave A out of the trace.
  inst->deliverStatus(m().dspB, statusStreaming);
  EXPECT_EQ(hostGetBufferStartClock, dspCalls(*inst).at(0).opcode);
  EXPECT_EQ(m().dspA, dspCalls(*inst).at(0).index);
}

// ------------------------------------------------------------ countdown

TEST_P(VoltsEachModule, SleepsAfterABlockSizeOfSamplesAndStartsAgainFromAFullBlock) {
  auto inst = openModule(m());  // block size 1024
  // From open: 256-sample calls, sleep after the fourth.
  for (int call = 1; call <= 4; ++call) {
    inst->runBlock(256);
    EXPECT_EQ(call == 4 ? 1 : 0, inst->sleepRequests()) << call;
  }
  const auto hostCallsBefore = dspCalls(*inst);
  EXPECT_EQ(hostSleep, hostCallsBefore.back().opcode);
  // Both held: the countdown is back at 1024.
  inst->deliverStatus(m().dspA, statusStatic);
  for (int call = 1; call <= 4; ++call) {
    inst->runBlock(256);
    EXPECT_EQ(call == 4 ? 2 : 1, inst->sleepRequests()) << call;
  }
  // A streaming stretch does not touch the countdown: two calls before it,
  // two after it reach the block size.
  inst->deliverStatus(m().dspA, statusStatic);
  inst->runBlock(256);
  inst->runBlock(256);
  inst->deliverStatus(m().dspA, statusStreaming);
  for (int call = 0; call < 6; ++call) inst->runBlock(256);
  EXPECT_EQ(2, inst->sleepRequests());
  inst->deliverStatus(m().dspA, statusStatic);
  inst->runBlock(256);
  EXPECT_EQ(2, inst->sleepRequests());
  inst->runBlock(256);
  EXPECT_EQ(3, inst->sleepRequests());
}

// With a block size of 100 the count runs 70, 40, 10, -20, and then restarts at 100. If the 20
// were carried over it would restart at 80 and the second sleep would come on the seventh call
// instead of the eighth.
TEST_P(VoltsEachModule, ShortfallIsNotCarriedOver) {
  semhost::InstanceOptions options;
  options.blockSize = 100;
  auto inst = openModule(m(), options);
  inst->deliverStatus(m().dspA, statusStatic);
  // 30-sample calls: 120 reach 100 on the fourth; the 20 over are dropped.
  for (int call = 1; call <= 8; ++call) {
    inst->deliverStatus(m().dspA, statusStatic);  // wakes the host; the count goes on
    inst->runBlock(30);
    // Integer division gives the expected total: 0 up to the third call, 1 from the fourth, 2 on
    // the eighth.
    EXPECT_EQ(call / 4, inst->sleepRequests()) << call;
  }
}

TEST_P(VoltsEachModule, CountdownSurvivesExtremeLengthsAndBlockSizes) {
  {
    auto inst = openModule(m());
    inst->deliverStatus(m().dspA, statusStatic);
    // Negative lengths write nothing and push the countdown up, saturating.
    inst->callProcess(0, INT32_MIN);
    inst->callProcess(0, INT32_MIN);
    inst->callProcess(0, -1);
    EXPECT_EQ(0, inst->sleepRequests());
  }
  {
    semhost::InstanceOptions options;
    options.blockSize = 0;  // sent by hand below
    semhost::Instance inst(testsupport::plugin(m().plugin), options);
    // Sent before open, so the countdown starts from this value. Taking one sample from INT32_MIN
    // would wrap to INT32_MAX and no sleep would follow. Instead the count is spent on arrival, so
    // each call requests one.
    inst.dspDispatch(dspSetBlockSize, 0, INT32_MIN, nullptr, 0.0f);
    inst.open();
    inst.deliverStatus(m().dspA, statusStatic);
    for (int call = 1; call <= 3; ++call) {
      inst.callProcess(0, 1);
      EXPECT_EQ(call, inst.sleepRequests());
    }
    inst.callProcess(0, 0);  // even an empty call reaches the end of the count
    EXPECT_EQ(4, inst.sleepRequests());
  }
}

// ------------------------------------------------------------ marked fills

TEST(VoltsMarkedFill, OnlyTheFirstThreeBothStaticSelectionsMarkTheFirstElementOfEachCall) {
  struct Row {
    const Module* m;
    int32_t k;
    uint32_t a, b, cap, result, first;
  };
  // result is the plain held value and first the marked one. In the plain and DN rows the low byte
  // changes: 00 becomes 01, and FF or CD becomes 00. In the Cap rows the sign bit flips. Formula 4
  // on the DN module keeps its denormal 0x000CCCCD because the held output is not stripped.
  const Row rows[] = {
      {&kPlain, 0, 0x3F000000u, 0x3E800000u, 0, 0x3E800000u, 0x3E800001u},
      {&kPlain, 14, 0x3F000000u, 0x3E800000u, 0, 0x00000000u, 0x00000001u},
      {&kPlain, 15, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFF00u},
      {&kCap, 14, 0x3F000000u, 0x3E800000u, 0x41200000u, 0x00000000u, 0x80000000u},
      {&kCap, 0, 0x3F000000u, 0x3E800000u, 0x41200000u, 0x3E800000u, 0xBE800000u},
      {&kDn, 4, 0x3F000000u, 0x3E800000u, 0, 0x000CCCCDu, 0x000CCC00u},
      {&kDn, 0, 0x3F000000u, 0x3E800000u, 0, 0x3E800000u, 0x3E800001u},
  };
  for (const Row& r : rows) {
    const Module& m = *r.m;
    const std::string what = std::string(m.plugin) + " formula " + std::to_string(r.k);
    auto inst = openModule(m);
    inst->pokeVariable(kDescGuiToDsp, static_cast<uint32_t>(r.k));
    if (m.variant == Variant::Cap) inst->pokeVariable(m.descCap, r.cap);
    setCell(*inst, m.descA, 0, r.a);
    setCell(*inst, m.descB, 0, r.b);
    for (int selection = 1; selection <= 5; ++selection) {
      inst->clearOutputs();
      inst->deliverStatus(m.dspA, statusStatic);
      ASSERT_EQ(1u, inst->outputs().size()) << what;
      EXPECT_EQ(statusChanged, inst->outputs()[0].status) << what;
      // Marks apply to both-static selections 1 to 3. Selections 4 and 5 must give the unmarked
      // result from the first cell on.
      const uint32_t first = selection <= 3 ? r.first : r.result;
      fillCells(*inst, m.descC, 0, 24, kUnwritten);
      // Three calls share one selection, so the mark is due at cells 0 and 10, where the first two
      // begin. The empty call at 17 must write nothing, not even a mark; cells 17 to 23 keep the
      // guard word.
      inst->callProcess(0, 10);
      inst->callProcess(10, 7);
      inst->callProcess(17, 0);
      for (int32_t i = 0; i < 24; ++i) {
        const uint32_t want = i == 0 || i == 10 ? first : i < 17 ? r.result : kUnwritten;
        ASSERT_EQ(want, cell(*inst, m.descC, i)) << what << ", selection " << selection << ", cell " << i;
      }
      // Streaming selections in between do not count.
      inst->deliverStatus(m.dspA, statusStreaming);
      inst->deliverStatus(m.dspB, statusStreaming);
      inst->deliverStatus(m.dspB, statusStatic);
    }
  }
}

// ------------------------------------------------------------ formula and Cap changes

TEST_P(VoltsEachModule, FormulaChosenOnTheGuiSideReselects) {
  auto inst = openModule(m());
  const uint32_t cap = 0x41200000u;
  if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, cap);
  inst->initialiseGui(false);
  // Lets the events from opening the GUI side reach the DSP side first, so that they cannot
  // reselect later and add to the outputs checked below.
  inst->deliverDueEvents();
  fillCells(*inst, m().descA, 0, 32, 0x3F000000u);
  fillCells(*inst, m().descB, 0, 32, 0x3E800000u);
  inst->deliverStatus(m().dspA, statusStreaming);
  inst->deliverStatus(m().dspB, statusStreaming);
  const auto expectC = [&](int k, const char* what) {
    inst->callProcess(0, 32);
    const uint32_t c = voltsref::element(m().variant, k, 0x3F000000u, 0x3E800000u, cap);
    for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(c, cell(*inst, m().descC, i)) << what << " " << i;
  };
  expectC(0, "formula 0");
  // The GUI side limits the choice to 0 to 15 before it sends it: 99 arrives as 15 and -7 as 0.
  // The variable must hold the limited value, and C must be announced again although no input
  // changed.
  for (const auto& [chosen, inForce] : {std::pair{4, 4}, std::pair{99, 15}, std::pair{-7, 0}, std::pair{8, 8}}) {
    inst->clearOutputs();
    inst->setGuiPinInt(kDescFormula, chosen);
    inst->deliverDueEvents();
    EXPECT_EQ(static_cast<uint32_t>(inForce), inst->variableWord(kDescGuiToDsp));
    ASSERT_FALSE(inst->outputs().empty()) << chosen;
    EXPECT_EQ(statusStreaming, inst->outputs().back().status);
    EXPECT_EQ(m().dspC, inst->outputs().back().dspIndex);
    expectC(inForce, "chosen formula");
  }
  // Both held: the held result is computed anew and C is a single change again.
  inst->deliverStatus(m().dspA, statusStatic);
  inst->deliverStatus(m().dspB, statusStatic);
  inst->clearOutputs();
  inst->setGuiPinInt(kDescFormula, 1);
  inst->deliverDueEvents();
  ASSERT_EQ(1u, inst->outputs().size());
  EXPECT_EQ(statusChanged, inst->outputs()[0].status);
  inst->callProcess(0, 8);
  const uint32_t held = voltsref::element(m().variant, 1, 0x3F000000u, 0x3E800000u, cap, true);
  for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(held, cell(*inst, m().descC, i)) << i;
}

TEST_P(VoltsEachModule, FormulaIndexOutsideTheRangeGivesTheClearWord) {
  for (int32_t index : {16, 99, -1, INT32_MIN, INT32_MAX}) {
    auto inst = openModule(m());
    if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, 0x41200000u);
    fillCells(*inst, m().descA, 0, 16, 0x3F000000u);
    fillCells(*inst, m().descB, 0, 16, 0x3E800000u);
    // Writes the DSP variable directly and so goes round the GUI's limiting. Here an index such as
    // 99 does not fall back to formula 15: the result is the zero word in all four input cases.
    inst->setInput(kDescGuiToDsp, static_cast<uint32_t>(index));
    for (Case c : {Case::Both, Case::AStreams, Case::BStreams, Case::Static}) {
      for (int i = 0; i < 4; ++i) selectCase(*inst, m(), c);  // past the marked fills
      fillCells(*inst, m().descC, 0, 16, kUnwritten);
      inst->callProcess(0, 16);
      for (int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(0u, cell(*inst, m().descC, i)) << "index " << index << ", case " << static_cast<int>(c);
    }
  }
}

TEST(VoltsCap, CapChangeReselectsAndTakesEffectFromTheNextElement) {
  const Module& m = kCap;
  auto inst = openModule(m);
  inst->pokeVariable(kDescGuiToDsp, 1);  // OR: R = 5.0 from 0.5 and 0.25
  inst->setInput(m.descCap, 0x41200000u);
  fillCells(*inst, m.descA, 0, 16, 0x3F000000u);
  fillCells(*inst, m.descB, 0, 16, 0x3E800000u);
  inst->deliverStatus(m.dspA, statusStreaming);
  inst->callProcess(0, 16);
  EXPECT_EQ(0x3F000000u, cell(*inst, m.descC, 15));
  // A status for Cap reselects: C is announced as streaming again.
  inst->clearOutputs();
  inst->setInput(m.descCap, 0x40000000u);  // 2
  ASSERT_EQ(1u, inst->outputs().size());
  EXPECT_EQ(statusStreaming, inst->outputs()[0].status);
  EXPECT_EQ(m.dspC, inst->outputs()[0].dspIndex);
  inst->callProcess(0, 16);
  // The cap works in volts: 5.0 is cut to 2.0, which goes out as 0.2 (0x3E4CCCCD).
  for (int32_t i = 0; i < 16; ++i) ASSERT_EQ(0x3E4CCCCDu, cell(*inst, m.descC, i)) << i;
  // Both held: the held result takes the new Cap and C is a single change.
  inst->deliverStatus(m.dspA, statusStatic);
  inst->clearOutputs();
  inst->setInput(m.descCap, 0x3F800000u);  // 1
  ASSERT_EQ(1u, inst->outputs().size());
  EXPECT_EQ(statusChanged, inst->outputs()[0].status);
  inst->callProcess(0, 16);
  // The held 5.0 is cut to the new Cap of 1 and goes out as 0.1. Cell 0 is skipped because this
  // both-held selection can still carry the mark.
  for (int32_t i = 1; i < 16; ++i) ASSERT_EQ(0x3DCCCCCDu, cell(*inst, m.descC, i)) << i;
}

// ------------------------------------------------------------ worked values

// One input pair through every routine of the plug-in: the three streaming
// cases, and the held output (which skips the DN strip).
void expectEverywhere(const Module& m, int32_t k, uint32_t a, uint32_t b, uint32_t cap,
                      uint32_t streaming, uint32_t held, const std::string& what) {
  auto inst = openModule(m);
  for (int i = 0; i < 3; ++i) selectCase(*inst, m, Case::Static);  // past the marked fills
  inst->pokeVariable(kDescGuiToDsp, static_cast<uint32_t>(k));
  if (m.variant == Variant::Cap) inst->pokeVariable(m.descCap, cap);
  for (Case c : {Case::Both, Case::AStreams, Case::BStreams, Case::Static}) {
    // The buffers are filled before the selection because held operands are read when the statuses
    // arrive. The loop below also checks cell 0, which works only because the marks were used up
    // at the start.
    fillCells(*inst, m.descA, 0, 8, a);
    fillCells(*inst, m.descB, 0, 8, b);
    selectCase(*inst, m, c);
    inst->callProcess(0, 8);
    const uint32_t want = c == Case::Static ? held : streaming;
    for (int32_t i = 0; i < 8; ++i)
      ASSERT_EQ(want, cell(*inst, m.descC, i)) << what << ", case " << static_cast<int>(c) << ", cell " << i;
  }
}

TEST(VoltsWorkedValues, Plain) {
  const uint32_t half = 0x3F000000u, quarter = 0x3E800000u;
  struct Row { int32_t k; uint32_t a, b, c; const char* what; };
  // XOR takes 0x40A00000 and 0x40200000 to 0x00800000, and a tenth of that is the denormal
  // 0x000CCCCD. NOT a turns 0x40A00000 into 0xBF5FFFFF, about -0.875 volts, which goes out as
  // -0.0875. Formula 6 passes a through, so its rows show what scaling to volts and back does by
  // itself.
  const Row rows[] = {
      {4, half, quarter, 0x000CCCCDu, "XOR: smallest normal in volts, denormal out"},
      {0, half, quarter, 0x3E800000u, "AND gives 0.25"},
      {1, half, quarter, 0x3F000000u, "OR gives 0.5"},
      {8, half, quarter, 0xBDB33333u, "NOT a of 0.5"},
      {8, 0, quarter, 0xFFFFFFFFu, "NOT a of 0 is a NaN"},
      {5, half, half, 0xFFFFFFFFu, "XNOR of equal inputs"},
      {14, half, quarter, 0x00000000u, "CLEAR"},
      {15, half, quarter, 0xFFFFFFFFu, "SET"},
      {6, 0x80000000u, 0, 0x80000000u, "-0 passes"},
      {6, 0x7F800001u, 0, 0x7FC00001u, "a signalling NaN comes out quiet, payload kept"},
      {6, 0xFF812345u, 0, 0xFFC12345u, "sign kept"},
      {6, 0x7F7FFFFFu, 0, 0x7F800000u, "largest normal overflows to infinity in volts"},
  };
  for (const Row& r : rows) expectEverywhere(kPlain, r.k, r.a, r.b, 0, r.c, r.c, r.what);
}

TEST(VoltsWorkedValues, Cap) {
  const uint32_t half = 0x3F000000u, quarter = 0x3E800000u;
  struct Row { int32_t k; uint32_t a, b, cap, c; const char* what; };
  // Above Cap is tested before below -Cap. With Cap -3 the limits cross: 2.5 is above -3 and also
  // below 3, and the outcome is -3, so -0.3 goes out. Only -10, which is not above -3, reaches the
  // second test and becomes +3. Comparisons with a NaN Cap are false, so neither limit applies.
  const Row rows[] = {
      {4, half, quarter, 0x41200000u, 0, "inside the cap, denormal out, stripped"},
      {1, half, quarter, 0x40000000u, 0x3E4CCCCDu, "5.0 above Cap 2"},
      {0, half, quarter, 0x41200000u, 0x3E800000u, "2.5 inside Cap 10"},
      {15, half, quarter, 0x41200000u, 0, "SET: NaN stripped"},
      {8, 0, quarter, 0x41200000u, 0, "NOT a of 0: NaN stripped"},
      {1, half, quarter, 0, 0, "Cap 0: a positive R becomes +0"},
      {8, half, quarter, 0, 0x80000000u, "Cap 0: a negative R becomes -0"},
      {6, 0x7F7FFFFFu, 0, 0x40000000u, 0x3E4CCCCDu, "+inf capped to Cap"},
      {6, 0xFF7FFFFFu, 0, 0x40000000u, 0xBE4CCCCDu, "-inf capped to -Cap"},
      {0, half, quarter, 0xC0400000u, 0xBE99999Au, "Cap -3: 2.5 lies above Cap, becomes Cap"},
      {6, 0xBDCCCCCDu, 0, 0xC0400000u, 0xBE99999Au, "Cap -3: -1 lies above Cap too"},
      {6, 0xBF800000u, 0, 0xC0400000u, 0x3E99999Au, "Cap -3: -10 becomes -Cap"},
      {1, half, quarter, 0x7FC00000u, 0x3F000000u, "NaN Cap caps nothing"},
      {6, 0x7F800000u, 0, 0x7F800000u, 0x7F800000u, "inf within an infinite Cap passes"},
  };
  // One expected value serves both arguments, because in this module the held output is stripped
  // like the streaming one.
  for (const Row& r : rows) expectEverywhere(kCap, r.k, r.a, r.b, r.cap, r.c, r.c, r.what);
}

TEST(VoltsWorkedValues, DenormalStrip) {
  const uint32_t half = 0x3F000000u, quarter = 0x3E800000u;
  // Inputs whose scaled patterns are 2^-100 and 1.5 x 2^-113.
  const uint32_t r100 = sampleScalingTo(0x0D800000u);
  const uint32_t r113 = sampleScalingTo(0x07400000u);
  // 0xFFFFFFFF means that no sample was found. It is also a NaN pattern, so without this stop the
  // two rows that use these inputs would test something else.
  ASSERT_NE(0xFFFFFFFFu, r100);
  ASSERT_NE(0xFFFFFFFFu, r113);
  struct Row { int32_t k; uint32_t a, b, c, held; const char* what; };
  // Streaming and held results have separate columns because only the streaming routines strip.
  // The strip reaches beyond denormals: 1.5 x 2^-113 is a normal number and still comes out
  // changed, as 2^-112, while 2^-100 keeps its bits. A held -0 likewise keeps the sign that a
  // streaming one loses.
  const Row rows[] = {
      {4, half, quarter, 0, 0x000CCCCDu, "smallest normal stripped; held output is not"},
      {0, half, quarter, 0x3E800000u, 0x3E800000u, "AND untouched"},
      {6, r100, 0, 0x0BCCCCCDu, 0x0BCCCCCDu, "2^-100 passes the strip"},
      {6, r113, 0, 0x05CCCCCDu, voltsref::toSamples(0x07400000u), "1.5 x 2^-113 becomes 2^-112"},
      {15, half, quarter, 0xFFFFFFFFu, 0xFFFFFFFFu, "SET"},
      {14, half, quarter, 0, 0, "CLEAR"},
      {6, 0x80000000u, 0, 0, 0x80000000u, "-0 becomes +0 per sample"},
      {6, 0x00000001u, 0, 0, voltsref::toSamples(voltsref::toVolts(1u)), "a denormal input"},
  };
  for (const Row& r : rows) expectEverywhere(kDn, r.k, r.a, r.b, 0, r.c, r.held, r.what);
}

// ------------------------------------------------------------ a misbehaving host

TEST_P(VoltsEachModule, MissingPinsCountAsHeldZeroAndMissingCIsNotAnnounced) {
  // Two DSP pins: the plain and DN modules get "GUI 2 DSP" and A, the Cap
  // module "GUI 2 DSP" and Cap.
  semhost::InstanceOptions options;
  options.pinCountOverride = 2;
  auto inst = openModule(m(), options);
  inst->pokeVariable(kDescGuiToDsp, 1);  // OR
  fillCells(*inst, m().descA, 0, 16, 0x3F000000u);
  fillCells(*inst, m().descB, 0, 16, 0x3E800000u);  // never read
  const uint32_t cap = m().variant == Variant::Cap ? 0x41200000u : 0u;
  if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, cap);
  inst->clearTrace();
  inst->deliverStatus(1, statusChanged);
  inst->deliverStatus(m().dspA, statusStreaming);  // ignored where A is missing
  inst->deliverStatus(m().dspB, statusStreaming);  // ignored: B is missing
  // For the plain and DN modules A is pin 1, so both checks on the index agree. In the Cap module
  // A is pin 2 and the two cannot hold together, so a buffer read of any kind fails there.
  for (const Call& call : dspCalls(*inst)) {
    EXPECT_NE(hostPinStatusChange, call.opcode);
    if (call.opcode == hostGetBufferStartClock) {
      EXPECT_EQ(m().dspA, call.index);
      EXPECT_EQ(1, call.index);
    }
  }
  inst->callProcess(0, 16);
  // A streams where it exists; B is held at 0.0 (the Cap module holds both).
  const bool aStreams = m().variant != Variant::Cap;
  const uint32_t a = aStreams ? 0x3F000000u : 0u;
  const uint32_t c = voltsref::element(m().variant, 1, a, 0u, cap, !aStreams);
  // Cell 0 is left out because the Cap module holds both inputs here, and its first element can
  // carry the mark.
  for (int32_t i = 1; i < 16; ++i) EXPECT_EQ(c, cell(*inst, m().descC, i)) << i;
}

TEST_P(VoltsEachModule, NoPinsOrNoCallbackAreSurvived) {
  {
    semhost::InstanceOptions options;
    options.pinCountOverride = 0;
    auto inst = openModule(m(), options);
    // Covers indices on both sides of the DSP pins the modules define. With a pin count of 0 none
    // of these statuses may cause a selection, so the state from open has to survive them all.
    for (int32_t pin = -1; pin < 7; ++pin) inst->deliverStatus(pin, statusStreaming);
    fillCells(*inst, m().descA, 0, 8, 0x3F000000u);
    fillCells(*inst, m().descB, 0, 8, 0x3E800000u);
    if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, 0x41200000u);
    inst->runBlock(8);  // still the a AND b of open
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(0x3E800000u, cell(*inst, m().descC, i)) << i;
  }
  {
    semhost::InstanceOptions options;
    options.dspCallback = false;
    auto inst = openModule(m(), options);
    fillCells(*inst, m().descA, 0, 8, 0x3F000000u);
    fillCells(*inst, m().descB, 0, 8, 0x3E800000u);
    if (m().variant == Variant::Cap) inst->pokeVariable(m().descCap, 0x41200000u);
    DspHostRecord* rec = inst->dspRecord();
    // 8 x 256 samples run the 1024 countdown out twice, so the sleep request is reached with no
    // callback to receive it. The process routine is called through the record, since the module
    // has no way to announce it.
    for (int call = 0; call < 8; ++call) rec->process(rec->object, 0, 256);
    EXPECT_EQ(0x3E800000u, cell(*inst, m().descC, 7));
    EXPECT_TRUE(inst->hostCalls(Side::Dsp).empty());
  }
}

// A host that answers nothing but the pin count and never hands a buffer over.
int32_t barePinCount = 0;
intptr_t SEM_CALL bareHost(void*, int32_t opcode, int32_t, int32_t, void*, float) {
  return opcode == hostGetPinCount ? barePinCount : 0;
}

TEST_P(VoltsEachModule, BuffersNeverHandedOverAreNotTouched) {
  // C has the highest DSP index, so this count includes all the pins. The module then takes them
  // as present, and only the missing buffers are left to deal with.
  barePinCount = m().dspC + 1;
  auto* rec = static_cast<DspHostRecord*>(
      testsupport::plugin(m().plugin).makeModule()(0, objectTypeDsp, &bareHost, 0));
  ASSERT_NE(nullptr, rec);
  rec->dispatcher(rec, dspOpen, 0, 0, nullptr, 0.0f);
  rec->process(rec->object, 0, 64);
  // Runs through the nine pairs of statuses for A and B, so the process routine is called with
  // both, either or neither input streaming. The two events are delivered one after the other, so
  // the new A is also combined with the previous B.
  for (int32_t a : {0, 1, 2})
    for (int32_t b : {0, 1, 2}) {
      DspEvent ea{0, eventPinStatus, a, 0, m().dspA, nullptr};
      DspEvent eb{0, eventPinStatus, b, 0, m().dspB, nullptr};
      rec->eventEntry(rec->object, &ea);
      rec->eventEntry(rec->object, &eb);
      rec->process(rec->object, 0, 64);
    }
  EXPECT_EQ(1, rec->dispatcher(rec, dspClose, 0, 0, nullptr, 0.0f));
}

// Names each run after its plug-in. The test framework needs these names to be unique and made of
// letters, digits and underscores, so a new entry in kModules must have a plugin string that fits.
INSTANTIATE_TEST_SUITE_P(Volts, VoltsEachModule, ::testing::ValuesIn(kModules),
                         [](const auto& info) { return std::string(info.param->plugin); });

}  // namespace
