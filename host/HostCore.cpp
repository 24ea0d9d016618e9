/*
 * Plays the host for one module: makes its DSP and GUI objects, sends them opcodes, events and
 * process calls, and answers what they ask through one static callback. Calls into the module go
 * out through intoModule; calls back arrive in callback(), which finds the HostCore from the
 * record and passes them to onDsp or onGui. Pins are described once, at construction, and the
 * description index, DSP index and buffers all follow from that pass. Events and processing are
 * ignored until dspOpen has returned, and a closed object's pointer is null, which turns later
 * dispatches into no-ops.
 */
#include "HostCore.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "AllocCounter.h"
#include "framework/host_callback.h"

namespace semhost {

namespace {

// The value a pin starts with, from its default text.
uint32_t defaultWord(const PinDescription& d) {
  // No text means 0. Otherwise Float and Voltage keep the bits of the float, so "1.0" becomes
  // 0x3F800000, and other types are parsed with base 0, so "0x10" becomes 16.
  if (d.defaultText == nullptr || d.defaultText[0] == 0) return 0;
  if (d.datatype == Float || d.datatype == Voltage)
    return std::bit_cast<uint32_t>(std::strtof(d.defaultText, nullptr));
  return static_cast<uint32_t>(std::strtol(d.defaultText, nullptr, 0));
}

}  // namespace

std::string ModeWatch::describe() const {
  if (!faulted) return {};
  char line[256];
  if (inCallback)
    std::snprintf(line, sizeof line,
                  "%s: the module called the host (%s %d) with MXCSR 0x%08X and x87 0x%04X, "
                  "the host had set 0x%08X and 0x%04X",
                  mode->name, detail, number, mxcsr, x87, mode->mxcsr, mode->x87);
  else
    std::snprintf(line, sizeof line,
                  "%s: %s (%s %d) returned with MXCSR 0x%08X and x87 0x%04X, the host had set "
                  "0x%08X and 0x%04X",
                  mode->name, call, detail, number, mxcsr, x87, mode->mxcsr, mode->x87);
  return line;
}

// ------------------------------------------------------------------ setup

HostCore::HostCore(MakeModuleFn make, const CoreOptions& options)
    : clock(options.startClock), bufferStart(options.startClock), options_(options) {
  // Reserved here because onDsp appends only while there is capacity left, so logging a status
  // never allocates.
  statuses_.reserve(options_.logCapacity);
  // Set up before the objects are made, so that a callback from inside make finds a working store.
  store_.setup(options_.notify, &HostCore::notifyGui, this, options_.logCapacity);
  // callback() casts the record's hostData back to a HostCore, so this address must stay valid as
  // long as the module's objects live.
  const auto self = reinterpret_cast<intptr_t>(this);
  dsp_ = static_cast<DspHostRecord*>(intoModule("makeModule", "object type", objectTypeDsp, [&] {
    return make(0, objectTypeDsp, options_.dspCallback ? &HostCore::callback : nullptr, self);
  }));
  gui_ = static_cast<GuiHostRecord*>(intoModule("makeModule", "object type", objectTypeGui, [&] {
    return make(0, objectTypeGui, options_.guiCallback ? &HostCore::callback : nullptr, self);
  }));
  if (dsp_ != nullptr) {
    knownProcess = dsp_->process;
    // Descriptions are asked for in order until the dispatcher answers 0 or the pin limit is
    // reached; pinCount_ then bounds the valid entries of pins_.
    for (int32_t j = 0; j < kMaxPins; ++j) {
      HostPin& pin = pins_[j];
      std::memset(&pin.d, 0, sizeof pin.d);
      if (dspDispatch(dspDescribePin, j, 0, &pin.d, 0.0f) == 0) break;
      pin.descIndex = j;
      // DSP indices skip GUI-side pins that do not feed the DSP. A DSP pin, a GUI-only pin and
      // another DSP pin get 0, -1 and 1.
      pin.dspIndex = !pin.guiSide() || pin.guiToDsp() ? describedDsp_++ : -1;
      // prime() rather than a write: starting values must not run the hook or notify the GUI
      // object.
      store_.prime(j, defaultWord(pin.d));
      store_.setText(j, pin.d.defaultText);
      ++pinCount_;
    }
  }
  // The options can make the host report a pin count that differs from what the module described.
  reported_ = options_.pinCount ? *options_.pinCount : describedDsp_;
  // A buffer for every described DSP pin and every pin the host counts, up
  // to the pin limit.
  const int32_t counted = std::min(reported_, kMaxPins);
  // With 3 pins described, a reported count of 5 gives 5 buffers and a count of 1 still gives 3.
  buffers_.resize(static_cast<size_t>(std::max(describedDsp_, counted)));
  for (auto& b : buffers_) {
    // Each buffer is guard cells, then capacity zeroed cells, then guard cells again;
    // guardsIntact() looks for changes at both ends.
    b.assign(static_cast<size_t>(options_.capacity + 2 * kGuardCells), kGuardWord);
    std::fill(b.begin() + kGuardCells, b.end() - kGuardCells, 0u);
  }
}

HostCore::~HostCore() {
  // Either close does nothing if that object was closed earlier.
  closeGui();
  closeDsp();
}

int32_t HostCore::descOfDsp(int32_t dspIndex) const {
  // GUI-only pins hold -1 as their DSP index, so without this check a search for -1 would find one
  // of them.
  if (dspIndex < 0) return -1;
  for (int32_t j = 0; j < pinCount_; ++j)
    if (pins_[j].dspIndex == dspIndex) return j;
  return -1;
}

// ------------------------------------------------------------------ modes

void HostCore::noteModeFault(bool inCallback, const char* call, const char* detail,
                             int32_t number) {
  // Needs options_.modes to be set; checkCallerMode tests that first.
  ModeWatch& w = *options_.modes;
  ++w.faults;
  // Every fault is counted, but only the first keeps its details, which are what describe()
  // prints.
  if (w.faulted) return;
  w.faulted = true;
  w.inCallback = inCallback;
  w.call = call;
  w.detail = detail;
  w.number = number;
  w.mxcsr = readMxcsr();
  w.x87 = readX87ControlWord();
}

void HostCore::checkCallerMode(bool dsp, int32_t opcode) {
  ModeWatch* w = options_.modes;
  // Without a ModeWatch in the options the check is off.
  if (w != nullptr && !threadIsIn(*w->mode))
    noteModeFault(true, "the host", dsp ? "DSP opcode" : "GUI opcode", opcode);
}

void HostCore::trace(Direction d, Side s, int32_t opcode, int32_t index, int32_t value,
                     intptr_t ptr, float opt) {
  if (options_.observer != nullptr)
    options_.observer->traced(TraceEntry{d, s, opcode, index, value, ptr, opt, clock});
}

// ------------------------------------------------------------------ DSP side

intptr_t HostCore::dspDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                               float opt) {
  if (dsp_ == nullptr) return 0;
  trace(Direction::ToModule, Side::Dsp, opcode, index, value, reinterpret_cast<intptr_t>(ptr),
        opt);
  DspHostRecord* rec = dsp_;
  // The pointer is cleared before the close is sent, so that a nested dispatch, event or process
  // call made during it does nothing; rec still reaches the record for this last call.
  if (opcode == dspClose) {
    dsp_ = nullptr;
    open_ = false;
  }
  const intptr_t result = intoModule("the DSP dispatcher", "opcode", opcode, [&] {
    return rec->dispatcher(rec, opcode, index, value, ptr, opt);
  });
  // Only after dspOpen returns do events and process calls pass. dsp_ is tested again because a
  // nested close may have cleared it.
  if (opcode == dspOpen && dsp_ != nullptr) {
    open_ = true;
    handBuffers();
  }
  return result;
}

