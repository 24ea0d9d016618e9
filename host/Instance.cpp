/*
 * Drives one module through sample time, block by block. Events from the module itself, from
 * GUI-to-DSP pin writes and from the caller meet in one queue, and runBlock cuts a block at their
 * times so that a waiting event is delivered at its own sample. Between cuts, a part is either
 * processed or, while the module sleeps, filled with the last output sample. The core reports its
 * calls, statuses and queued events through the observer methods, which append to vectors here.
 * open must come before runBlock, which does nothing on a closed instance.
 */
#include "Instance.h"

#include <algorithm>
#include <bit>

#include "framework/host_callback.h"

namespace semhost {

namespace {

// The sample clock is 32 bits and wraps, as a host's does after 2^31 samples
// (12 hours at 48 kHz); times are compared by their distance on the circle.
int32_t clockDistance(int32_t later, int32_t earlier) {
  // Unsigned subtraction wraps, where signed overflow would be undefined. From 2147483647 to
  // -2147483648 the result is 1, so an event just past the wrap still counts as later. The sign
  // means something only while the two times lie less than 2^31 samples apart.
  return static_cast<int32_t>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}
int32_t clockAdvance(int32_t clock, int32_t frames) {
  return static_cast<int32_t>(static_cast<uint32_t>(clock) + static_cast<uint32_t>(frames));
}

}  // namespace

// Empty items are kept: "a,,b" gives three items and an empty list text gives one empty item,
// while a pin without a list gives none.
std::vector<std::string> PinInfo::listItems() const {
  std::vector<std::string> items;
  if (!hasList) return items;
  std::string::size_type start = 0;
  while (true) {
    const auto comma = listText.find(',', start);
    items.push_back(listText.substr(start, comma == std::string::npos ? std::string::npos
                                                                       : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return items;
}

// Fields not set here keep the core's defaults, among them a held buffer start, which lets
// runBlock fix it for a whole block. Sample rate and block size are sent later, by open.
CoreOptions Instance::coreOptions(const InstanceOptions& options, ModeWatch* watch,
                                  HostObserver* observer) {
  CoreOptions o;
  o.dspCallback = options.dspCallback;
  o.pinCount = options.pinCountOverride;
  o.capacity = options.bufferCapacity;
  o.notify = options.notify;
  o.startClock = options.startClock;
  o.modes = watch;
  o.observer = observer;
  return o;
}

// The core receives this object as observer and a pointer into watch_ while members are still
// being built, so the watch, trace, output and queue members must stay declared before core_.
Instance::Instance(const PluginLibrary& library, InstanceOptions options)
    : options_(options),
      watch_(options.floatMode != nullptr ? std::optional<ModeWatch>(*options.floatMode)
                                          : std::nullopt),
      core_(library.makeModule(), coreOptions(options, watch_ ? &*watch_ : nullptr, this)) {
  core_.guiStore().hook = &Instance::carry;
  core_.guiStore().hookContext = this;
  for (int32_t j = 0; j < core_.pinCount(); ++j) {
    const HostPin& h = core_.pin(j);
    PinInfo pin;
    pin.descIndex = j;
    pin.dspIndex = h.dspIndex;
    pin.name = h.d.name ? h.d.name : "";
    pin.direction = h.d.direction;
    pin.datatype = h.d.datatype;
    pin.flags = h.d.flags;
    pin.hasDefault = h.d.defaultText != nullptr;
    pin.defaultText = h.d.defaultText ? h.d.defaultText : "";
    pin.hasList = h.d.listText != nullptr;
    pin.listText = h.d.listText ? h.d.listText : "";
    pin.valuePtr = h.d.valuePtr;
    pins_.push_back(pin);
  }
  heldOutput_.assign(static_cast<size_t>(core_.bufferCount()), 0.0f);
}

Instance::~Instance() {
  core_.closeGui();
  core_.closeDsp();
}

// The first match in description order wins, and a negative direction accepts both. pins_ does not
// change after construction, so the pointer lasts as long as the instance.
const PinInfo* Instance::pinByName(const std::string& name, int32_t direction) const {
  for (const auto& p : pins_)
    if (p.name == name && (direction < 0 || p.direction == direction)) return &p;
  return nullptr;
}

// ------------------------------------------------------------------ layer

void Instance::traced(const TraceEntry& entry) {
  if (tracing_) trace_.push_back(entry);
}

void Instance::statusSent(const StatusCall& s) {
  outputs_.push_back(OutputChange{s.dspIndex, s.status, s.time, s.word, s.clock});
}

void Instance::eventQueued(const DspEvent& event) {
  queue_.push_back(Pending{event, false, -1, 0, queueOrder_++});
}

void Instance::carry(void* context, GuiPinStore&, int32_t index, uint32_t word, bool) {
  auto* self = static_cast<Instance*>(context);
  HostCore& core = self->core_;
  if (!core.described(index) || !core.pin(index).guiToDsp()) return;
  // An open DSP object gets the value with an event at the current clock, so its variable keeps
  // the old word until deliverDueEvents reaches the entry. Before open the word goes straight into
  // the variable, without an event.
  if (core.isOpen())
    self->queue_.push_back(Pending{DspEvent{core.clock, eventPinStatus, statusChanged, 0,
                                            core.pin(index).dspIndex, nullptr},
                                   true, index, word, self->queueOrder_++});
  else if (core.dsp() != nullptr)
    core.writeVariable(index, word);
}

std::vector<TraceEntry> Instance::hostCalls() const {
  std::vector<TraceEntry> out;
  for (const auto& e : trace_)
    if (e.direction == Direction::ToHost) out.push_back(e);
  return out;
}

std::vector<TraceEntry> Instance::hostCalls(Side side) const {
  std::vector<TraceEntry> out;
  for (const auto& e : trace_)
    if (e.direction == Direction::ToHost && e.side == side) out.push_back(e);
  return out;
}

const std::string& Instance::firstModeViolation() const {
  firstModeViolation_ = watch_ ? watch_->describe() : std::string();
  return firstModeViolation_;
}

// ------------------------------------------------------------------ DSP side

void Instance::open() {
  core_.open(options_.sampleRate, options_.blockSize, options_.blockSize > 0);
}

float* Instance::buffer(int32_t descIndex) {
  if (descIndex < 0 || descIndex >= static_cast<int32_t>(pins_.size())) return nullptr;
  return core_.floats(pins_[static_cast<size_t>(descIndex)].dspIndex);
}

bool Instance::guardsIntact(int32_t descIndex) const {
  return core_.guardsIntact(pins_.at(static_cast<size_t>(descIndex)).dspIndex);
}

// The variable is written first, so that the module finds the new word when the event arrives.
// This goes past the queue: events already waiting there are not delivered first.
void Instance::setInput(int32_t descIndex, uint32_t word, int32_t status) {
  const PinInfo& p = pins_.at(static_cast<size_t>(descIndex));
  core_.writeVariable(descIndex, word);
  deliverStatus(p.dspIndex, status);
}

void Instance::queueStatus(int32_t dspIndex, int32_t status, int32_t time) {
  queue_.push_back(Pending{DspEvent{time, eventPinStatus, status, 0, dspIndex, nullptr}, false,
                           -1, 0, queueOrder_++});
}

void Instance::queueInput(int32_t descIndex, uint32_t word, int32_t status, int32_t time) {
  const PinInfo& p = pins_.at(static_cast<size_t>(descIndex));
  queue_.push_back(Pending{DspEvent{time, eventPinStatus, status, 0, p.dspIndex, nullptr}, true,
                           descIndex, word, queueOrder_++});
}

void Instance::deliverDueEvents() {
  // Each round picks the earliest due event, and equal times go in queuing order. At clock 5,
  // events queued for times 5, 3 and 3 are delivered as second, third, first.
  while (true) {
    auto best = queue_.end();
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (clockDistance(it->event.time, core_.clock) > 0) continue;
      if (best == queue_.end() || clockDistance(it->event.time, best->event.time) < 0 ||
          (it->event.time == best->event.time && it->order < best->order))
        best = it;
    }
    if (best == queue_.end()) return;
    // The entry is copied and erased before delivery because the module may queue events while
    // handling this one, which can move the vector's storage. The scan then starts afresh, so a
    // new event that is already due goes out in this same call.
    const Pending due = *best;
    queue_.erase(best);
    if (due.hasValue) core_.writeVariable(due.descIndex, due.word);
    core_.event(due.event);
  }
}

void Instance::holdOutputs(int32_t offset, int32_t frames) {
  for (const auto& p : pins_) {
    if (p.datatype != Voltage || p.direction != pinOutput || p.dspIndex < 0) continue;
    float* data = core_.floats(p.dspIndex);
    if (data == nullptr) continue;
    std::fill(data + offset, data + offset + frames, heldOutput_[static_cast<size_t>(p.dspIndex)]);
  }
}

void Instance::callOrHold(int32_t offset, int32_t frames) {
  if (frames <= 0) return;
  // A sleep request made during process takes effect from the next part, since the flag is read
  // only here, before the call.
  if (core_.sleeping) {
    holdOutputs(offset, frames);
    return;
  }
  core_.process(offset, frames);
  for (const auto& p : pins_) {
    if (p.datatype != Voltage || p.direction != pinOutput || p.dspIndex < 0) continue;
    const float* data = core_.floats(p.dspIndex);
    // The part's last sample is kept for a later sleep: offset 40 with 24 frames reads data[63].
    // The early return for empty parts keeps this index from falling before the part.
    if (data != nullptr) heldOutput_[static_cast<size_t>(p.dspIndex)] = data[offset + frames - 1];
  }
}

void Instance::runBlock(int32_t frames) {
  if (core_.dsp() == nullptr || !core_.isOpen()) return;
  frames = std::clamp(frames, 0, options_.bufferCapacity);
  core_.handBuffers();
  const int32_t start = core_.clock;
  // The buffer start stays at the block's first sample while the clock moves on, so at each
  // process call the clock equals bufferStart plus the offset.
  core_.bufferStart = start;
  int32_t pos = 0;
  while (pos < frames) {
    deliverDueEvents();
    int32_t end = frames;
    // The part ends at the nearest event still ahead. With start 1000, 64 frames and an event at
    // 1040, the parts are 0 to 40 and 40 to 64. An event at exactly 1064 waits for the next block.
    for (const auto& e : queue_) {
      const int32_t at = clockDistance(e.event.time, start);
      if (at > pos && at < end) end = at;
    }
    callOrHold(pos, end - pos);
    pos = end;
    core_.clock = clockAdvance(start, pos);
  }
}

// ------------------------------------------------------------------ GUI side

void Instance::initialiseGui(bool keepValues) {
  core_.guiDispatch(guiInitialise, keepValues ? 1 : 0, 0, nullptr, 0.0f);
}

void Instance::setGuiPinFloat(int32_t descIndex, float v) {
  setGuiPin(descIndex, std::bit_cast<uint32_t>(v));
}

float Instance::guiFloat(int32_t descIndex) const {
  return std::bit_cast<float>(guiWord(descIndex));
}

}  // namespace semhost
