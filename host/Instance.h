// One module instance driven as a host drives it: both objects, their pins,
// GUI pin values, DSP value variables, voltage buffers, events and blocks.
//
// The host core (HostCore.h) makes the calls and answers the callbacks; this
// layer on top adds what allocates: the trace of every call, the queue of
// events (the module's own and values carried from the GUI side) and the
// block runner that splits blocks at event times and holds the outputs of a
// sleeping module. It is single-threaded: GUI and DSP calls are made one at
// a time, as the libraries require.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "FloatMode.h"
#include "HostCore.h"
#include "PluginLibrary.h"
#include "Trace.h"
#include "framework/dsp_record.h"
#include "framework/gui_record.h"
#include "framework/pin_description.h"

namespace semhost {

// One pin as the DSP-side object describes it.
struct PinInfo {
  int32_t descIndex = 0;
  int32_t dspIndex = -1;  // -1: a GUI-side pin only
  std::string name;
  int32_t direction = 0;
  int32_t datatype = 0;
  uint32_t flags = 0;
  bool hasDefault = false;
  std::string defaultText;
  bool hasList = false;
  std::string listText;
  void* valuePtr = nullptr;

  bool guiSide() const { return (flags & FlagGui) != 0; }
  bool guiToDsp() const { return (flags & FlagGui) && (flags & FlagGuiToDsp); }
  std::vector<std::string> listItems() const;
};

// A status change the DSP object sent for one of its pins, with the value its
// variable held at that moment (0 for a voltage pin).
struct OutputChange {
  int32_t dspIndex;
  int32_t status;
  int32_t time;
  uint32_t word;
  int32_t clock;  // host clock when it was sent
};

struct InstanceOptions {
  bool dspCallback = true;          // false: the DSP object gets a null callback
  std::optional<int32_t> pinCountOverride;  // answer to hostGetPinCount; unset: the described count
  GuiNotify notify = GuiNotify::Deferred;
  float sampleRate = 44100.0f;      // sent with opcode 2 before open
  int32_t blockSize = 1024;         // sent with opcode 3 before open; 0: not sent
  int32_t bufferCapacity = 8192;    // samples per voltage buffer
  int32_t startClock = 0;
  // The floating-point mode the host's thread has whenever it calls into a
  // module (dispatchers, process and event entries); null: the thread's own,
  // untouched. After every such call the module must have handed the mode
  // back exactly: see modeViolations().
  const FloatMode* floatMode = nullptr;
};

class Instance : private HostObserver {
 public:
  Instance(const PluginLibrary& library, InstanceOptions options = {});
  ~Instance() override;
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool created() const { return core_.created(); }
  DspHostRecord* dspRecord() const { return core_.dsp(); }
  GuiHostRecord* guiRecord() const { return core_.gui(); }
  const InstanceOptions& options() const { return options_; }
  HostCore& core() { return core_; }

  // ---- pins
  const std::vector<PinInfo>& pins() const { return pins_; }
  const PinInfo* pinByName(const std::string& name, int32_t direction = -1) const;
  int32_t dspPinCount() const { return core_.describedDspPins(); }

  // ---- DSP side
  intptr_t dspDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return core_.dspDispatch(opcode, index, value, ptr, opt);
  }
  // Sample rate and block size (opcodes 2, 3), then open (opcode 0); then the
  // voltage buffers are handed to the value variables.
  void open();
  void closeDsp() { core_.closeDsp(); }
  bool isOpen() const { return core_.isOpen(); }
  // Writes the new value into the pin's value variable, then delivers a kind-0
  // event with that status at the current clock.
  void setInput(int32_t descIndex, uint32_t word, int32_t status = statusChanged);
  // Writes a whole 32-bit word into a pin's value variable, nothing else.
  void pokeVariable(int32_t descIndex, uint32_t word) { core_.storeVariable(descIndex, word, 4); }
  // Delivers a kind-0 event for a DSP pin at once, without a value.
  void deliverStatus(int32_t dspIndex, int32_t status) {
    core_.event(eventPinStatus, dspIndex, status);
  }
  // Queues a kind-0 event for a DSP pin at a sample time; a value word, when
  // given, is written into the variable just before delivery.
  void queueStatus(int32_t dspIndex, int32_t status, int32_t time);
  void queueInput(int32_t descIndex, uint32_t word, int32_t status, int32_t time);
  // Delivers every queued event due by the current clock.
  void deliverDueEvents();
  // Runs one block of frames samples: events due inside it split it, the
  // process entry is called for each part unless the module sleeps, and the
  // clock advances by frames. Input buffers are filled by the caller first.
  void runBlock(int32_t frames);
  // Calls the current process entry once, as it stands, with no event logic.
  void callProcess(int32_t bufferOffset, int32_t sampleFrames) {
    core_.process(bufferOffset, sampleFrames);
  }

