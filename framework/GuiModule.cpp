/*
 * Turns numbered host calls into virtual calls on a GUI module, and sends the module's pin reads
 * and writes back through one callback. Pin values stay with the host: an accessor only names a
 * pin and its module for the next operation. The accessor handed out on request is shared by all
 * objects of the library, whereas a change notification brings its own. The close opcode deletes
 * the object, so its record must not be used after that.
 */
#include "GuiModule.h"

#include <cstring>

namespace {
// The library's one pin accessor, zero at load; see GuiPin.
GuiPin staticPin = {0, nullptr};
}  // namespace

// ---------------------------------------------------------------- GuiPin

int32_t GuiPin::getInt() const noexcept {
  const GuiPin self = *this;
  int32_t buffer = 0;
  // The host delivers the value through the pointer; its return value is not looked at.
  self.module->callHost(hostGetPinValue, self.index, 0, &buffer, 0.0f);
  return buffer;
}

intptr_t GuiPin::setInt(int32_t v) const noexcept {
  const GuiPin self = *this;
  return self.module->callHost(hostSetPinValue, self.index, v, nullptr, 0.0f);
}

intptr_t GuiPin::setFloat(float v) const noexcept {
  const GuiPin self = *this;
  // The opcode is the same as in setInt and nothing in the call marks the type, so the caller must
  // pick the setter that suits the pin.
  return self.module->callHost(hostSetPinValue, self.index, 0, nullptr, v);
}

// ---------------------------------------------------------------- GuiModule

GuiModule::GuiModule(HostCallback hostCallback, intptr_t hostData) noexcept
    : callback(hostCallback) {
  std::memset(&record, 0, sizeof record);
  record.magic = SEM_GUI_MAGIC;
  record.version = 1;
  record.dispatcher = &guiDispatchEntry;
  record.hostData = hostData;
  // guiDispatchEntry casts this void* back to GuiModule*, so it must be stored as that type.
  record.object = this;
}

GuiModule::~GuiModule() = default;

intptr_t GuiModule::guiDispatch(int32_t opcode, int32_t index, int32_t value, void* ptr,
                                float opt) noexcept {
  switch (static_cast<uint32_t>(opcode)) {
    case 0:
      // Only an index of exactly 1 keeps the values; 0 or 2 both pass false.
      initialise(index == 1);
      return 0;
    case 1:
      onClose();
      // The object must have been made with new; after this line only a constant is returned.
      delete this;
      return 1;
    case 2:
      onGuiOp2(index, ptr);
      return 0;
    case 3:
      onGuiOp3(ptr, opt, GuiValuePair{index, value});
      return 0;
    case 4:
      onGuiOp4(ptr, opt, GuiValuePair{index, value});
      return 0;
    case 5:
      onGuiOp5(ptr, opt, GuiValuePair{index, value});
      return 0;
    case 6:
      onGuiOp6(value, index, ptr);
      return 0;
    case 7: {
      // A pin of its own for this call, so a nested pin() cannot rename it.
      GuiPin changed{index, this};
      // changed ends with this case, so a handler must not keep the reference.
      onPinChanged(changed);
      return 0;
    }
    case 8:
      onGuiOp8(ptr);
      return 0;
    case 9:
      onGuiOp9(ptr);
      return 0;
    case 10:
      return onGuiOp10() ? 1 : 0;
    case 11:
      onGuiOp11(index);
      return 0;
    case 12:
      onGuiOp12(index);
      return 0;
    default:
      return 0;
  }
}

void GuiModule::initialise(bool) noexcept {}
void GuiModule::onClose() noexcept {}
void GuiModule::onGuiOp2(int32_t, void*) noexcept {}
void GuiModule::onGuiOp3(void*, float, GuiValuePair) noexcept {}
void GuiModule::onGuiOp4(void*, float, GuiValuePair) noexcept {}
void GuiModule::onGuiOp5(void*, float, GuiValuePair) noexcept {}
void GuiModule::onGuiOp8(void*) noexcept {}
void GuiModule::onGuiOp9(void*) noexcept {}
bool GuiModule::onGuiOp10() noexcept { return false; }
void GuiModule::onGuiOp11(int32_t) noexcept {}
void GuiModule::onGuiOp12(int32_t) noexcept {}
void GuiModule::onGuiOp6(int32_t, int32_t, void*) noexcept {}
void GuiModule::onPinChanged(GuiPin&) noexcept {}

intptr_t GuiModule::callHost(int32_t opcode, int32_t index, int32_t value, void* ptr,
                             float opt) noexcept {
  // A GUI object made without a callback reads every pin as 0 instead of
  // jumping through a null pointer.
  if (callback == nullptr) return 0;
  return callback(&record, opcode, index, value, ptr, opt);
}

GuiPin& GuiModule::pin(int32_t index) noexcept {
  // Both fields are overwritten on each call, so two held references are one object: after a =
  // pin(0) and b = pin(1), a names pin 1 as well.
  staticPin.index = index;
  staticPin.module = this;
  return staticPin;
}

intptr_t GuiModule::hostRequest8(int32_t x, int32_t y, void* z) noexcept {
  return callHost(8, x, y, z, 0.0f);
}
intptr_t GuiModule::hostRequest18(void* v) noexcept { return callHost(18, 0, 0, v, 0.0f); }
intptr_t GuiModule::hostRequest19(void* v) noexcept { return callHost(19, 0, 0, v, 0.0f); }
bool GuiModule::hostQuery20(void* v) noexcept { return callHost(20, 0, 0, v, 0.0f) != 0; }

intptr_t SEM_CALL guiDispatchEntry(GuiHostRecord* record, int32_t opcode, int32_t index,
                                   int32_t value, void* ptr, float opt) {
  // The virtual call is what takes a host request to the derived module's own handlers.
  return static_cast<GuiModule*>(record->object)->guiDispatch(opcode, index, value, ptr, opt);
}