void HostCore::open(float rate, int32_t blockSize, bool sendBlock) {
  if (dsp_ == nullptr) return;
  // The rate, and the block size if wanted, go out before dspOpen, so the module knows them when
  // it opens.
  dspDispatch(dspSetSampleRate, 0, 0, nullptr, rate);
  if (sendBlock) dspDispatch(dspSetBlockSize, 0, blockSize, nullptr, 0.0f);
  dspDispatch(dspOpen, 0, 0, nullptr, 0.0f);
}

void HostCore::closeDsp() {
  if (dsp_ != nullptr) dspDispatch(dspClose, 0, 0, nullptr, 0.0f);
}

void HostCore::handBuffers() {
  if (dsp_ == nullptr || options_.handover == BufferHandover::None) return;
  for (int32_t j = 0; j < pinCount_; ++j) {
    const HostPin& p = pins_[j];
    // Only audio pins with a variable and a DSP index receive a buffer.
    if (p.d.datatype != Voltage || p.d.valuePtr == nullptr || p.dspIndex < 0) continue;
    // Counted leaves out pins past the reported count: with 2 reported, DSP index 2 gets no
    // pointer.
    if (options_.handover == BufferHandover::Counted && p.dspIndex >= reported_) continue;
    float* data = floats(p.dspIndex);
    // valuePtr is the address of the module's own pointer variable, so what is copied is the
    // buffer's address, not samples.
    if (data != nullptr) std::memcpy(p.d.valuePtr, &data, sizeof data);
  }
}

