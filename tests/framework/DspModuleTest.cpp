// The DSP module base in process: dispatcher, process switching, host calls,
// pins and events, with a recording module class and a fake host.
#include <bit>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/DspModule.h"
#include "support/FakeHost.h"

namespace {

using testsupport::FakeHost;

// A second process routine whose address differs from idleProcess. The tests compare the address
// and do not run it.
void SEM_CALL otherProcess(void*, int32_t, int32_t) {}

// Records what the base calls; describes the pins a test gives it.
class Recorder : public DspModule {
 public:
  Recorder(HostCallback cb, std::vector<PinDescription> described = {})
      : DspModule(cb, 77), descriptions(std::move(described)) {}

  // The status is copied at the moment of the call, because the base sets a status of 1 back to 0
  // afterwards; reading the pin later would miss it.
  void onPinUpdate(DspPin& pin) noexcept override {
    updates.push_back({pin.index, pin.status});
  }
  // The index is noted before the range check, so refused questions show up in the record too. The
  // base asks about the last description by count minus one, which is -1 when nothing is
  // described.
  bool describePin(int32_t index, PinDescription* d) noexcept override {
    asked.push_back(index);
    // The test for a negative index must come first, since the cast to size_t below would turn -1
    // into a huge subscript.
    if (index < 0 || index >= static_cast<int32_t>(descriptions.size())) return false;
    *d = descriptions[static_cast<size_t>(index)];
    return true;
  }
  void onOpcodeEight() noexcept override { log.push_back("eight"); }
  void onOpcodeEightCount(int32_t n) noexcept override { log.push_back("count" + std::to_string(n)); }
  void onEventKindTwo(int32_t t, int32_t v, int16_t v2) noexcept override {
    log.push_back("two " + std::to_string(t) + " " + std::to_string(v) + " " + std::to_string(v2));
  }
  void onOpcodeTwelve(int32_t v, int32_t i, void*) noexcept override {
    log.push_back("twelve " + std::to_string(v) + " " + std::to_string(i));
  }
  // The count goes through a pointer so that a test can keep it outside the object and still read
  // it after the close opcode.
  void onClose() noexcept override { ++*closed; }

  // Calls through the function pointer in the host record, the way a host reaches the module, so
  // the tests cover the dispatcher and not just the member functions. The tests here end their
  // objects with opcode 1 and do not delete them.
  intptr_t dispatch(int32_t op, int32_t index = 0, int32_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return hostRecord()->dispatcher(hostRecord(), op, index, value, ptr, opt);
  }

