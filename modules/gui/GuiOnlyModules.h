// The GUI-side classes of the three GUI-only modules, each the shared
// template (GuiOnlyModule.h) over the kind of value its pins carry, and their
// DSP side (GuiOnlyDspModule.h).
//
// GuiInt and GuiFloat: the formula works on the 32-bit patterns of A and B,
// floats included, and falls back on the previous C (never taken: the index
// is always clamped).
//
// GuiBool: a pin's value counts only by its bit 0; the module always writes 0
// or 1. initialise computes C but leaves the C pins as they are.
#pragma once

#include <bit>
#include <cstdint>

#include "modules/gui/GuiOnlyDspModule.h"
#include "modules/gui/GuiOnlyModule.h"

struct GuiIntCell {
  using Value = int32_t;
  static Value read(const GuiPin& p) noexcept { return p.getInt(); }
  static void write(const GuiPin& p, Value v) noexcept { p.setInt(v); }
  static uint32_t word(Value v) noexcept { return static_cast<uint32_t>(v); }
  static Value fromWord(uint32_t w) noexcept { return static_cast<Value>(w); }
  static uint32_t fallback(Value c) noexcept { return word(c); }
  static constexpr bool kPublishOnInitialise = true;
};

// Values move as bit patterns; nothing here converts a float numerically, so
// NaNs, infinities, denormals and -0.0 pass unchanged. What returns a float is
// always inlined: on 32-bit x86 a float returned from an out-of-line function
// goes through the x87 stack, which quiets a signalling NaN.
struct GuiFloatCell {
  using Value = float;
  [[gnu::always_inline]] static Value read(const GuiPin& p) noexcept { return p.getFloat(); }
  static void write(const GuiPin& p, Value v) noexcept { p.setFloat(v); }
  static uint32_t word(Value v) noexcept { return std::bit_cast<uint32_t>(v); }
  [[gnu::always_inline]] static Value fromWord(uint32_t w) noexcept {
    return std::bit_cast<Value>(w);
  }
  static uint32_t fallback(Value c) noexcept { return word(c); }
  static constexpr bool kPublishOnInitialise = true;
};

struct GuiBoolCell {
  using Value = int32_t;  // 0 or 1
  // Hosts may leave anything in the other 31 bits: 2 and 0x100 read as 0.
  static Value read(const GuiPin& p) noexcept { return p.getInt() & 1; }
  static void write(const GuiPin& p, Value v) noexcept { p.setInt(v & 1); }
  static uint32_t word(Value v) noexcept { return static_cast<uint32_t>(v); }
  // Bit 0 of the result depends only on bit 0 of a and b, so this is the
  // formula applied as logic.
  static Value fromWord(uint32_t w) noexcept { return static_cast<Value>(w & 1u); }
  static uint32_t fallback(Value) noexcept { return 0; }
  static constexpr bool kPublishOnInitialise = false;
};

class GuiIntModule final : public GuiOnlyModule<GuiIntCell> {
 public:
  using GuiOnlyModule::GuiOnlyModule;
  ~GuiIntModule() override = default;
};

class GuiFloatModule final : public GuiOnlyModule<GuiFloatCell> {
 public:
  using GuiOnlyModule::GuiOnlyModule;
  ~GuiFloatModule() override = default;
};

class GuiBoolModule final : public GuiOnlyModule<GuiBoolCell> {
 public:
  using GuiOnlyModule::GuiOnlyModule;
  ~GuiBoolModule() override = default;
};