uint32_t* HostCore::buffer(int32_t dspIndex) {
  if (dspIndex < 0 || dspIndex >= bufferCount()) return nullptr;
  // Points at the first usable cell, past the leading guard.
  return buffers_[static_cast<size_t>(dspIndex)].data() + kGuardCells;
}

const uint32_t* HostCore::buffer(int32_t dspIndex) const {
  if (dspIndex < 0 || dspIndex >= bufferCount()) return nullptr;
  return buffers_[static_cast<size_t>(dspIndex)].data() + kGuardCells;
}

bool HostCore::guardsIntact(int32_t dspIndex) const {
  // An index without a buffer has no guards to damage and counts as intact.
  if (dspIndex < 0 || dspIndex >= bufferCount()) return true;
  const auto& b = buffers_[static_cast<size_t>(dspIndex)];
  // Walks inwards from both ends at once: k = 0 checks the first and the last cell.
  for (size_t k = 0; k < static_cast<size_t>(kGuardCells); ++k)
    if (b[k] != kGuardWord || b[b.size() - 1 - k] != kGuardWord) return false;
  return true;
}

bool HostCore::guardsIntact() const {
  for (int32_t d = 0; d < bufferCount(); ++d)
    if (!guardsIntact(d)) return false;
  return true;
}

int32_t HostCore::variableBytes(int32_t descIndex) const {
  if (!described(descIndex)) return 0;
  switch (pins_[descIndex].d.datatype) {
    case Bool: return 1;
    case List: return 2;
    case Int:
    case Float: return 4;
    // Voltage and other types have no variable size here, so writeVariable() leaves them alone.
    default: return 0;
  }
}

void HostCore::writeVariable(int32_t descIndex, uint32_t word) {
  const int32_t bytes = variableBytes(descIndex);
  if (bytes > 0) storeVariable(descIndex, word, bytes);
}

void HostCore::storeVariable(int32_t descIndex, uint32_t word, int32_t bytes) {
  if (!described(descIndex) || pins_[descIndex].d.valuePtr == nullptr) return;
  // Little-endian: the low bytes of the word.
  std::memcpy(pins_[descIndex].d.valuePtr, &word, static_cast<size_t>(std::clamp(bytes, 1, 4)));
}

uint32_t HostCore::variableWord(int32_t descIndex) const {
  uint32_t w = 0;
  if (described(descIndex) && pins_[descIndex].d.valuePtr != nullptr)
    std::memcpy(&w, pins_[descIndex].d.valuePtr, 4);
  return w;
}