  std::vector<PinDescription> descriptions;
  std::vector<std::pair<int32_t, int32_t>> updates;
  std::vector<int32_t> asked;
  std::vector<std::string> log;
  // Points at the object's own counter by default, so tests that don't look at closing need not
  // supply one.
  int* closed = &closedSink;
  int closedSink = 0;
};

// Clearing the record first leaves the fields not set here at zero. With no variable given,
// valuePtr stays null, which makes the base use the pin's own storage.
PinDescription pinOf(int32_t type, uint32_t flags = 0, void* variable = nullptr) {
  PinDescription d;
  std::memset(&d, 0, sizeof d);
  d.name = "p";
  d.datatype = type;
  d.flags = flags;
  d.valuePtr = variable;
  return d;
}

TEST(DspModuleBase, SampleRateAndBlockSizeComeThroughTheirOpcodes) {
  auto* m = new Recorder(nullptr);
  // These are the values before the host has set anything. The bit casts compare exact float
  // patterns.
  EXPECT_EQ(std::bit_cast<uint32_t>(44100.0f), std::bit_cast<uint32_t>(m->getSampleRate()));
  EXPECT_EQ(1024, m->getBlockSize());
  // The rate is taken from the float argument; the 7 in the value argument is there to show that
  // it is not used. Opcode 3 below takes the block size from the value argument instead.
  EXPECT_EQ(0, m->dispatch(2, 0, 7, nullptr, 48000.0f));
  EXPECT_EQ(std::bit_cast<uint32_t>(48000.0f), std::bit_cast<uint32_t>(m->getSampleRate()));
  EXPECT_EQ(0, m->dispatch(3, 0, 256));
  EXPECT_EQ(256, m->getBlockSize());
  EXPECT_EQ(1, m->dispatch(1));
}

TEST(DspModuleBase, OpcodesWithoutActionAndTheSpareSlots) {
  auto* m = new Recorder(nullptr);
  // Known opcodes without an action and unknown ones alike answer 0. They also reach no hook,
  // since the log compared below holds nothing from them.
  for (int32_t op : {4, 5, 7, 9, 10, 11, 14, 99, -1, INT32_MIN}) EXPECT_EQ(0, m->dispatch(op)) << op;
  // Opcode 8 calls the plain hook whatever the value, and the counting hook only for a value above
  // zero. So 0 and -5 log "eight" alone, and 3 logs "eight" and then "count3".
  m->dispatch(8, 0);
  m->dispatch(8, -5);
  m->dispatch(8, 3);
  // The hook receives the value before the index, so index 4 with value 9 is logged as "twelve 9
  // 4".
  m->dispatch(12, 4, 9);
  EXPECT_EQ((std::vector<std::string>{"eight", "eight", "eight", "count3", "twelve 9 4"}), m->log);
  EXPECT_EQ(1, m->dispatch(1));
}

TEST(DspModuleBase, CloseRunsOnCloseAndReturnsOne) {
  // The counter lives in the test and not in the object, because it is read after the object has
  // been closed.
  int closed = 0;
  auto* m = new Recorder(nullptr);
  m->closed = &closed;
  EXPECT_EQ(1, m->dispatch(1));
  EXPECT_EQ(1, closed);
}

TEST(DspModuleBase, SetProcessTellsTheHostOnlyOfRealChanges) {
  FakeHost host;
  auto* m = new Recorder(&FakeHost::callback);
  // Same entry and words as installed: nothing.
  EXPECT_EQ(0, m->setProcess(&DspModule::idleProcess, 0, 0, 0));
  EXPECT_TRUE(host.calls.empty());
  // One word differs: stored, and the host hears of it.
  m->setProcess(&DspModule::idleProcess, 0, 5, 0);
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ(hostProcessChanged, host.calls[0].opcode);
  EXPECT_EQ(m->hostRecord(), host.calls[0].record);
  EXPECT_EQ(5, m->currentProcess().word2);
  // A new entry reaches the record.
  m->setProcess(&otherProcess, 0, 0, 0);
  EXPECT_EQ(&otherProcess, m->hostRecord()->process);
  EXPECT_EQ(2u, host.calls.size());
  // Null entry when null is installed: nothing, whatever the words.
  m->setProcess(nullptr, 1, 2, 3);
  EXPECT_EQ(3u, host.calls.size());
  // With null already installed the words are not even stored: word1 is still the 1 from the call
  // before, not 4, and the host's call count stays at 3.
  m->setProcess(nullptr, 4, 5, 6);
  EXPECT_EQ(3u, host.calls.size());
  EXPECT_EQ(1, m->currentProcess().word1);
  EXPECT_EQ(1, m->dispatch(1));
}

TEST(DspModuleBase, ProcessInfoIsOneRecordForTheLibrary) {
  auto* a = new Recorder(nullptr);
  auto* b = new Recorder(nullptr);
  // Opcode 13 returns the address of the record as its integer result, hence the cast back to a
  // pointer.
  auto* infoA = reinterpret_cast<ProcessInfo*>(a->dispatch(13));
  EXPECT_EQ(1, infoA->count);
  EXPECT_EQ(static_cast<int32_t>(sizeof(ProcessDescriptor)), infoA->entrySize);  // 16 on 32-bit
  EXPECT_EQ(&a->currentProcess(), infoA->entries);
  EXPECT_EQ(0, infoA->reserved);
  auto* infoB = reinterpret_cast<ProcessInfo*>(b->dispatch(13));
  EXPECT_EQ(infoA, infoB);
  // Asking through b pointed the shared record at b's process, so the pointer obtained through a
  // now shows b's as well. A caller has to use the entries before another object of the library is
  // asked.
  EXPECT_EQ(&b->currentProcess(), infoA->entries);
  a->dispatch(1);
  b->dispatch(1);
}

TEST(DspModuleBase, NullCallbackMakesNoCallAndTheObjectStillWorks) {
  auto* m = new Recorder(nullptr, {pinOf(Int)});
  // Without a callback there is nobody to ask, and the clock reads 0.
  EXPECT_EQ(0, m->sampleClock());
  m->setProcess(&otherProcess, 0, 0, 0);
  EXPECT_EQ(&otherProcess, m->hostRecord()->process);
  m->dispatch(0);  // open: no pin count asked, no array
  EXPECT_EQ(0, m->pinCount());
  EXPECT_EQ(nullptr, m->findPin(0));
  // The walk still asks for index 0 and for index -1.
  EXPECT_EQ((std::vector<int32_t>{0, -1}), m->asked);
  // The fields are time, kind, value, value2, extra and next. Kind 0 sets a pin's status, with the
  // pin index in extra; no pin was built here, so the event must be dropped without touching an
  // array.
  DspEvent e{0, 0, 1, 0, 0, nullptr};
  m->hostRecord()->eventEntry(m->hostRecord()->object, &e);
  EXPECT_TRUE(m->updates.empty());
  EXPECT_EQ(1, m->dispatch(1));
}

TEST(DspModuleBase, SleepProcessAsksTheHostToSleep) {
  FakeHost host;
  auto* m = new Recorder(&FakeHost::callback);
  // The routine is static and gets the object as its first argument, as a process entry does. The
  // 64 is not passed on: index and value in the request are both 0.
  DspModule::sleepProcess(m, 0, 64);
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ(hostSleep, host.calls[0].opcode);
  EXPECT_EQ(0, host.calls[0].index);
  EXPECT_EQ(0, host.calls[0].value);
  EXPECT_EQ(nullptr, host.calls[0].ptr);
  m->dispatch(1);
}

// ------------------------------------------------------------- pins at open

struct PinCase {
  const char* what;
  std::vector<PinDescription> pins;
  int32_t hostCount;
  int32_t expectedPins;           // DspPins initialised
  std::vector<int32_t> datatypes; // of those pins
};

class OpenBuildsPins : public testing::TestWithParam<int> {};

// Five pins are described, but the second is left out of the DSP numbering, so DSP index 1 belongs
// to the third description. The host's count limits how many of the remaining four are built.
TEST(DspModulePins, OpenBuildsOnePinPerDspSidePin) {
  int32_t g2d = 0, formula = 0, a = 0, b = 0, c = 0;
  const std::vector<PinDescription> described = {
      pinOf(Int, 0x28500, &g2d), pinOf(List, 0x400, &formula), pinOf(Int, 0, &a),
      pinOf(Int, 0, &b), pinOf(Int, 0, &c)};
  struct Case {
    int32_t hostCount;
    int32_t built;
  } cases[] = {{4, 4}, {2, 2}, {0, 0}, {-3, 0}, {6, 4}, {INT32_MAX, 0}};
  for (const auto& tc : cases) {
    FakeHost host;
    host.answers[hostGetPinCount] = tc.hostCount;
    auto* m = new Recorder(&FakeHost::callback, described);
    m->dispatch(0);
    EXPECT_EQ(tc.built, m->pinCount()) << tc.hostCount;
    // The formula variable is missing on purpose: the order here is the DSP numbering, with the
    // skipped pin closed up.
    void* vars[] = {&g2d, &a, &b, &c};
    for (int32_t i = 0; i < tc.built; ++i) {
      ASSERT_NE(nullptr, m->findPin(i));
      // A pin whose description names a variable points straight at that variable, so what is
      // written through the pin lands in the module's own member.
      EXPECT_EQ(vars[i], m->findPin(i)->valuePtr) << i;
      EXPECT_EQ(i, m->findPin(i)->index);
      EXPECT_EQ(0, m->findPin(i)->status);
    }
    // The index just past the last built pin and -1 both give null, also when nothing was built
    // and tc.built is 0.
    EXPECT_EQ(nullptr, m->findPin(tc.built));
    EXPECT_EQ(nullptr, m->findPin(-1));
    // Surplus entries never reach onPinUpdate.
    DspEvent e{0, 0, 1, 0, tc.built, nullptr};
    m->hostRecord()->eventEntry(m, &e);
    EXPECT_TRUE(m->updates.empty());
    m->dispatch(1);
  }
}

TEST(DspModulePins, AutoDuplicateMakesExtraPinsLikeTheLastOne) {
  struct Case {
    uint32_t lastFlags;
    int32_t built;
  } cases[] = {{FlagAutoDuplicate, 4}, {FlagAutoDuplicate | FlagGui, 2}, {0, 2},
               {FlagAutoDuplicate | FlagGui | FlagGuiToDsp, 4}};
  for (const auto& tc : cases) {
    FakeHost host;
    host.answers[hostGetPinCount] = 4;
    int32_t a = 5, last = 9;
    auto* m = new Recorder(&FakeHost::callback, {pinOf(Float, 0, &a), pinOf(Int, tc.lastFlags, &last)});
    m->dispatch(0);
    // The GUI flag alone takes a pin off the DSP side; with the GUI-to-DSP flag added it counts
    // again. That leaves one DSP-side description in the second case and two in the others.
    const int32_t dspPinsDescribed = (tc.lastFlags & FlagGui) && !(tc.lastFlags & FlagGuiToDsp) ? 1 : 2;
    // In the GUI-only case the 2 from the table becomes 1, since just one of the two descriptions
    // yields a DSP pin and no duplicates follow it.
    EXPECT_EQ(tc.built == 2 && dspPinsDescribed == 1 ? 1 : tc.built, m->pinCount()) << tc.lastFlags;
    // Starts at the first duplicate. With four host pins and two DSP-side descriptions these are
    // pins 2 and 3; in the cases without duplicates the loop body does not run.
    for (int32_t i = dspPinsDescribed; i < m->pinCount(); ++i) {
      DspPin* p = m->findPin(i);
      EXPECT_EQ(Int, p->datatype);
      // A duplicate takes over the datatype but not the variable. The last pin's variable holds 9,
      // and a duplicate reads 0 from its own storage, so two pins do not write to the same place.
      EXPECT_EQ(&p->storage, p->valuePtr);
      EXPECT_EQ(0, *static_cast<int32_t*>(p->valuePtr));
    }
    // The last description is asked again after the walk.
    EXPECT_EQ(1, m->asked.back());
    m->dispatch(1);
  }
}

TEST(DspModulePins, OwnStorageByDatatypeAndVoltageBuffersFromTheHost) {
  FakeHost host;
  float hostBuffer[8] = {};
  host.answers[hostGetPinCount] = 6;
  host.answers[hostGetPinBuffer] = reinterpret_cast<intptr_t>(hostBuffer);
  auto* m = new Recorder(&FakeHost::callback, {pinOf(List), pinOf(Bool), pinOf(Voltage),
                                               pinOf(Float), pinOf(Int), pinOf(3)});
  m->dispatch(0);
  ASSERT_EQ(6, m->pinCount());
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(&m->findPin(i)->storage, m->findPin(i)->valuePtr) << i;
  // For a voltage pin the storage holds the address of the host's buffer, and valuePtr points at
  // that storage. Readers therefore follow two pointers, just as they do with a module's own
  // float* variable.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hostBuffer), m->findPin(2)->storage);
  EXPECT_EQ(nullptr, m->findPin(5)->valuePtr);  // a datatype without storage
  // The buffer was asked for by DSP pin index.
  bool asked = false;
  for (const auto& c : host.calls)
    if (c.opcode == hostGetPinBuffer) asked = c.index == 2;
  EXPECT_TRUE(asked);
  m->dispatch(1);
}

TEST(DspModulePins, SecondOpenRebuildsInsteadOfLeaking) {
  FakeHost host;
  host.answers[hostGetPinCount] = 2;
  auto* m = new Recorder(&FakeHost::callback, {pinOf(Int), pinOf(Int)});
  m->dispatch(0);
  DspPin* first = m->findPin(1);
  // Marks the old pin, so that the 0 read after the second open shows a freshly initialised pin
  // and not the one left from the first.
  m->findPin(1)->status = 2;
  m->dispatch(0);
  ASSERT_EQ(2, m->pinCount());
  EXPECT_EQ(0, m->findPin(1)->status);
  (void)first;
  m->dispatch(1);  // the sanitizer build shows nothing leaked
}

// ------------------------------------------------------------- events

TEST(DspModuleEvents, PinStatusReachesOnPinUpdateAndASingleChangeEnds) {
  FakeHost host;
  host.answers[hostGetPinCount] = 3;
  auto* m = new Recorder(&FakeHost::callback, {pinOf(Int), pinOf(Int), pinOf(Int)});
  m->dispatch(0);
  // A status of 1 is a single change: onPinUpdate sees {2, 1}, and the pin's status is back at 0
  // afterwards. The status of 2 sent next lasts, and is still there after its update.
  DspEvent one{10, 0, 1, 0, 2, nullptr};
  m->hostRecord()->eventEntry(m->hostRecord()->object, &one);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{2, 1}}), m->updates);
  EXPECT_EQ(0, m->findPin(2)->status);
  DspEvent two{10, 0, 2, 0, 2, nullptr};
  m->hostRecord()->eventEntry(m->hostRecord()->object, &two);
  EXPECT_EQ(2, m->findPin(2)->status);
  // Bad pin indices and unknown kinds change nothing.
  for (intptr_t bad : {intptr_t{3}, intptr_t{-1}, intptr_t{1000}}) {
    // With three pins, index 3 is the first one past the end. None of these may add an update,
    // which is why the count below is still 2.
    DspEvent e{0, 0, 1, 0, bad, nullptr};
    m->hostRecord()->eventEntry(m->hostRecord()->object, &e);
  }
  DspEvent five{0, 5, 1, 0, 0, nullptr};
  m->hostRecord()->eventEntry(m->hostRecord()->object, &five);
  EXPECT_EQ(2u, m->updates.size());
  EXPECT_TRUE(m->log.empty());
  // Kind 2 hands on time, value and the low 16 bits of value2.
  DspEvent kindTwo{7, 2, 8, 0x12348001, 0, nullptr};
  m->hostRecord()->eventEntry(m->hostRecord()->object, &kindTwo);
  EXPECT_EQ((std::vector<std::string>{"two 7 8 -32767"}), m->log);
  m->dispatch(1);
}

