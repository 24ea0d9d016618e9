// The validator's reference model against worked examples of the modules'
// behaviour, so that the oracle is checked apart from the modules it judges.
#include <bit>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/FloatMode.h"
#include "verification/reference/Reference.h"

namespace {

using semref::Kind;

TEST(ReferenceFormulas, IntAndFloatWordsForEveryFormula) {
  // With a = 5 (0101) and b = 3 (0011) all sixteen results differ, so two formulas exchanged by
  // mistake cannot pass. The table is indexed by formula number: entry 0 is 5 AND 3 = 1, entry 4
  // is 5 XOR 3 = 6, entry 8 is NOT 5 = -6.
  const int32_t ints[16] = {1, 7, -2, -8, 6, -7, 5, 3, -6, -4, 4, 2, -3, -5, 0, -1};
  for (int32_t k = 0; k < 16; ++k)
    EXPECT_EQ(static_cast<int32_t>(semref::formulaWord(k, 5u, 3u)), ints[k]) << "formula " << k;
  // Floats are combined as raw words. 1.0f is 0x3F800000 and 2.0f is 0x40000000, which share no
  // set bit, so AND gives 0 while OR and XOR both give 0x7F800000, the pattern of infinity.
  const uint32_t one = std::bit_cast<uint32_t>(1.0f), two = std::bit_cast<uint32_t>(2.0f);
  EXPECT_EQ(semref::formulaWord(0, one, two), 0u);
  EXPECT_EQ(semref::formulaWord(1, one, two), 0x7F800000u);
  EXPECT_EQ(semref::formulaWord(4, one, two), 0x7F800000u);
  EXPECT_EQ(semref::formulaWord(8, one, two), 0xC07FFFFFu);
  EXPECT_EQ(semref::formulaWord(15, one, two), 0xFFFFFFFFu);
  EXPECT_STREQ(semref::formulaLabel(4), " a XOR b -> c");
  EXPECT_STREQ(semref::formulaLabel(15), "SET -> c");
}

// Both inputs streaming: one process call over one element.
uint32_t streamed(Kind kind, int32_t formula, float a, float b, uint32_t cap = 0) {
  semref::VoltsModel m(kind);
  m.open(1024);
  m.setFormulaVariable(formula);
  m.setCapVariable(cap);
  // Status 2 on both inputs is answered with 2, the streaming case. The two value words can be 0
  // because the samples come from the buffers given to process.
  EXPECT_EQ(m.select(2, 2, 0, 0), 2);
  const uint32_t in[2] = {std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b)};
  // The starting pattern matches no expected result, so a process call that writes nothing is
  // noticed.
  uint32_t out = 0xDEADBEEFu;
  EXPECT_FALSE(m.process(&in[0], &in[1], &out, 0, 1));
  return out;
}

