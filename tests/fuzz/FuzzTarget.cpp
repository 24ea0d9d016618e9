// libFuzzer target: the fuzzer's bytes become the steps of conformance
// sessions (verification/conformance/Session.h) against one of the nine
// modules, loaded from its .sem file. The session makes each host call
// through the host core and compares it with the reference model; the first
// difference aborts with the session's reason.
//
// The steps: dispatcher opcodes on both sides with any index, value and
// float, pin-status events of kind 0 with any status and any pin index,
// events of kind 2 and of other kinds (never 21: its handler would come from
// the fuzzer), process calls at any offset and size inside the host buffers,
// any bit pattern in the input buffers, GUI notifications for any index, GUI
// value writes and formula changes carried from the GUI side to the DSP side,
// and both exports with bad arguments. Every call into the module is made
// with the host's thread in the caller's floating-point mode the input chose
// (one of semhost::kFloatModes); nothing may allocate inside a module call but
// open and the closes. AddressSanitizer and UndefinedBehaviorSanitizer watch
// the rest.
//
// Input layout: byte 0 picks the module, bytes 1 and 2 the host's setup
// (notification mode, reported pin count, a second instance, a null DSP
// callback or no buffers handed over, buffer capacity, start clock, and in the
// top three bits of byte 2 the caller's floating-point mode to start with),
// then one operation after another until the bytes run out (make_corpus.py
// writes seeds in this format). An operation is a byte: its low seven bits
// pick what happens (13: the caller's mode changes to the one the next byte
// indexes; any other value v: operation v % 13 of Decoder::step), its top bit
// which of two instances it goes to.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "verification/conformance/Session.h"
#include "framework/module_properties.h"
#include "framework/pin_description.h"
#include "host/FloatMode.h"
#include "host/PluginLibrary.h"
#include "verification/reference/EdgeValues.h"

#ifndef SEM_FUZZ_PLUGIN_DIR
#define SEM_FUZZ_PLUGIN_DIR "plugins"
#endif