int deferredRuns = 0;
// Handed over as a plain function pointer, which can carry no state, so it counts in a variable
// outside the test.
void countDeferred(DspModule*) { ++deferredRuns; }

TEST(DspModuleEvents, QueuedEventsGoToTheHostAndADeferredCallRunsOnce) {
  FakeHost host;
  auto* m = new Recorder(&FakeHost::callback);
  host.answers[hostQueueEvent] = 1;
  // The result is what the host answered to the queue request. The function's address travels in
  // the event's extra field under kind 21.
  EXPECT_EQ(1, m->postDeferredCall(123, &countDeferred));
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ(hostQueueEvent, host.calls[0].opcode);
  // The event lives only during the call: the host keeps the copy it took.
  DspEvent copy = host.queued;
  EXPECT_EQ(123, copy.time);
  EXPECT_EQ(21, copy.kind);
  EXPECT_EQ(0, copy.value);
  EXPECT_EQ(0, copy.value2);
  EXPECT_EQ(reinterpret_cast<intptr_t>(&countDeferred), copy.extra);
  EXPECT_EQ(nullptr, copy.next);
  // The counter outlives the test, so it is cleared here for runs that repeat the test in one
  // process.
  deferredRuns = 0;
  // Plays the host's part by delivering the queued copy; the base then calls the function stored
  // in extra.
  m->hostRecord()->eventEntry(m->hostRecord()->object, &copy);
  EXPECT_EQ(1, deferredRuns);
  m->dispatch(1);
}

