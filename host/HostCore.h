// The host core: what every host in this tree does with one module instance
// (the simulated host's Instance, the conformance session of `semhost
// validate` and of the fuzz target). It makes the two objects and owns their
// records, walks the pin descriptions, hands guarded buffers to the voltage
// pins, writes pin variables by datatype, routes the callback by record magic,
// answers the DSP host calls (pin count, clock and buffer start as the options
// say), counts the GUI depth and drains deferred notifications through one GUI
// pin store.
//
// Nothing allocates after setup (the constructor): buffers, the pin table, the
// GUI store and the logs have fixed capacity, so that allocation counts inside
// module calls belong to the module alone. Tracing and queuing, which
// allocate, are a layer on top (HostObserver; Instance is that layer).
//
// Every call into the module is made in the caller's floating-point mode of a
// ModeWatch when one is given, counted by the allocation counter as module
// code, and every call back into the host is host code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "AllocCounter.h"
#include "FloatMode.h"
#include "GuiPinStore.h"
#include "HostLimits.h"
#include "Trace.h"
#include "framework/dsp_record.h"
#include "framework/gui_record.h"
#include "framework/module_properties.h"
#include "framework/pin_description.h"

namespace semhost {

// The caller's floating-point mode for every call into a module (the export,
// both dispatchers, the event entry, the process routine), and the first call
// that did not hand it back exactly, or in which the module called the host
// with another mode. One watch may serve several cores; the fault is kept as
// raw fields, so that nothing is formatted or allocated inside a call.
struct ModeWatch {
  explicit ModeWatch(const FloatMode& m) : mode(&m) {}
  const FloatMode* mode;
  bool faulted = false;
  int32_t faults = 0;
  int64_t calls = 0;         // calls made under the watch
  bool inCallback = false;   // found when the module called the host, not on return
  const char* call = "";     // "the process routine", ...
  const char* detail = "";   // what the number says: "opcode", "frames", ...
  int32_t number = 0;
  uint32_t mxcsr = 0;        // as found
  uint16_t x87 = 0;

  // One line: the mode, the call, the registers found and set.
  std::string describe() const;
};

// One pin as the DSP-side object describes it.
struct HostPin {
  PinDescription d;
  int32_t descIndex = 0;
  int32_t dspIndex = -1;  // -1: a GUI-side pin only
  bool guiSide() const { return (d.flags & FlagGui) != 0; }
  bool guiToDsp() const { return (d.flags & FlagGui) != 0 && (d.flags & FlagGuiToDsp) != 0; }
};

// A status change the DSP object sent for one of its pins, with the word its
// variable held at that moment (0 for voltage pins) and the host's clock.
struct StatusCall {
  int32_t dspIndex;
  int32_t status;
  int32_t time;
  uint32_t word;
  int32_t clock;
};

// Which voltage pins get their buffer address in their value variable.
enum class BufferHandover {
  Described,  // every described voltage pin with a variable
  Counted,    // those the host counts (below the answer to hostGetPinCount)
  None        // none: the module finds no buffer in its variables
};

// What hostGetBufferStartClock answers.
enum class BufferStart {
  Held,      // bufferStart as the host set it
  AtProcess  // before each process call, the clock less the call's offset
};

// What a layer on top of the core sees (it may allocate; the core does not).
class HostObserver {
 public:
  virtual ~HostObserver() = default;
  // Every call between host and module, in order.
  virtual void traced(const TraceEntry&) {}
  virtual void statusSent(const StatusCall&) {}
  virtual void eventQueued(const DspEvent&) {}
};

struct CoreOptions {
  bool dspCallback = true;   // false: the DSP object gets a null callback
  bool guiCallback = true;
  std::optional<int32_t> pinCount;  // answer to hostGetPinCount; unset: the described DSP pins
  int32_t capacity = 8192;   // samples per voltage buffer
  GuiNotify notify = GuiNotify::Deferred;
  BufferHandover handover = BufferHandover::Described;
  BufferStart bufferStart = BufferStart::Held;
  int32_t startClock = 0;
  ModeWatch* modes = nullptr;       // null: calls are made in the thread's own mode
  size_t logCapacity = 0;           // pin statuses and GUI calls kept (0: none)
  HostObserver* observer = nullptr;
};

class HostCore {
 public:
  HostCore(MakeModuleFn make, const CoreOptions& options);
  ~HostCore();
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  bool created() const { return dsp_ != nullptr && gui_ != nullptr; }
  DspHostRecord* dsp() const { return dsp_; }
  GuiHostRecord* gui() const { return gui_; }
  const CoreOptions& options() const { return options_; }
  ModeWatch* modeWatch() const { return options_.modes; }
  void setMode(const FloatMode& mode) {
    if (options_.modes != nullptr) options_.modes->mode = &mode;
  }

