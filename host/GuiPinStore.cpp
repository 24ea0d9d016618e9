/*
 * Keeps pin values and texts in fixed arrays and carries writes through a hook to the notifier.
 * Deferred notifications wait in a ring that drain() empties once the outermost call() returns.
 */
#include "GuiPinStore.h"

#include <cstring>

#include "framework/host_callback.h"

namespace semhost {

void GuiPinStore::setup(GuiNotify notify, Notifier notifier, void* target, size_t logCapacity) {
  notify_ = notify;
  notifier_ = notifier;
  target_ = target;
  log_.clear();
  log_.reserve(logCapacity);
}

void GuiPinStore::setText(int32_t index, const char* text) {
  if (!holds(index)) return;
  std::strncpy(texts_[index], text != nullptr ? text : "", kMaxTextBytes - 1);
  texts_[index][kMaxTextBytes - 1] = 0;
}

void GuiPinStore::log(const GuiCall& c) {
  // A log without reserved room records nothing and reports no overflow.
  if (log_.capacity() == 0) return;
  if (log_.size() < log_.capacity())
    log_.push_back(c);
  else
    overflow_ = true;
}

uint32_t GuiPinStore::objectReads(int32_t index) {
  log({hostGetPinValue, index, 0u});
  return value(index);
}

void GuiPinStore::objectWrites(int32_t index, uint32_t word) {
  // Compared before prime() overwrites the old value; an index outside the store counts as
  // changed.
  const bool changed = !holds(index) || values_[index] != word;
  prime(index, word);
  log({hostSetPinValue, index, word});
  if (hook != nullptr) hook(hookContext, *this, index, word, true);
  switch (notify_) {
    case GuiNotify::Reentrant:
      notifyNow(index);
      break;
    case GuiNotify::Deferred:
      // A full ring drops the notification. With head 3 and two waiting, the next goes to slot 5,
      // modulo the capacity.
      if (changed && pendingCount_ < kMaxPendingNotifications) {
        pending_[(pendingHead_ + pendingCount_) % kMaxPendingNotifications] = index;
        ++pendingCount_;
      }
      break;
    case GuiNotify::None:
      break;
  }
}

void GuiPinStore::userSet(int32_t index, uint32_t word) {
  prime(index, word);
  if (hook != nullptr) hook(hookContext, *this, index, word, false);
  notifyNow(index);
}

void GuiPinStore::drain() {
  // A notification can re-enter call() and end here again; the outer loop delivers what it queued.
  if (draining_) return;
  draining_ = true;
  for (int32_t round = 0; round < kMaxDrainRounds && pendingCount_ > 0; ++round) {
    const int32_t index = pending_[pendingHead_];
    pendingHead_ = (pendingHead_ + 1) % kMaxPendingNotifications;
    --pendingCount_;
    notifyNow(index);
  }
  // Whatever remains after the round limit is dropped, so an object that answers each notification
  // with another write cannot loop forever.
  pendingHead_ = 0;
  pendingCount_ = 0;
  draining_ = false;
}

}  // namespace semhost