void HostCore::event(const DspEvent& event) {
  if (dsp_ == nullptr || !open_) return;
  DspEvent copy = event;
  // The module gets a copy with no successor, so it sees this one event and cannot change the
  // caller's.
  copy.next = nullptr;
  trace(Direction::ToModule, Side::Dsp, kEventCall, copy.kind, copy.value, copy.extra, 0.0f);
  // Cleared before the call, so that a hostSleep sent from inside the event entry stays in force.
  sleeping = false;
  intoModule("the event entry", "kind", copy.kind, [&] { dsp_->eventEntry(dsp_->object, &copy); });
}

void HostCore::process(int32_t offset, int32_t frames) {
  if (dsp_ == nullptr || !open_ || knownProcess == nullptr) return;
  if (options_.bufferStart == BufferStart::AtProcess)
    bufferStart = static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(offset));
  trace(Direction::ToModule, Side::Dsp, kProcessCall, offset, frames, 0, 0.0f);
  // Taken once per call: if the module announces a new routine while this one runs, the new one is
  // used from the next call on.
  const ProcessRoutine routine = knownProcess;
  intoModule("the process routine", "frames", frames,
             [&] { routine(dsp_->object, offset, frames); });
}

intptr_t HostCore::onDsp(int32_t opcode, int32_t index, int32_t value, void* ptr, float) {
  ++dspHostCalls;
  switch (opcode) {
    case hostPinStatusChange: {
      // index is a DSP index, while pins_ is ordered by description, hence the lookup; an unknown
      // index gives -1 and the word 0.
      const int32_t j = descOfDsp(index);
      const uint32_t word =
          j >= 0 && pins_[j].d.datatype != Voltage ? variableWord(j) : 0u;
      // The ptr argument of this opcode is recorded as a plain number and never followed.
      const StatusCall s{index, value, static_cast<int32_t>(reinterpret_cast<intptr_t>(ptr)), word,
                         clock};
      // A capacity of 0 turns the log off without setting the overflow flag; the observer is told
      // either way.
      if (options_.logCapacity > 0) {
        if (statuses_.size() < statuses_.capacity())
          statuses_.push_back(s);
        else
          statusOverflow_ = true;
      }
      if (options_.observer != nullptr) options_.observer->statusSent(s);
      return 0;
    }
    case hostGetSampleClock:
      return clock;
    case hostGetPinBuffer:
      if (index < 0 || index >= reported_) return 0;
      return reinterpret_cast<intptr_t>(floats(index));
    case hostGetBufferStartClock:
      return bufferStart;
    case hostSleep:
      sleeping = true;
      ++sleepRequests;
      return 0;
    case hostGetPinCount:
      return reported_;
    case hostQueueEvent:
      ++queuedEvents;
      // The event is only shown to the observer here; nothing delivers it back to the module.
      if (ptr != nullptr && options_.observer != nullptr)
        options_.observer->eventQueued(*static_cast<const DspEvent*>(ptr));
      return 0;
    case hostProcessChanged:
      // dsp_ is still null while the DSP object is being made; the constructor reads the routine
      // itself afterwards.
      if (dsp_ != nullptr) knownProcess = dsp_->process;
      ++processChanges;
      // A change of routine also wakes the module.
      sleeping = false;
      return 0;
    default:
      ++unknownDspCalls;
      return 0;
  }
}

// ------------------------------------------------------------------ GUI side

intptr_t HostCore::guiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                               float opt) {
  if (gui_ == nullptr) return 0;
  trace(Direction::ToModule, Side::Gui, opcode, index, value, reinterpret_cast<intptr_t>(ptr),
        opt);
  GuiHostRecord* rec = gui_;
  // Cleared before the call, as for the DSP. Deferred notifications drained after a guiClose
  // therefore end at the null check above.
  if (opcode == guiClose) gui_ = nullptr;
  // Going through store_.call counts the nesting depth, so deferred notifications wait until the
  // outermost GUI call has returned.
  return store_.call([&] {
    return intoModule("the GUI dispatcher", "opcode", opcode,
                      [&] { return rec->dispatcher(rec, opcode, index, value, ptr, opt); });
  });
}

