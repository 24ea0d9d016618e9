/*
 * Converts between command-line text and the 32-bit words that pins carry, the datatype choosing
 * the reading in both directions. parseValue picks a parser and showValue a format; any datatype
 * that is neither float-like nor Bool is treated as an integer. The helpers for float classes, Cap
 * and times keep no state.
 */
#include "Values.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Sources.h"
#include "framework/pin_description.h"

namespace semhost {


std::optional<uint32_t> parseValue(const std::string& text, int32_t datatype) {
  if (datatype == Float || datatype == Voltage) {
    return parseFloatWord(text);
  }
  if (datatype == Bool) {
    if (text == "1" || text == "true") return 1u;
    if (text == "0" || text == "false") return 0u;
    return std::nullopt;
  }
  return parseIntegerWord(text);
}

// Looks at the bits alone, so the sign plays no part and no floating-point mode can flush a
// denormal first. 0x00000001 has exponent 0 and fraction 1: denormal.
FloatClass classifyFloat(uint32_t bits) {
  const uint32_t exponent = (bits >> 23) & 0xFF;
  const uint32_t fraction = bits & 0x7FFFFF;
  if (exponent == 0) return fraction == 0 ? FloatClass::Zero : FloatClass::Denormal;
  if (exponent == 0xFF) return fraction == 0 ? FloatClass::Infinite : FloatClass::NaN;
  return FloatClass::Normal;
}

const char* floatClass(uint32_t bits) {
  switch (classifyFloat(bits)) {
    case FloatClass::Normal: return "normal";
    case FloatClass::Zero: return "zero";
    case FloatClass::Denormal: return "denormal";
    case FloatClass::Infinite: return "infinite";
    case FloatClass::NaN: return "NaN";
  }
  return "?";
}

CapValue capValue(uint32_t capBits) {
  float volts;
  std::memcpy(&volts, &capBits, 4);
  return {volts, volts * 0.1f};
}

std::string timeText(double seconds) {
  // The unit is chosen before rounding, so a time just under a second, such as 0.9999999, reads
  // "1000 ms".
  const bool ms = seconds < 1.0;
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", ms ? seconds * 1000.0 : seconds);
  std::string t = text;
  // Trailing zeros say nothing: 300.000 is 300, 12.500 is 12.5.
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  return t + (ms ? " ms" : " s");
}

std::string showValue(uint32_t word, int32_t datatype) {
  char line[128];
  if (datatype == Float || datatype == Voltage) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    std::snprintf(line, sizeof line, "%.9g (bits 0x%08X, %s)", static_cast<double>(f), word,
                  floatClass(word));
  } else if (datatype == Bool) {
    // Bit 0 alone decides what is shown, so the word 2 prints as 0.
    std::snprintf(line, sizeof line, "%u", word & 1u);
  } else {
    std::snprintf(line, sizeof line, "%d (0x%08X)", static_cast<int32_t>(word), word);
  }
  return line;
}

}  // namespace semhost
