// The GUI pin store of a host: the value and text of each pin, the log of the
// calls a GUI object made for them, and the three ways of telling the object
// about writes it made itself. Fixed capacity (HostLimits.h): nothing
// allocates after setup.
//
// One store drives one GUI object: a module's (the host core's store, whose
// notifications are opcode 7 through the GUI dispatcher) or the reference
// model's (the conformance session's second store), so that the two can be
// compared call for call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "HostLimits.h"

namespace semhost {

// How the host tells the GUI object about writes the object made itself.
enum class GuiNotify {
  None,       // never
  Reentrant,  // at once, from inside the write, on every write
  Deferred    // after the host's outermost call into the object returns, for changed values
};

// One call of a GUI object to its host: hostGetPinValue, hostSetPinValue
// (word: the stored word), or any other operation (word: its value argument).
struct GuiCall {
  int32_t opcode;
  int32_t index;
  uint32_t word;
  bool operator==(const GuiCall& o) const {
    return opcode == o.opcode && index == o.index && word == o.word;
  }
};

class GuiPinStore {
 public:
  // Tells the object that pin index changed (opcode 7, or the model's call).
  using Notifier = void (*)(void* target, int32_t index);
  // Called on every write to the store, after the value is stored and before
  // any notification: fromModule for the object's own writes, false for the
  // user's (userSet).
  using WriteHook = void (*)(void* context, GuiPinStore& store, int32_t index, uint32_t word,
                             bool fromModule);

  GuiPinStore() = default;
  GuiPinStore(const GuiPinStore&) = delete;
  GuiPinStore& operator=(const GuiPinStore&) = delete;

  // Setup: the policy, the object told of changes, and room for logCapacity
  // calls (0: no log).
  void setup(GuiNotify notify, Notifier notifier, void* target, size_t logCapacity);
  GuiNotify notify() const { return notify_; }
  void setNotify(GuiNotify notify) { notify_ = notify; }

  // ---- values and texts; an index outside the store reads 0 and "" and
  // keeps nothing.
  static bool holds(int32_t index) { return index >= 0 && index < kMaxPins; }
  uint32_t value(int32_t index) const { return holds(index) ? values_[index] : 0u; }
  // Stores a value without telling anybody (to prepare a state).
  void prime(int32_t index, uint32_t word) {
    if (holds(index)) values_[index] = word;
  }
  const uint32_t* values() const { return values_; }
  const char* text(int32_t index) const { return holds(index) ? texts_[index] : ""; }
  void setText(int32_t index, const char* text);

  // ---- calls of the object (logged)
  uint32_t objectReads(int32_t index);
  // Stored, hooked, and notified as the policy says.
  void objectWrites(int32_t index, uint32_t word);
  // Any other call (texts, unknown operations): logged only.
  void objectCalls(int32_t opcode, int32_t index, uint32_t word) { log({opcode, index, word}); }

  // ---- a change from outside (the user): stored, hooked, then the object is
  // told at once.
  void userSet(int32_t index, uint32_t word);

  // Runs f, a call into the object, counting the depth; when the outermost
  // call returns, deferred notifications are delivered (at most
  // kMaxDrainRounds of them, kMaxPendingNotifications waiting at once).
  template <class F>
  auto call(F f) {
    ++depth_;
    const auto result = f();
    --depth_;
    if (depth_ == 0) drain();
    return result;
  }

  // ---- the log of the object's calls since the last clearLog()
  const GuiCall* calls() const { return log_.data(); }
  size_t callCount() const { return log_.size(); }
  bool logOverflow() const { return overflow_; }
  void clearLog() { log_.clear(); }

  WriteHook hook = nullptr;
  void* hookContext = nullptr;

 private:
  void log(const GuiCall& c);
  void notifyNow(int32_t index) {
    if (notifier_ != nullptr) notifier_(target_, index);
  }
  void drain();

  GuiNotify notify_ = GuiNotify::Deferred;
  Notifier notifier_ = nullptr;
  void* target_ = nullptr;
  uint32_t values_[kMaxPins] = {};
  char texts_[kMaxPins][kMaxTextBytes] = {};
  std::vector<GuiCall> log_;  // reserved at setup; never grows past it
  bool overflow_ = false;
  int32_t pending_[kMaxPendingNotifications] = {};
  int32_t pendingHead_ = 0;
  int32_t pendingCount_ = 0;
  int32_t depth_ = 0;
  bool draining_ = false;
};

}  // namespace semhost