TEST(ReferenceVolts, PerSampleArithmeticOfTheThreeVariants) {
  struct Case {
    Kind kind;
    int32_t formula;
    float a, b;
    uint32_t cap, expected;
  };
  // Samples are scaled by ten before the formula and by a tenth after it. For 0.5 and 0.25 the
  // words are those of 5.0 (0x40A00000) and 2.5 (0x40200000); their XOR is 0x00800000, and a tenth
  // of that is the denormal 0x000CCCCD. The other two variants give 0 there. With a cap of 2.0, OR
  // yields 5.0, is limited to 2.0 and comes out as 0.2 (0x3E4CCCCD). An all-ones word is a NaN: it
  // passes through Volts and VoltsDn but becomes 0 in VoltsCap.
  const Case cases[] = {
      {Kind::Volts, 4, 0.5f, 0.25f, 0, 0x000CCCCDu},
      {Kind::Volts, 0, 0.5f, 0.25f, 0, 0x3E800000u},
      {Kind::Volts, 1, 0.5f, 0.25f, 0, 0x3F000000u},
      {Kind::Volts, 8, 0.5f, 0.0f, 0, 0xBDB33333u},
      {Kind::Volts, 8, 0.0f, 0.0f, 0, 0xFFFFFFFFu},
      {Kind::Volts, 5, 0.5f, 0.5f, 0, 0xFFFFFFFFu},
      {Kind::VoltsCap, 4, 0.5f, 0.25f, std::bit_cast<uint32_t>(10.0f), 0u},
      {Kind::VoltsCap, 1, 0.5f, 0.25f, std::bit_cast<uint32_t>(2.0f), 0x3E4CCCCDu},
      {Kind::VoltsCap, 0, 0.5f, 0.25f, std::bit_cast<uint32_t>(10.0f), 0x3E800000u},
      {Kind::VoltsCap, 15, 0.5f, 0.25f, std::bit_cast<uint32_t>(10.0f), 0u},
      {Kind::VoltsCap, 1, 0.5f, 0.25f, 0u, 0u},
      {Kind::VoltsDn, 4, 0.5f, 0.25f, 0, 0u},
      {Kind::VoltsDn, 0, 0.5f, 0.25f, 0, 0x3E800000u},
      {Kind::VoltsDn, 15, 0.5f, 0.25f, 0, 0xFFFFFFFFu},
      {Kind::VoltsDn, 14, 0.5f, 0.25f, 0, 0u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(streamed(c.kind, c.formula, c.a, c.b, c.cap), c.expected)
        << semref::kindName(c.kind) << " formula " << c.formula;
}

TEST(ReferenceVolts, HeldOutputMarksTheFirstThreeSelectionsAndCountsDown) {
  semref::VoltsModel m(Kind::Volts);
  m.open(1024);
  std::vector<uint32_t> c(256);
  const uint32_t a = std::bit_cast<uint32_t>(0.5f), b = std::bit_cast<uint32_t>(0.25f);
  // No formula is set, and the held result is 0.25 (0x3E800000), as formula 0 gives. In selections
  // 1 to 3 the first sample of each process call has its lowest bit changed; the fourth selection
  // is plain throughout.
  for (int32_t selection = 1; selection <= 4; ++selection) {
    EXPECT_EQ(m.select(0, 1, a, b), 1);
    int32_t sleeps = 0;
    // Four calls of 256 samples make up the 1024 given to open, which is why exactly one of them
    // may ask for sleep.
    for (int32_t call = 0; call < 4; ++call) {
      sleeps += m.process(nullptr, nullptr, c.data(), 0, 256) ? 1 : 0;
      EXPECT_EQ(c[0], selection <= 3 ? 0x3E800001u : 0x3E800000u) << "selection " << selection;
      EXPECT_EQ(c[255], 0x3E800000u);
    }
    EXPECT_EQ(sleeps, 1) << "one sleep request per block size's worth of samples";
  }
  // A held +0.0 is marked 0x00000001; the capped variant flips the sign, the
  // stripping variant marks its unstripped held result.
  semref::VoltsModel zero(Kind::Volts), capped(Kind::VoltsCap), dn(Kind::VoltsDn);
  for (semref::VoltsModel* v : {&zero, &capped, &dn}) {
    v->open(1024);
    // Formula 14 yields 0 for the first two models. Formula 4 leaves VoltsDn the denormal
    // 0x000CCCCD, which its streaming path would turn into 0 but its held path keeps, as c[1]
    // shows below.
    v->setFormulaVariable(v == &dn ? 4 : 14);
    v->setCapVariable(std::bit_cast<uint32_t>(10.0f));
    v->select(0, 0, a, b);
  }
  zero.process(nullptr, nullptr, c.data(), 0, 2);
  EXPECT_EQ(c[0], 0x00000001u);
  capped.process(nullptr, nullptr, c.data(), 0, 2);
  EXPECT_EQ(c[0], 0x80000000u);
  dn.process(nullptr, nullptr, c.data(), 0, 2);
  EXPECT_EQ(c[0], 0x000CCC00u);
  EXPECT_EQ(c[1], 0x000CCCCDu);
}

TEST(ReferenceVolts, HeldSampleOutsideTheBlockIsZero) {
  const uint32_t buffer[4] = {1, 2, 3, 4};
  // Valid indexes are 0 to 3 here. Index 4, one past the end, index -1 and a null buffer are each
  // answered with 0 instead of being read.
  EXPECT_EQ(semref::heldSample(buffer, 2, 4), 3u);
  EXPECT_EQ(semref::heldSample(buffer, 4, 4), 0u);
  EXPECT_EQ(semref::heldSample(buffer, -1, 4), 0u);
  EXPECT_EQ(semref::heldSample(nullptr, 0, 4), 0u);
}

TEST(ReferenceValue, AnnouncementsOfIntAndBool) {
  semref::ValueModel ints(Kind::Int);
  ints.open();
  std::vector<semref::Announcement> out;
  for (int32_t n = 0; n < 5; ++n) ints.evaluate(0, 5u, 3u, 100, true, &out);
  ASSERT_EQ(out.size(), 5u);
  // Each evaluation adds one announcement. The first three are dated 3, 2 and 1 samples after the
  // given time of 100, and later ones exactly at it.
  const int32_t times[5] = {103, 102, 101, 100, 100};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(out[k].time, times[k]);
    EXPECT_EQ(out[k].word, 1u);
  }
  out.clear();
  // Formula numbers end at 15, so 16 is out of range and evaluates to 0.
  EXPECT_EQ(ints.evaluate(16, 5u, 3u, 7, true, &out), 0u);

  semref::ValueModel bools(Kind::Bool);
  bools.open();
  out.clear();
  // The OR of these words is not zero, yet the result is 0: both low bytes are 0, and the higher
  // bits do not count for a Bool. The word 1 is announced first, then the result one sample later,
  // where INT32_MAX + 1 has to wrap to INT32_MIN.
  EXPECT_EQ(bools.evaluate(1, 0xFFFFFF00u, 0x00000100u, INT32_MAX, true, &out), 0u);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].time, INT32_MAX);
  EXPECT_EQ(out[0].word, 1u);
  EXPECT_EQ(out[1].time, INT32_MIN);
  EXPECT_EQ(out[1].word, 0u);
}

