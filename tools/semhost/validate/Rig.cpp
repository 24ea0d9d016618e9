/*
 * Acts as the host of one module: it creates the DSP and GUI objects, drives them, and answers
 * what they ask through a single callback. Calls into the module go through intoModule, which can
 * watch the floating-point control registers, while callbacks land in onDsp or onGui and are
 * logged for later comparison. The constructor reads the pin descriptions and sizes the buffers;
 * open must come before event and process, which otherwise do nothing. GUI values live in
 * guiValues, and deferred notifications wait in a queue emptied once the outermost GUI call has
 * returned.
 */
#include "Rig.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "host/AllocCounter.h"
#include "host/HostLimits.h"
#include "framework/host_callback.h"

namespace semvalidate {

namespace {
using semhost::kMaxPins;
constexpr int32_t kMaxBuffers = semhost::kMaxPins;

// Keeps the first fault only, since later ones may just follow from it. The registers are read
// here, so this must run while they still hold what the module left.
void noteFault(ModeWatch& w, bool inCallback, const char* call, const char* detail,
               int32_t number) {
  if (w.faulted) return;
  w.faulted = true;
  w.inCallback = inCallback;
  w.call = call;
  w.detail = detail;
  w.number = number;
  w.mxcsr = semhost::readMxcsr();
  w.x87 = semhost::readX87ControlWord();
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

// Without a watch the call is made directly. With one, intact() has to be asked while the mode
// object is still in scope, right after the module returns; a void call needs its own branch
// because there is no result to hold meanwhile.
template <class F>
auto Rig::intoModule(const char* call, const char* detail, int32_t number, F f) {
  ModeWatch* w = options_.modes;
  if (w == nullptr) return f();
  const semhost::FloatModeCall mode(*w->mode);
  if constexpr (std::is_void_v<decltype(f())>) {
    f();
    if (!mode.intact()) noteFault(*w, false, call, detail, number);
  } else {
    const auto result = f();
    if (!mode.intact()) noteFault(*w, false, call, detail, number);
    return result;
  }
}

// Checks the registers as the module left them when calling out, so it runs before the callback
// does any other work.
void Rig::checkCallerMode(bool dsp, int32_t opcode) {
  ModeWatch* w = options_.modes;
  if (w != nullptr && !semhost::threadIsIn(*w->mode))
    noteFault(*w, true, "the host", dsp ? "DSP opcode" : "GUI opcode", opcode);
}

Rig::Rig(MakeModuleFn make, RigOptions options) : notify(options.notify), options_(options) {
  // The reserved capacity is also the log limit: the callbacks compare size with capacity and set
  // logOverflow instead of growing, so logging does not allocate in the middle of a module call.
  statuses.reserve(kMaxLog);
  writes.reserve(kMaxLog);
  const auto self = reinterpret_cast<intptr_t>(this);
  dsp_ = static_cast<DspHostRecord*>(intoModule("makeModule", "object type", objectTypeDsp, [&] {
    return make(0, objectTypeDsp, options_.dspCallback ? &Rig::callback : nullptr, self);
  }));
  gui_ = static_cast<GuiHostRecord*>(intoModule("makeModule", "object type", objectTypeGui, [&] {
    return make(0, objectTypeGui, options_.guiCallback ? &Rig::callback : nullptr, self);
  }));
  if (dsp_ == nullptr) return;
  // A process change announced while makeModule was still running found dsp_ null, so the routine
  // is picked up here.
  knownProcess = dsp_->process;
  for (int32_t j = 0; j < kMaxPins; ++j) {
    Pin pin;
    // Fields the module leaves unset then read as zero or null, which later code tests for.
    std::memset(&pin.d, 0, sizeof pin.d);
    if (dspDispatch(dspDescribePin, j, 0, &pin.d, 0.0f) == 0) break;
    // GUI pins that do not feed the DSP take no DSP index. A DSP pin, a GUI-only pin and another
    // DSP pin get 0, -1 and 1.
    const bool guiOnly = (pin.d.flags & FlagGui) != 0 && (pin.d.flags & FlagGuiToDsp) == 0;
    pin.dspIndex = guiOnly ? -1 : describedDsp_++;
    pins_.push_back(pin);
  }
  // A negative pinCount means as many pins as the module described; other values let the host
  // claim fewer or more than that.
  const int32_t count = options_.pinCount < 0 ? describedDsp_ : options_.pinCount;
  const int32_t n = count < kMaxBuffers ? count : kMaxBuffers;
  buffers_.resize(static_cast<size_t>(n > 0 ? n : 0));
  // Each buffer is filled with guard words first, then its middle is zeroed, leaving kGuard words
  // at both ends to reveal writes out of bounds.
  for (auto& b : buffers_) b.assign(static_cast<size_t>(options_.capacity + 2 * kGuard), kGuardWord);
  for (auto& b : buffers_) std::fill(b.begin() + kGuard, b.end() - kGuard, 0u);
}

Rig::~Rig() {
  closeGui();
  closeDsp();
}

// GUI-only pins carry -1, so a negative index must be refused or it would match the first of them.
int32_t Rig::descIndexOfDsp(int32_t dspIndex) const {
  for (size_t j = 0; j < pins_.size(); ++j)
    if (pins_[j].dspIndex == dspIndex && dspIndex >= 0) return static_cast<int32_t>(j);
  return -1;
}

intptr_t Rig::dspDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (dsp_ == nullptr) return 0;
  DspHostRecord* rec = dsp_;
  // The record is forgotten before the close call, so callbacks during it and later calls find the
  // object gone, and a second close does nothing.
  if (opcode == dspClose) {
    dsp_ = nullptr;
    open_ = false;
  }
  return intoModule("the DSP dispatcher", "opcode", opcode,
                    [&] { return rec->dispatcher(rec, opcode, index, value, ptr, opt); });
}

// The rate and, if wanted, the block size are sent before dspOpen. Buffer addresses are handed
// over last.
void Rig::open(float rate, int32_t blockSize, bool sendBlock) {
  if (dsp_ == nullptr) return;
  dspDispatch(dspSetSampleRate, 0, 0, nullptr, rate);
  if (sendBlock) dspDispatch(dspSetBlockSize, 0, blockSize, nullptr, 0.0f);
  dspDispatch(dspOpen, 0, 0, nullptr, 0.0f);
  open_ = true;
  for (const Pin& p : pins_) {
    if (p.d.datatype != Voltage || p.d.valuePtr == nullptr || p.dspIndex < 0) continue;
    uint32_t* data = buffer(p.dspIndex);
    if (data == nullptr) continue;
    float* address = reinterpret_cast<float*>(data);
    // For a Voltage pin, valuePtr is the place of the module's own sample pointer, so the address
    // is stored there, not samples.
    std::memcpy(p.d.valuePtr, &address, sizeof address);
  }
}

void Rig::closeDsp() {
  if (dsp_ != nullptr) dspDispatch(dspClose, 0, 0, nullptr, 0.0f);
}

uint32_t* Rig::buffer(int32_t dspIndex) {
  if (dspIndex < 0 || dspIndex >= static_cast<int32_t>(buffers_.size())) return nullptr;
  return buffers_[static_cast<size_t>(dspIndex)].data() + kGuard;
}

bool Rig::guardsIntact() const {
  for (const auto& b : buffers_) {
    for (int32_t k = 0; k < kGuard; ++k) {
      if (b[static_cast<size_t>(k)] != kGuardWord) return false;
      if (b[b.size() - 1 - static_cast<size_t>(k)] != kGuardWord) return false;
    }
  }
  return true;
}

// Writes as many bytes as the datatype occupies, so neighbouring members stay untouched: 0x12345
// sent to a List pin stores 0x2345. Voltage pins are left alone.
void Rig::writeVariable(int32_t dspIndex, uint32_t word) {
  const int32_t j = descIndexOfDsp(dspIndex);
  if (j < 0) return;
  const PinDescription& d = pins_[static_cast<size_t>(j)].d;
  if (d.valuePtr == nullptr) return;
  switch (d.datatype) {
    case Bool: {
      const auto byte = static_cast<uint8_t>(word);
      std::memcpy(d.valuePtr, &byte, 1);
      break;
    }
    case List: {
      const auto half = static_cast<uint16_t>(word);
      std::memcpy(d.valuePtr, &half, 2);
      break;
    }
    case Int:
    case Float:
      std::memcpy(d.valuePtr, &word, 4);
      break;
    default:
      break;
  }
}

void Rig::event(int32_t kind, int32_t dspIndex, int32_t status, int32_t value2) {
  if (dsp_ == nullptr || !open_) return;
  DspEvent e{clock, kind, status, value2, static_cast<intptr_t>(dspIndex), nullptr};
  intoModule("the event entry", "kind", kind, [&] { dsp_->eventEntry(dsp_->object, &e); });
}

// Calls knownProcess rather than the record's current routine: a module that swaps its routine
// keeps getting the old one until it sends hostProcessChanged.
void Rig::process(int32_t offset, int32_t frames) {
  if (dsp_ == nullptr || !open_ || knownProcess == nullptr) return;
  // The clock at buffer index 0: clock 100 with offset 32 gives 68. Unsigned arithmetic lets the
  // clock wrap without signed overflow.
  bufferStart = static_cast<int32_t>(static_cast<uint32_t>(clock) - static_cast<uint32_t>(offset));
  intoModule("the process routine", "frames", frames,
             [&] { knownProcess(dsp_->object, offset, frames); });
  if (frames > 0)
    clock = static_cast<int32_t>(static_cast<uint32_t>(clock) + static_cast<uint32_t>(frames));
}

intptr_t Rig::onDsp(int32_t opcode, int32_t index, int32_t value, void* ptr, float) {
  const int32_t count = options_.pinCount < 0 ? describedDsp_ : options_.pinCount;
  switch (opcode) {
    // Records the pin's value at the moment of the report, since the module may change it later;
    // it stays 0 for Voltage pins and for indices without a description.
    case hostPinStatusChange: {
      uint32_t word = 0;
      const int32_t j = descIndexOfDsp(index);
      if (j >= 0) {
        const PinDescription& d = pins_[static_cast<size_t>(j)].d;
        if (d.valuePtr != nullptr && d.datatype != Voltage) std::memcpy(&word, d.valuePtr, 4);
      }
      if (statuses.size() < statuses.capacity())
        statuses.push_back(RigStatus{index, value,
                                     static_cast<int32_t>(reinterpret_cast<intptr_t>(ptr)), word});
      else
        logOverflow = true;
      return 0;
    }
    case hostGetSampleClock:
      return clock;
    case hostGetPinBuffer:
      if (index < 0 || index >= count) return 0;
      return reinterpret_cast<intptr_t>(buffer(index));
    case hostGetBufferStartClock:
      return bufferStart;
    case hostSleep:
      ++sleepRequests;
      return 0;
    case hostGetPinCount:
      return count;
    case hostQueueEvent:
      ++queuedEvents;
      return 0;
    case hostProcessChanged:
      if (dsp_ != nullptr) knownProcess = dsp_->process;
      ++processChanges;
      return 0;
    default:
      return 0;
  }
}

// Can be entered again from a callback. guiDepth_ counts the nesting, so deferred notifications go
// out only when the outermost call is back.
intptr_t Rig::guiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  if (gui_ == nullptr) return 0;
  GuiHostRecord* rec = gui_;
  if (opcode == guiClose) gui_ = nullptr;
  ++guiDepth_;
  const intptr_t result = intoModule("the GUI dispatcher", "opcode", opcode, [&] {
    return rec->dispatcher(rec, opcode, index, value, ptr, opt);
  });
  --guiDepth_;
  if (guiDepth_ == 0) drain();
  return result;
}

void Rig::closeGui() {
  if (gui_ != nullptr) guiDispatch(guiClose, 0, 0, nullptr, 0.0f);
}

void Rig::drain() {
  // The dispatches below end at depth 0 and call drain again; this flag turns those calls away,
  // and the running loop takes up whatever they queued.
  if (draining_) return;
  draining_ = true;
  // Bounded: a module whose writes keep causing each other stops here.
  for (int32_t round = 0; round < semhost::kMaxDrainRounds && pendingCount_ > 0; ++round) {
    // The oldest entry is removed before its dispatch, because the module may append new ones
    // during it.
    const int32_t index = pending_[0];
    std::memmove(pending_, pending_ + 1, sizeof(int32_t) * static_cast<size_t>(pendingCount_ - 1));
    --pendingCount_;
    guiDispatch(guiPinChanged, index, 0, nullptr, 0.0f);
  }
  // Whatever is left after the last round is dropped, so it cannot leak into the next GUI call.
  pendingCount_ = 0;
  draining_ = false;
}

void Rig::userSet(int32_t index, uint32_t word) {
  // Stored before the notification, so the module reads the new value when told. An index outside
  // 0 to 63 stores nothing but is still announced.
  if (index >= 0 && index < 64) guiValues[index] = word;
  guiDispatch(guiPinChanged, index, 0, nullptr, 0.0f);
}

intptr_t Rig::onGui(int32_t opcode, int32_t index, int32_t value, void* ptr, float opt) {
  const bool known = index >= 0 && index < 64;
  switch (opcode) {
    case hostGetPinValue:
      if (ptr != nullptr) {
        const uint32_t w = known ? guiValues[index] : 0u;
        std::memcpy(ptr, &w, 4);
      }
      return 1;
    case hostSetPinValue: {
      // Float pins send their value in opt, and its bits are copied unconverted; other pins use
      // value.
      uint32_t word = static_cast<uint32_t>(value);
      if (index >= 0 && index < static_cast<int32_t>(pins_.size()) &&
          pins_[static_cast<size_t>(index)].d.datatype == Float)
        std::memcpy(&word, &opt, 4);
      // Must be compared before the store below. An index without storage counts as changed.
      const bool changed = !known || guiValues[index] != word;
      if (known) guiValues[index] = word;
      if (writes.size() < writes.capacity())
        writes.push_back(RigWrite{index, word});
      else
        logOverflow = true;
      // Runs after the value is stored and logged but before any notification, so a hook that
      // pokes other pins acts on the finished write.
      if (onWrite != nullptr) onWrite(this, index, onWriteContext);
      // Re-entrant mode announces the write even if the value is the same, nested inside the
      // module's own call; deferred mode queues changed values only, up to 256 waiting.
      if (notify == Notify::Reentrant) {
        guiDispatch(guiPinChanged, index, 0, nullptr, 0.0f);
      } else if (notify == Notify::Deferred && changed && pendingCount_ < 256) {
        pending_[pendingCount_++] = index;
      }
      return 1;
    }
    case hostSetPinText:
      return 1;
    case hostGetPinText:
      return reinterpret_cast<intptr_t>(text_);
    case hostGetPinWideText:
      if (ptr == nullptr) return 2;
      // value is the room in characters: with 1 only the terminator fits, with 2 or more the text
      // "0" and its terminator. The result is 2 either way, also for a null pointer.
      if (value >= 1) static_cast<char16_t*>(ptr)[0] = value >= 2 ? u'0' : 0;
      if (value >= 2) static_cast<char16_t*>(ptr)[1] = 0;
      return 2;
    default:
      return 0;
  }
}

// Serves both objects: the magic in the record's first four bytes tells which type it has, and
// hostData leads back to the rig. A null record or another magic gets 0.
intptr_t SEM_CALL Rig::callback(void* record, int32_t opcode, int32_t index, int32_t value,
                                void* ptr, float opt) {
  const semhost::HostCodeScope hostCode;
  if (record == nullptr) return 0;
  uint32_t magic;
  std::memcpy(&magic, record, sizeof magic);
  if (magic == SEM_DSP_MAGIC) {
    auto* self = reinterpret_cast<Rig*>(static_cast<DspHostRecord*>(record)->hostData);
    self->checkCallerMode(true, opcode);
    return self->onDsp(opcode, index, value, ptr, opt);
  }
  if (magic == SEM_GUI_MAGIC) {
    auto* self = reinterpret_cast<Rig*>(static_cast<GuiHostRecord*>(record)->hostData);
    self->checkCallerMode(false, opcode);
    // A GUI callback runs module code again (re-entrant notifications): that
    // part is counted as the module's own.
    const semhost::ModuleCodeScope moduleCode;
    return self->onGui(opcode, index, value, ptr, opt);
  }
  return 0;
}

}  // namespace semvalidate