  // The host buffer of a voltage pin (by description index), capacity samples
  // long, with guard cells around it (HostLimits.h).
  float* buffer(int32_t descIndex);
  bool guardsIntact(int32_t descIndex) const;

  // A value variable of a DSP pin, read as a word (for checks).
  uint32_t variableWord(int32_t descIndex) const { return core_.variableWord(descIndex); }

  int32_t clock() const { return core_.clock; }
  void setClock(int32_t clock) { core_.clock = clock; }
  bool sleeping() const { return core_.sleeping; }
  int32_t sleepRequests() const { return core_.sleepRequests; }
  int32_t processChanges() const { return core_.processChanges; }
  ProcessRoutine processEntry() const { return core_.knownProcess; }
  const std::vector<OutputChange>& outputs() const { return outputs_; }
  void clearOutputs() { outputs_.clear(); }

  // ---- GUI side
  intptr_t guiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
    return core_.guiDispatch(opcode, index, value, ptr, opt);
  }
  void initialiseGui(bool keepValues);
  void closeGui() { core_.closeGui(); }
  // A change from outside (the user): stored, carried to the DSP side for a
  // GUI-to-DSP pin, and announced to the GUI object with opcode 7.
  void setGuiPin(int32_t descIndex, uint32_t word) { core_.userSet(descIndex, word); }
  void setGuiPinInt(int32_t descIndex, int32_t v) { setGuiPin(descIndex, static_cast<uint32_t>(v)); }
  void setGuiPinFloat(int32_t descIndex, float v);
  // Stores a value without telling anybody (to prepare a state).
  void primeGuiPin(int32_t descIndex, uint32_t word) { core_.guiStore().prime(descIndex, word); }
  uint32_t guiWord(int32_t descIndex) const { return core_.guiStore().value(descIndex); }
  int32_t guiInt(int32_t descIndex) const { return static_cast<int32_t>(guiWord(descIndex)); }
  float guiFloat(int32_t descIndex) const;
  void setGuiText(int32_t descIndex, const std::string& text) {
    core_.guiStore().setText(descIndex, text.c_str());
  }
  const char* guiText(int32_t descIndex) const { return core_.guiStore().text(descIndex); }
  void setNotify(GuiNotify notify) {
    options_.notify = notify;
    core_.guiStore().setNotify(notify);
  }

  // ---- floating-point mode (InstanceOptions::floatMode)
  // Calls into the module after which MXCSR or the x87 control word was not
  // exactly what the host had set, or in which the module called the host in
  // another mode, and the first of them, described.
  int32_t modeViolations() const { return watch_ ? watch_->faults : 0; }
  const std::string& firstModeViolation() const;

  // ---- trace
  const std::vector<TraceEntry>& trace() const { return trace_; }
  // The module's calls to the host only, optionally of one side.
  std::vector<TraceEntry> hostCalls() const;
  std::vector<TraceEntry> hostCalls(Side side) const;
  void clearTrace() { trace_.clear(); }
  void setTracing(bool on) { tracing_ = on; }

 private:
  struct Pending {
    DspEvent event;
    bool hasValue;
    int32_t descIndex;
    uint32_t word;
    uint64_t order;
  };

  static CoreOptions coreOptions(const InstanceOptions& options, ModeWatch* watch,
                                 HostObserver* observer);
  // HostObserver
  void traced(const TraceEntry& entry) override;
  void statusSent(const StatusCall& status) override;
  void eventQueued(const DspEvent& event) override;
  // The GUI store's write hook: a GUI-to-DSP value is carried to the DSP side.
  static void carry(void* self, GuiPinStore& store, int32_t index, uint32_t word, bool fromModule);

  void callOrHold(int32_t offset, int32_t frames);
  void holdOutputs(int32_t offset, int32_t frames);

  InstanceOptions options_;
  std::vector<TraceEntry> trace_;
  bool tracing_ = true;
  std::vector<OutputChange> outputs_;
  std::vector<Pending> queue_;
  uint64_t queueOrder_ = 0;
  std::vector<float> heldOutput_;  // last sample of each voltage output, by DSP pin
  std::optional<ModeWatch> watch_;
  mutable std::string firstModeViolation_;
  HostCore core_;
  std::vector<PinInfo> pins_;
};

}  // namespace semhost