// A pin store that logs writes and never notifies.
struct Log : semref::GuiPins {
  uint32_t values[8] = {};
  std::vector<std::pair<int32_t, uint32_t>> writes;
  uint32_t get(int32_t i) override { return values[i]; }
  // The value is stored before it is logged, so a later get sees it. Repeated writes of an equal
  // value are logged too, which the expected lists below rely on. Indexes must stay within 0 to 7,
  // as nothing checks them.
  void set(int32_t i, uint32_t w) override {
    values[i] = w;
    writes.emplace_back(i, w);
  }
};

TEST(ReferenceGui, RelayClampsAndGuiOnlyWritesInItsOrder) {
  semref::GuiModel relay(Kind::Int);
  Log host;
  host.values[1] = 16;
  relay.initialise(host, true);
  // 16 is one above the last formula, so it is limited to 15, written back to pin 1 and then
  // passed to pin 0.
  EXPECT_EQ(host.writes, (std::vector<std::pair<int32_t, uint32_t>>{{1, 15}, {0, 15}}));

  semref::GuiModel gui(Kind::GuiInt);
  Log g;
  gui.initialise(g, false);
  EXPECT_EQ(g.writes, (std::vector<std::pair<int32_t, uint32_t>>{
                          {0, 0}, {1, 0}, {4, 0}, {2, 0}, {5, 0}, {3, 0}, {6, 0}, {3, 0}, {6, 0}}));
  g.writes.clear();
  // Both pins are altered behind the model's back, but only pin 1 is reported. C therefore stays 0
  // (5 AND the 0 from initialise) instead of 5 AND 3 = 1, which shows that pin 2 is not read
  // again.
  g.values[1] = 5;
  g.values[2] = 3;
  gui.pinChanged(g, 1);
  EXPECT_EQ(g.writes, (std::vector<std::pair<int32_t, uint32_t>>{{4, 5}, {3, 0}, {6, 0}}));

  semref::GuiModel boolean(Kind::GuiBool);
  Log b;
  b.values[0] = 1;  // OR
  b.values[1] = 0xFFFFFF00u;
  b.values[2] = 0x3u;
  boolean.initialise(b, true);
  EXPECT_TRUE(b.writes.empty()) << "GuiBool computes C at initialise but writes no pin";
  // 99 is no pin of this store, yet C is still written to pins 3 and 6. It is 1, not 3, since a
  // Bool result is reduced to 0 or 1.
  boolean.pinChanged(b, 99);
  EXPECT_EQ(b.writes, (std::vector<std::pair<int32_t, uint32_t>>{{3, 1}, {6, 1}}));
}