void HostCore::closeGui() {
  if (gui_ != nullptr) guiDispatch(guiClose, 0, 0, nullptr, 0.0f);
}

void HostCore::notifyGui(void* self, int32_t index) {
  // Notifications take the ordinary dispatch path, so they are traced and nested like any other
  // GUI call.
  static_cast<HostCore*>(self)->guiDispatch(guiPinChanged, index, 0, nullptr, 0.0f);
}

intptr_t HostCore::onGui(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  switch (opcode) {
    case hostGetPinValue: {
      const uint32_t w = store_.objectReads(index);
      // The raw 32-bit word is copied, whatever the pin's type; a Float pin's value arrives as its
      // bits.
      if (ptr != nullptr) std::memcpy(ptr, &w, 4);
      return 1;
    }
    case hostSetPinValue: {
      // Float pins carry their value in opt and other pins in value: 0.5 on a Float pin is stored
      // as 0x3F000000.
      const uint32_t word = described(index) && pins_[index].d.datatype == Float
                                ? std::bit_cast<uint32_t>(opt)
                                : static_cast<uint32_t>(value);
      store_.objectWrites(index, word);
      return 1;
    }
    case hostSetPinText:
      store_.objectCalls(opcode, index, static_cast<uint32_t>(value));
      store_.setText(index, static_cast<const char*>(ptr));
      return 1;
    case hostGetPinText:
      store_.objectCalls(opcode, index, static_cast<uint32_t>(value));
      return reinterpret_cast<intptr_t>(store_.text(index));
    case hostGetPinWideText: {
      store_.objectCalls(opcode, index, static_cast<uint32_t>(value));
      const char* text = store_.text(index);
      const size_t length = std::strlen(text);
      if (ptr != nullptr) {
        // value is the room in 16-bit units, terminator included; zero or less writes nothing.
        const size_t room = value > 0 ? static_cast<size_t>(value) : 0;
        auto* out = static_cast<char16_t*>(ptr);
        size_t k = 0;
        // Through unsigned char, so that a byte above 0x7F is not sign-extended: 0xE9 becomes
        // 0x00E9.
        for (; k < length && k + 1 < room; ++k) out[k] = static_cast<unsigned char>(text[k]);
        if (room > 0) out[k] = 0;
      }
      // The full length with terminator, even when the copy was cut short: "Gain" with room for 3
      // writes "Ga" and a zero, and returns 5.
      return static_cast<intptr_t>(length + 1);
    }
    default:
      store_.objectCalls(opcode, index, static_cast<uint32_t>(value));
      return 0;
  }
}

intptr_t SEM_CALL HostCore::callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                     void* ptr, float opt) {
  // Keeps the host's own allocations during the callback out of the allocation count.
  const HostCodeScope hostCode;
  if (record == nullptr) return 0;
  uint32_t magic;
  // Both record types are told apart by their first four bytes, read before the pointer is cast to
  // either.
  std::memcpy(&magic, record, sizeof magic);
  if (magic == SEM_DSP_MAGIC) {
    auto* self = reinterpret_cast<HostCore*>(static_cast<DspHostRecord*>(record)->hostData);
    // Checked before the call is served, since the host's own arithmetic could raise sticky flags
    // and be mistaken for the module's.
    self->checkCallerMode(true, opcode);
    self->trace(Direction::ToHost, Side::Dsp, opcode, index, value,
                reinterpret_cast<intptr_t>(ptr), opt);
    return self->onDsp(opcode, index, value, ptr, opt);
  }
  if (magic == SEM_GUI_MAGIC) {
    auto* self = reinterpret_cast<HostCore*>(static_cast<GuiHostRecord*>(record)->hostData);
    self->checkCallerMode(false, opcode);
    self->trace(Direction::ToHost, Side::Gui, opcode, index, value,
                reinterpret_cast<intptr_t>(ptr), opt);
    return self->onGui(opcode, index, value, ptr, opt);
  }
  // A record with neither magic reaches no HostCore, so the call is neither traced nor counted.
  return 0;
}

}  // namespace semhost