  // ---- pins (described at construction)
  int32_t pinCount() const { return pinCount_; }
  const HostPin& pin(int32_t descIndex) const { return pins_[descIndex]; }
  bool described(int32_t descIndex) const { return descIndex >= 0 && descIndex < pinCount_; }
  int32_t describedDspPins() const { return describedDsp_; }
  // The description index of a DSP pin, or -1.
  int32_t descOfDsp(int32_t dspIndex) const;
  // The answer to hostGetPinCount.
  int32_t reportedPinCount() const { return reported_; }

  // ---- DSP side
  intptr_t dspDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  // Rate, block size (when sent), open; a successful open hands the buffers.
  void open(float rate, int32_t blockSize, bool sendBlock = true);
  void closeDsp();
  bool isOpen() const { return open_; }
  // The buffer addresses into the voltage pins' variables, as the options say.
  void handBuffers();
  // Element 0 of a DSP pin's buffer (capacity samples, guard cells around),
  // or null for a pin the host keeps no buffer for.
  uint32_t* buffer(int32_t dspIndex);
  const uint32_t* buffer(int32_t dspIndex) const;
  float* floats(int32_t dspIndex) { return reinterpret_cast<float*>(buffer(dspIndex)); }
  int32_t bufferCount() const { return static_cast<int32_t>(buffers_.size()); }
  bool guardsIntact() const;
  bool guardsIntact(int32_t dspIndex) const;
  // The bytes a host writes into a pin's variable for its datatype: one for a
  // Bool, two for a List, four for an Int or Float, none for a voltage pin.
  int32_t variableBytes(int32_t descIndex) const;
  // Writes a pin's variable by its datatype (the low bytes of the word).
  void writeVariable(int32_t descIndex, uint32_t word);
  // Writes bytes (1 to 4) of word into a pin's variable, whatever its type.
  void storeVariable(int32_t descIndex, uint32_t word, int32_t bytes = 4);
  uint32_t variableWord(int32_t descIndex) const;
  // An event delivered at once through the record's entry (when open).
  void event(const DspEvent& event);
  void event(int32_t kind, int32_t dspIndex, int32_t status, int32_t value2 = 0) {
    this->event(DspEvent{clock, kind, status, value2, static_cast<intptr_t>(dspIndex), nullptr});
  }
  // The routine the host knows (knownProcess), called once (when open).
  void process(int32_t offset, int32_t frames);

  int32_t clock = 0;
  int32_t bufferStart = 0;
  ProcessRoutine knownProcess = nullptr;  // as the host last read it (hostProcessChanged)
  bool sleeping = false;                  // a sleep request since the last event or change
  int32_t sleepRequests = 0;
  int32_t processChanges = 0;
  int32_t queuedEvents = 0;
  int32_t dspHostCalls = 0;   // every DSP-side call to the host
  int32_t unknownDspCalls = 0;

  // Pin statuses the DSP object sent since the last clear (logCapacity).
  const StatusCall* statuses() const { return statuses_.data(); }
  size_t statusCount() const { return statuses_.size(); }
  void clearStatuses() { statuses_.clear(); }
  bool statusOverflow() const { return statusOverflow_; }

  // ---- GUI side
  intptr_t guiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  void closeGui();
  GuiPinStore& guiStore() { return store_; }
  const GuiPinStore& guiStore() const { return store_; }
  // A change from outside (the user): stored, then opcode 7.
  void userSet(int32_t index, uint32_t word) { store_.userSet(index, word); }

  // Runs f, a call into the module (any entry, the exports included), in the
  // watched mode and counted as module code; a call that does not hand the
  // mode back is noted in the watch.
  template <class F>
  auto intoModule(const char* call, const char* detail, int32_t number, F f) {
    const ModuleCodeScope counted;
    ModeWatch* w = options_.modes;
    if (w == nullptr) return f();
    ++w->calls;
    const FloatModeCall mode(*w->mode);
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      if (!mode.intact()) noteModeFault(false, call, detail, number);
    } else {
      const auto result = f();
      if (!mode.intact()) noteModeFault(false, call, detail, number);
      return result;
    }
  }

  // The callback handed to both objects.
  static intptr_t SEM_CALL callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                    void* ptr, float opt);

 private:
  void noteModeFault(bool inCallback, const char* call, const char* detail, int32_t number);
  void checkCallerMode(bool dsp, int32_t opcode);
  void trace(Direction d, Side s, int32_t opcode, int32_t index, int32_t value, intptr_t ptr,
             float opt);
  intptr_t onDsp(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  intptr_t onGui(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt);
  static void notifyGui(void* self, int32_t index);

  CoreOptions options_;
  DspHostRecord* dsp_ = nullptr;
  GuiHostRecord* gui_ = nullptr;
  HostPin pins_[kMaxPins];
  int32_t pinCount_ = 0;
  int32_t describedDsp_ = 0;
  int32_t reported_ = 0;
  bool open_ = false;
  std::vector<std::vector<uint32_t>> buffers_;  // by DSP pin index, guards around
  std::vector<StatusCall> statuses_;            // reserved at setup
  bool statusOverflow_ = false;
  GuiPinStore store_;
};

}  // namespace semhost
