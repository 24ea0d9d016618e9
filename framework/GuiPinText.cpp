// The text accessors of GuiPin, in a file of their own: they allocate and
// use the runtime's strings, which a library whose modules never read a
// pin's text then does not link.
#include "GuiModule.h"

#include <cstring>
#include <new>

namespace {
// Pin texts longer than this are taken as a host that misreports the size:
// the text reads as empty instead of costing a huge allocation.
constexpr intptr_t kMaxWideTextUnits = intptr_t{1} << 20;
}  // namespace

std::string GuiPin::getText() const {
  const GuiPin self = *this;
  const auto* text = reinterpret_cast<const char*>(
      self.module->callHost(hostGetPinText, self.index, 0, nullptr, 0.0f));
  return text != nullptr ? std::string(text) : std::string();
}

void GuiPin::setText(const std::string& text) const {
  const GuiPin self = *this;
  self.module->callHost(hostSetPinText, self.index, 0, const_cast<char*>(text.c_str()), 0.0f);
}

std::u16string GuiPin::getWideText() const {
  const GuiPin self = *this;
  const intptr_t size = self.module->callHost(hostGetPinWideText, self.index, 0, nullptr, 0.0f);
  if (size <= 0 || size > kMaxWideTextUnits) return std::u16string();
  const auto n = static_cast<int32_t>(size);
  char16_t* buffer = new (std::nothrow) char16_t[static_cast<size_t>(n)];
  if (buffer == nullptr) return std::u16string();
  std::memset(buffer, 0, sizeof(char16_t) * static_cast<size_t>(n));
  self.module->callHost(hostGetPinWideText, self.index, n, buffer, 0.0f);
  // A host that leaves no terminator within the buffer gets its n units.
  int32_t length = 0;
  while (length < n && buffer[length] != 0) ++length;
  std::u16string result(buffer, static_cast<size_t>(length));
  delete[] buffer;
  return result;
}
