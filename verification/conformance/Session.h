// One conformance session: one module instance driven through the host core,
// side by side with the reference model of the same module. Each step makes
// the host call, compares what the module did with what the model says it
// must do, and returns false with the reason (failure()) at the first
// difference.
//
// `semhost validate` generates scenarios of these steps from a seed; the fuzz
// target decodes them from its input bytes. What a step compares:
// - events: the announcement of C (pin, status, time, and the word C holds in
//   the value modules), no host call for an event the module must ignore;
// - process calls: every cell of the voltage buffers of A, B and C, guard
//   cells included, and the sleep requests;
// - GUI calls: every read and write of the GUI object in order, and every
//   GUI pin value;
// - after every step: the process entry the host holds against the record,
//   no queued event, no unknown host call, the caller's floating-point mode
//   (when watched), and no allocation inside module calls (when asked).
//
// Nothing of the session allocates inside a call into the module.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/dsp_record.h"
#include "framework/module_properties.h"
#include "host/HostCore.h"
#include "verification/reference/Reference.h"

namespace semconf {

// Keeps the first of several failures in *first, one line formatted as
// printf formats it; always false.
bool keepFirstFailure(std::string* first, const char* format, va_list args);

struct SessionOptions {
  semhost::CoreOptions host = defaultHost();
  // Module calls (all but open and the two closes) must not allocate or free.
  bool checkAllocations = false;
  // Values the GUI object writes to a GUI-to-DSP pin are kept for flushToDsp.
  bool carryToDsp = false;

  // Buffers handed to every described voltage pin, the buffer start held as
  // the session sets it, statuses and GUI calls logged.
  static semhost::CoreOptions defaultHost() {
    semhost::CoreOptions o;
    o.logCapacity = 4096;
    return o;
  }
};

// What the steps checked, for reports.
struct SessionStats {
  long processCalls = 0, samplesChecked = 0, selections = 0, evaluations = 0,
       announcements = 0, guiCalls = 0, sleeps = 0, ignoredEvents = 0, dspOpcodes = 0;
  uint32_t lastGuiWord = 0;  // the word of the GUI object's last call
};

class Session {
 public:
  Session(GetModulePropertiesFn getProperties, MakeModuleFn make, semref::Kind kind,
          const SessionOptions& options);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // ---- the first failure, one line (empty while everything conformed)
  const std::string& failure() const { return failure_; }
  bool failed() const { return !failure_.empty(); }

  semhost::HostCore& host() { return core_; }
  const semhost::HostCore& host() const { return core_; }
  semref::Kind kind() const { return kind_; }
  semref::Family family() const { return family_; }
  const SessionStats& stats() const { return stats_; }
  // DSP pins of A, B, C (and Cap, formula) of a voltage module.
  const semref::VoltsPins& voltsPins() const { return volts_; }
  // The block size the module was last told (1024 until told).
  int32_t blockSize() const { return blockSize_; }
  // DSP pins the module built at open.
  int32_t livePins() const { return live_; }
  semhost::GuiPinStore& modelGui() { return modelStore_; }
  semhost::GuiPinStore& moduleGui() { return core_.guiStore(); }

  // ---- steps
  // Both objects made, records filled as made, pins described as modelled.
  bool made();
  // Any DSP dispatcher opcode, with what it must answer and do.
  bool dspOpcode(int32_t opcode, int32_t index, int32_t value, uint32_t optBits);
  // Sample rate, block size (when sent), open.
  bool open(float rate, int32_t blockSize, bool sendBlock = true);
  // Any GUI dispatcher opcode; initialise, notifications and close go to the
  // model too.
  bool guiOpcode(int32_t opcode, int32_t index, int32_t value, uint32_t optBits);
  bool initialiseGui(bool keepValues) { return guiOpcode(guiInitialise, keepValues ? 1 : 0, 0, 0); }
  // The user changes a GUI pin: stored, and the object told (both sides).
  bool userWrite(int32_t index, uint32_t word);
  // A GUI pin value set on both sides without telling anybody.
  void prime(int32_t index, uint32_t word);
  // Values the GUI side wrote to a GUI-to-DSP pin (carryToDsp) reach the DSP
  // side: the variable, then a single change on the pin once open.
  bool flushToDsp();
  // The host writes a pin's variable: by its datatype, or bytes (1 to 4) of
  // the word whatever the type. The model hears of the formula and Cap.
  void writeVariable(int32_t descIndex, uint32_t word);
  void storeVariable(int32_t descIndex, uint32_t word, int32_t bytes);
  // A kind-0 event for any DSP pin index with any status, at the clock.
  bool event(int32_t dspPin, int32_t status, int32_t value2 = 0);
  // An event of another kind (never 21): the module must ignore it.
  bool otherEvent(int32_t kind, int32_t dspPin, int32_t status, int32_t value2);
  // One process call; note, when given, is added to a failure about C.
  bool process(int32_t offset, int32_t frames, const char* note = nullptr);
  // Input data (or C's, which the module must overwrite inside a block only):
  // count words from element offset of a DSP pin's buffer, on both sides.
  void setSamples(int32_t dspPin, int32_t offset, const uint32_t* words, int32_t count);
  void setClock(int32_t clock) { core_.clock = clock; }
  void setBufferStart(int32_t start) { core_.bufferStart = start; }
  // Both exports with module index and object type (index 0 with a real
  // object type is left out: it would make an object).
  bool libraryCalls(int32_t index, int32_t objectType);

  // The GUI object's calls and pin values against the model's; the logs are
  // cleared after.
  bool compareGui(const char* when);
  // Every step ends with this: the host's view of the records, the mode.
  bool sane();

 private:
  bool fail(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  template <class F>
  bool watched(const char* what, F f);
  bool describeCheck(int32_t index);
  bool processInfoCheck(int32_t index, int32_t value);
  bool compareBuffers(int32_t offset, int32_t frames, const char* note);
  uint32_t currentSample(int32_t dspPin) const;
  bool handed(int32_t dspPin) const;
  void modelNotified(int32_t index);
  static void notifyModel(void* self, int32_t index);
  static void carry(void* self, semhost::GuiPinStore& store, int32_t index, uint32_t word,
                    bool fromModule);

  GetModulePropertiesFn getProperties_;
  MakeModuleFn make_;
  semref::Kind kind_;
  semref::Family family_;
  SessionOptions options_;
  std::string name_;
  std::string failure_;
  SessionStats stats_;

  semref::VoltsPins volts_;
  semref::VoltsModel voltsModel_;
  semref::ValueModel valueModel_;
  semref::GuiModel guiModel_;
  class ModelPins;
  semhost::GuiPinStore modelStore_;
  bool modelClosed_ = false;

  semhost::HostCore core_;
  std::vector<std::vector<uint32_t>> expected_;  // by DSP pin, guards around
  std::vector<uint32_t> zeros_, scratchOut_;
  uint32_t vars_[semhost::kMaxPins] = {};        // the words the host stored, by pin
  int32_t status_[semhost::kMaxPins] = {};       // per DSP pin the module has
  std::vector<semref::Announcement> announcements_;
  int32_t live_ = 0;
  int32_t blockSize_ = 1024;
  bool sleepTracked_ = true;
  struct Carried {
    int32_t descIndex;
    uint32_t word;
  };
  static constexpr int32_t kMaxCarried = 256;
  Carried toDsp_[kMaxCarried] = {};
  int32_t toDspCount_ = 0;
};

}  // namespace semconf