TEST(DspModuleEvents, SendStatusAndStreamValueAsTheHostSeesThem) {
  FakeHost host;
  float samples[8] = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f};
  // The pin is given the address of this pointer and not of the samples, so the test can later set
  // the pointer to null and the pin sees it.
  float* bufferVariable = samples;
  host.answers[hostGetPinCount] = 4;
  host.answers[hostGetBufferStartClock] = 1000;
  host.answers[hostGetSampleClock] = 1003;
  auto* m = new Recorder(&FakeHost::callback, {pinOf(Int), pinOf(Int), pinOf(Int),
                                               pinOf(Voltage, 0, &bufferVariable)});
  m->dispatch(0);
  // Drops the calls made while opening, so the one that remains is the status change.
  host.calls.clear();
  m->findPin(3)->sendStatus(500, 1);
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ(hostPinStatusChange, host.calls[0].opcode);
  EXPECT_EQ(3, host.calls[0].index);
  EXPECT_EQ(1, host.calls[0].value);
  // The time is passed in the pointer argument as an integer, since the value argument already
  // carries the status.
  EXPECT_EQ(500, static_cast<int32_t>(reinterpret_cast<intptr_t>(host.calls[0].ptr)));
  EXPECT_EQ(0u, std::bit_cast<uint32_t>(host.calls[0].opt));
  // The sample read is the clock minus the buffer's start clock: 1003 - 1000 = 3, which is 3.5. At
  // 999 the offset is -1 and the answer is 0.0.
  EXPECT_EQ(std::bit_cast<uint32_t>(3.5f), std::bit_cast<uint32_t>(m->findPin(3)->streamValue()));
  // A clock outside the block reads nothing past the buffer.
  host.answers[hostGetSampleClock] = 999;
  EXPECT_EQ(0u, std::bit_cast<uint32_t>(m->findPin(3)->streamValue()));
  // Sets the block to the true length of the array. Under the default of 1024, offset 8 would
  // count as inside; with 8, clock 1008 gives 0.0 and clock 1007 still reads the last sample.
  m->dispatch(3, 0, 8);
  host.answers[hostGetSampleClock] = 1008;
  EXPECT_EQ(0u, std::bit_cast<uint32_t>(m->findPin(3)->streamValue()));
  host.answers[hostGetSampleClock] = 1007;
  EXPECT_EQ(std::bit_cast<uint32_t>(7.5f), std::bit_cast<uint32_t>(m->findPin(3)->streamValue()));
  // A voltage pin whose buffer pointer is null reads 0.0.
  bufferVariable = nullptr;
  EXPECT_EQ(0u, std::bit_cast<uint32_t>(m->findPin(3)->streamValue()));
  m->dispatch(1);
}

}  // namespace