// The model computes in its own mode, as the modules do: in every hostile
// mode of the caller's thread (flush-to-zero, other roundings, exceptions
// unmasked, flags raised) the same words as in the default mode, and the
// caller's mode handed back exactly after every call.
std::vector<uint32_t> modelSession(Kind kind, const semhost::FloatMode& mode, bool* intact) {
  // Signalling and quiet NaNs, infinities, denormals, values whose volts
  // overflow, underflow or round: every class the arithmetic treats apart.
  const uint32_t inputs[] = {0x7F800001u, 0xFFC00001u, 0x7F800000u, 0xFF800000u, 0x00000001u,
                             0x807FFFFFu, 0x7F7FFFFFu, 0x3DCCCCCDu, 0x3F000000u, 0x00800000u,
                             0x0D000001u, 0xBE800000u, 0x00000000u, 0x80000000u, 0x3F800001u};
  const int32_t count = static_cast<int32_t>(sizeof inputs / sizeof inputs[0]);
  std::vector<uint32_t> words;
  *intact = true;
  for (int32_t k = 0; k < 16; ++k) {
    semref::VoltsModel m(kind);
    m.open(64);
    m.setFormulaVariable(k);
    // The first input is the one compared with, so formulas 0 and 15 (15 % 15 = 0) run with a cap
    // of 5.0 and the others with 10.0.
    m.setCapVariable(0x7F800001u == inputs[k % count] ? 0x40A00000u : 0x41200000u);
    std::vector<uint32_t> b(inputs, inputs + count), c(static_cast<size_t>(count), 0u);
    // a is b reversed, so different classes of number meet: the first pair is 0x3F800001 with the
    // signalling NaN 0x7F800001.
    std::vector<uint32_t> a(b.rbegin(), b.rend());
    *intact &= semhost::callInMode(mode, [&] { words.push_back(static_cast<uint32_t>(m.select(2, 2, 0, 0))); });
    *intact &= semhost::callInMode(mode, [&] { m.process(a.data(), b.data(), c.data(), 0, count); });
    words.insert(words.end(), c.begin(), c.end());
    for (int32_t held = 0; held < count; ++held) {
      *intact &= semhost::callInMode(mode, [&] {
        words.push_back(static_cast<uint32_t>(m.select(1, 1, a[static_cast<size_t>(held)], b[static_cast<size_t>(held)])));
      });
      // Two samples are kept because the first may carry the selection mark while the second shows
      // the plain held value.
      uint32_t out[2] = {};
      *intact &= semhost::callInMode(mode, [&] { m.process(nullptr, nullptr, out, 0, 2); });
      words.insert(words.end(), out, out + 2);
    }
  }
  // Each formula adds 61 words: 1 from the streaming select, 15 streamed samples and 15 times 3
  // for the held pairs. Word 100 is thus formula 1, offset 39, the second sample of held pair 7.
  return words;
}

TEST(ReferenceVolts, ComputesInItsOwnModeAndHandsTheCallersBack) {
  std::string notKept;
  const auto modes = semhost::modesKept(false, &notKept);
  if (!notKept.empty()) std::printf("modes this thread does not keep, left out: %s\n", notKept.c_str());
  for (const Kind kind : {Kind::Volts, Kind::VoltsCap, Kind::VoltsDn}) {
    bool intact = false;
    const auto reference = modelSession(kind, semhost::defaultFloatMode(), &intact);
    for (const semhost::FloatMode* mode : modes) {
      const auto words = modelSession(kind, *mode, &intact);
      EXPECT_TRUE(intact) << mode->name << ": the model did not hand the caller's mode back";
      // The sizes must agree before the loop below indexes both vectors.
      ASSERT_EQ(words.size(), reference.size());
      for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], reference[i]) << semref::kindName(kind) << " in " << mode->name
                                          << ", word " << i;
    }
  }
}

}  // namespace