namespace {

constexpr int kMaxOps = 400;  // operations per input
constexpr uint8_t kModeOp = 13;

constexpr const char* kLibraries[9] = {
    "ostrel_binary_v",  "ostrel_binary_v_8", "ostrel_binary_v_dn",
    "ostrel_binary_i",  "ostrel_binary_f",   "ostrel_binary_b",
    "ostrel_binary_gi", "ostrel_binary_gf",  "ostrel_binary_gb"};

struct Library {
  std::unique_ptr<semhost::PluginLibrary> file;
  std::string name;  // module name from getModuleProperties
  semref::Kind kind = semref::Kind::Int;
};
Library gLibraries[9];

// What the current input is doing, for the failure report.
const char* gModule = "";
int gStep = -1;
const semhost::FloatMode* gMode = &semhost::defaultFloatMode();

// SEM_FUZZ_STATS=1: a line per input with what was checked (to see what a
// seed reaches when running it alone).
bool gStats = false;

[[noreturn]] void fail(const std::string& reason) {
  std::fprintf(stderr, "\nFUZZ CHECK FAILED (%s, step %d, caller's mode %s): %s\n", gModule,
               gStep, gMode->name, reason.c_str());
  std::abort();
}

// ------------------------------------------------------------------ input

// Reads the input from the front; past its end every read gives 0.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return size_ == 0; }
  uint8_t u8() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint16_t u16() {
    const uint16_t lo = u8();
    const uint16_t hi = u8();
    return static_cast<uint16_t>(lo | hi << 8);
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    const uint32_t hi = u16();
    return lo | hi << 16;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// A sample or value word: mostly one of the edge values, else raw bits.
uint32_t sampleWord(Reader& r) {
  const uint8_t b = r.u8();
  if (b < 0xC0) return semref::kEdgeWords[b % semref::kEdgeWordCount];
  return r.u32();
}

// An integer argument: mostly small (-32..191), else extremes or raw bits.
int32_t intArg(Reader& r) {
  const uint8_t b = r.u8();
  if (b < 0xE0) return static_cast<int32_t>(b) - 32;
  if (b < 0xF0) return semref::kEdgeInts[b % semref::kEdgeIntCount];
  return static_cast<int32_t>(r.u32());
}

// A pin status: mostly 0, 1 or 2, else anything.
int32_t statusArg(Reader& r) {
  const uint8_t b = r.u8();
  if (b < 0xC0) return b % 3;
  if (b < 0xF0) return static_cast<int32_t>(b) - 0xD0;
  return static_cast<int32_t>(r.u32());
}

// A formula index: mostly 0..15, sometimes out of range either way.
int32_t formulaArg(Reader& r) {
  const uint8_t b = r.u8();
  if (b < 0xE0) return b % 16;
  return intArg(r);
}

// ------------------------------------------------------------------ decoder

struct Setup {
  semconf::SessionOptions options;
  int countMode = 0;  // 0 exact, 1 zero, 2 fewer, 3 more, 4 negative
  int32_t countArg = 0;
};

// The DSP pins a module describes, as the model has them.
int32_t describedDspPins(semref::Kind kind) {
  int32_t n = 0;
  for (const int32_t d : semref::dspNumbering(kind)) n += d >= 0 ? 1 : 0;
  return n;
}

// One instance: a session and the bytes' meaning for it.
class Decoder {
 public:
  Decoder(const Library& lib, const Setup& setup) {
    semconf::SessionOptions options = setup.options;
    const int32_t described = describedDspPins(lib.kind);
    switch (setup.countMode) {
      case 1: options.host.pinCount = 0; break;
      case 2: options.host.pinCount = described > 0 ? setup.countArg % described : 0; break;
      case 3: options.host.pinCount = described + 1 + setup.countArg % 64; break;
      case 4: options.host.pinCount = -1 - setup.countArg; break;
      default: break;
    }
    session_ = std::make_unique<semconf::Session>(lib.file->getModuleProperties(),
                                                  lib.file->makeModule(), lib.kind, options);
    check(session_->made());
  }

  semconf::Session& session() { return *session_; }

  void step(uint8_t op, Reader& r) {
    switch (op % 13) {
      case 0: dspOpcode(r); break;
      case 1: guiOpcode(r); break;
      case 2: userWrite(r); break;
      case 3: check(s().flushToDsp()); break;
      case 4: pinEvent(r); break;
      case 5: otherEvent(r); break;
      case 6: setClock(r); break;
      case 7: fill(r); break;
      case 8: {
        const int32_t offset = r.u16() % (capacity() + 1);
        const int32_t frames = r.u16() % (capacity() - offset + 1);
        check(s().process(offset, frames));
        break;
      }
      case 9: poke(r); break;
      case 10: {
        const int32_t block = s().blockSize() > 0 ? s().blockSize() : capacity();
        check(s().process(0, std::min(block, capacity())));
        break;
      }
      case 11: prime(r); break;
      default: libraryCalls(r); break;
    }
  }

 private:
  semconf::Session& s() { return *session_; }
  semhost::HostCore& host() { return session_->host(); }
  int32_t capacity() const { return session_->host().options().capacity; }
  void check(bool ok) {
    if (!ok) fail(session_->failure());
  }

  // Opcodes of the DSP dispatcher: open, close, rate, block size, describe,
  // process info, and the ones that must do nothing.
  void dspOpcode(Reader& r) {
    if (host().dsp() == nullptr) return;
    const uint8_t b = r.u8();
    const int32_t opcode = b < 0xF0 ? b % 16 : intArg(r);
    const int32_t index = intArg(r);
    const int32_t value = intArg(r);
    const uint32_t optBits = sampleWord(r);
    check(s().dspOpcode(opcode, index, value, optBits));
  }

  // Opcodes of the GUI dispatcher, with any index: initialise, notifications,
  // close, and the ones that must do nothing.
  void guiOpcode(Reader& r) {
    if (host().gui() == nullptr) return;
    const uint8_t b = r.u8();
    const int32_t opcode = b < 0xF0 ? b % 14 : intArg(r);
    const int32_t index = (b & 0x10) ? static_cast<int32_t>(r.u8() % 10) - 1 : intArg(r);
    const int32_t value = intArg(r);
    const uint32_t optBits = sampleWord(r);
    check(s().guiOpcode(opcode, index, value, optBits));
  }

  // The user changes a GUI pin.
  void userWrite(Reader& r) {
    if (host().gui() == nullptr || host().pinCount() == 0) return;
    const int32_t pin = r.u8() % host().pinCount();
    const uint32_t word = host().pin(pin).d.datatype == List ? static_cast<uint32_t>(formulaArg(r))
                                                             : sampleWord(r);
    check(s().userWrite(pin, word));
  }

  // A GUI pin value set without telling anybody (a state the host restores).
  void prime(Reader& r) {
    if (host().pinCount() == 0) return;
    const int32_t pin = r.u8() % host().pinCount();
    const uint32_t word = host().pin(pin).d.datatype == List ? static_cast<uint32_t>(intArg(r))
                                                             : sampleWord(r);
    s().prime(pin, word);
  }

  // A kind-0 event for any pin index with any status, after an optional new
  // value in the pin's variable.
  void pinEvent(Reader& r) {
    if (!host().isOpen() || host().dsp() == nullptr) return;
    const int32_t dspCount = host().describedDspPins();
    const uint8_t b = r.u8();
    const int32_t pin = b < 0xE0 ? static_cast<int32_t>(b % (dspCount + 3)) - 1 : intArg(r);
    const int32_t status = statusArg(r);
    const uint8_t how = r.u8();
    if ((how & 1) != 0 && pin >= 0 && pin < dspCount) {
      const int32_t desc = host().descOfDsp(pin);
      const semhost::HostPin& p = host().pin(desc);
      const uint32_t word = p.guiToDsp() ? static_cast<uint32_t>(formulaArg(r)) : sampleWord(r);
      if (p.d.datatype == Int || p.d.datatype == Float) s().storeVariable(desc, word, 4);
      if (p.d.datatype == Bool)
        s().storeVariable(desc, (how & 2) != 0 ? word : (word & 1u), (how & 2) != 0 ? 4 : 1);
    }
    check(s().event(pin, status, static_cast<int32_t>(how) - 128));
  }

  // Events of kind 2 and of kinds nobody handles: nothing may happen.
  void otherEvent(Reader& r) {
    if (!host().isOpen() || host().dsp() == nullptr) return;
    int32_t kind = intArg(r);
    if (kind == eventPinStatus || kind == eventDeferredCall) kind = eventKindTwo;
    const int32_t value = intArg(r);
    const int32_t value2 = intArg(r);
    const int32_t extra = intArg(r);
    check(s().otherEvent(kind, extra, value, value2));
  }

  // The sample clock moves within the current buffers (voltage modules) or
  // anywhere (the others).
  void setClock(Reader& r) {
    const uint32_t pos = s().family() == semref::Family::Voltage
                             ? static_cast<uint32_t>(r.u16() % capacity())
                             : r.u32();
    s().setClock(static_cast<int32_t>(static_cast<uint32_t>(host().options().startClock) + pos));
  }

  // New data in part of an input buffer (or of C, which the module must
  // overwrite inside the block only).
  void fill(Reader& r) {
    if (s().family() != semref::Family::Voltage) return;
    const uint8_t sel = r.u8();
    const int32_t which = sel % 4;  // A, B, C, or A and B
    const int mode = (sel >> 2) % 4;
    const int32_t offset = r.u16() % capacity();
    const int32_t count = r.u16() % (capacity() - offset + 1);
    uint32_t seed = r.u32() | 1u;
    const uint32_t constant = mode == 1 ? sampleWord(r) : 0u;
    auto next = [&]() {
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      return seed;
    };
    const semref::VoltsPins& pins = s().voltsPins();
    int32_t targets[2];
    int32_t n = 0;
    if (which == 0 || which == 3) targets[n++] = pins.a;
    if (which == 1 || which == 3) targets[n++] = pins.b;
    if (which == 2) targets[n++] = pins.c;
    for (int32_t i = 0; i < count; ++i) {
      for (int32_t t = 0; t < n; ++t) {
        uint32_t w;
        switch (mode) {
          case 0: w = i < 48 ? sampleWord(r) : next(); break;
          case 1: w = constant; break;
          case 2: w = next(); break;
          default: w = semref::kEdgeWords[next() % semref::kEdgeWordCount]; break;
        }
        s().setSamples(targets[t], offset + i, &w, 1);
      }
    }
  }

  // A whole 32-bit word in the variable of an input pin (formula index, Cap,
  // the cells of A and B).
  void poke(Reader& r) {
    const int32_t dspCount = host().describedDspPins();
    if (host().dsp() == nullptr || dspCount == 0) return;
    const int32_t desc = host().descOfDsp(r.u8() % dspCount);
    const semhost::HostPin& p = host().pin(desc);
    const uint32_t word = p.guiToDsp() ? static_cast<uint32_t>(intArg(r)) : sampleWord(r);
    if (p.d.direction != pinInput || p.d.datatype == Voltage || p.d.datatype == List) return;
    s().storeVariable(desc, word, 4);
  }

  // The two exports with arguments that must fail, and module index 0.
  void libraryCalls(Reader& r) {
    const int32_t index = intArg(r);
    const int32_t type = intArg(r);
    check(s().libraryCalls(index, type));
  }

  std::unique_ptr<semconf::Session> session_;
};

std::string pluginDir() {
  const char* env = std::getenv("SEM_FUZZ_PLUGIN_DIR");
  return env != nullptr && *env != 0 ? env : SEM_FUZZ_PLUGIN_DIR;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every library is loaded once, before fuzzing starts, so that the coverage
  // counters of all nine are known from the first input on.
  const std::string dir = pluginDir();
  for (int k = 0; k < 9; ++k) {
    std::string error;
    const std::string path = dir + "/" + kLibraries[k] + ".sem";
    gLibraries[k].file = semhost::PluginLibrary::load(path, &error);
    if (!gLibraries[k].file) {
      std::fprintf(stderr, "sem_fuzz: %s\n", error.c_str());
      std::exit(2);
    }
    const ModuleProperties props = gLibraries[k].file->properties();
    gLibraries[k].name = props.name != nullptr ? props.name : "";
    if (!semref::kindFromName(gLibraries[k].name, &gLibraries[k].kind)) {
      std::fprintf(stderr, "sem_fuzz: %s: no reference model for \"%s\"\n", path.c_str(),
                   gLibraries[k].name.c_str());
      std::exit(2);
    }
  }
  const char* stats = std::getenv("SEM_FUZZ_STATS");
  gStats = stats != nullptr && *stats == '1';
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Reader r(data, size);
  const Library& lib = gLibraries[r.u8() % 9];
  gModule = lib.name.c_str();
  gStep = -1;
  gMode = &semhost::defaultFloatMode();

  Setup setup;
  semhost::CoreOptions& host = setup.options.host;
  setup.options.checkAllocations = true;
  setup.options.carryToDsp = true;
  const uint8_t b1 = r.u8();
  const uint8_t b2 = r.u8();
  static constexpr semhost::GuiNotify kModes[4] = {
      semhost::GuiNotify::Deferred, semhost::GuiNotify::Reentrant, semhost::GuiNotify::None,
      semhost::GuiNotify::Deferred};
  host.notify = kModes[b1 & 3];
  static constexpr int kCountModes[8] = {0, 0, 0, 1, 2, 3, 4, 0};
  setup.countMode = kCountModes[(b1 >> 2) & 7];
  const bool twoInstances = (b1 & 0x20) != 0;
  host.dspCallback = (b1 & 0xC0) != 0xC0;
  if ((b1 & 0xC0) == 0x80) host.handover = semhost::BufferHandover::None;
  static constexpr int32_t kCapacities[8] = {256, 64, 16, 1024, 4096, 33, 1, 2};
  host.capacity = kCapacities[b2 & 7];
  gMode = &semhost::kFloatModes[(b2 >> 5) % semhost::kFloatModeCount];
  switch ((b2 >> 3) & 3) {
    case 1: host.startClock = static_cast<int32_t>(0x7FFFFFFFu - 40u); break;  // the clock wraps inside
    case 2: host.startClock = 1000; break;
    case 3: host.startClock = static_cast<int32_t>(r.u32()); break;
    default: host.startClock = 0; break;
  }
  if (setup.countMode >= 2) setup.countArg = r.u8();
  // The host's thread: one mode for both instances.
  semhost::ModeWatch watch(*gMode);
  host.modes = &watch;

  long modeChanges = 0, hostileCalls = 0;
  int64_t callsBefore = 0;
  auto countHostile = [&] {
    if (gMode != &semhost::defaultFloatMode()) hostileCalls += watch.calls - callsBefore;
    callsBefore = watch.calls;
  };
  std::unique_ptr<Decoder> instances[2];
  instances[0] = std::make_unique<Decoder>(lib, setup);
  if (twoInstances) instances[1] = std::make_unique<Decoder>(lib, setup);

  for (gStep = 0; gStep < kMaxOps && !r.empty(); ++gStep) {
    const uint8_t op = r.u8();
    if ((op & 0x7F) == kModeOp) {
      countHostile();
      gMode = &semhost::kFloatModes[r.u8() % semhost::kFloatModeCount];
      watch.mode = gMode;
      ++modeChanges;
      continue;
    }
    Decoder& in = (op & 0x80) != 0 && instances[1] ? *instances[1] : *instances[0];
    in.step(op & 0x7F, r);
  }
  const int steps = gStep;
  gStep = -2;  // closing
  semconf::SessionStats c;
  for (const auto& in : instances) {
    if (!in) continue;
    const semconf::SessionStats& s = in->session().stats();
    c.dspOpcodes += s.dspOpcodes;
    c.processCalls += s.processCalls;
    c.samplesChecked += s.samplesChecked;
    c.sleeps += s.sleeps;
    c.selections += s.selections;
    c.evaluations += s.evaluations;
    c.announcements += s.announcements;
    c.guiCalls += s.guiCalls;
    c.ignoredEvents += s.ignoredEvents;
  }
  instances[0].reset();
  instances[1].reset();
  // The closes too hand the caller's mode back.
  if (watch.faulted) fail(watch.describe());
  countHostile();
  if (gStats) {
    std::fprintf(stderr,
                 "%s: %d steps, %ld DSP opcodes, %ld process calls, %ld samples checked, "
                 "%ld sleeps, %ld selections, %ld evaluations, %ld announcements, "
                 "%ld GUI calls, %ld events ignored, %ld mode changes, %ld calls in a hostile "
                 "mode\n",
                 gModule, steps, c.dspOpcodes, c.processCalls, c.samplesChecked, c.sleeps,
                 c.selections, c.evaluations, c.announcements, c.guiCalls, c.ignoredEvents,
                 modeChanges, hostileCalls);
  }
  return 0;
}
