// Reading values from the command line and showing 32-bit words as values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace semhost {

// Integers: decimal or 0x hex (any 32-bit pattern). Floats: decimal, hex float
// (0x1.8p-3), or a raw pattern bits:0x3F800000. Bools: 0, 1, true, false.
std::optional<uint32_t> parseValue(const std::string& text, int32_t datatype);
// The IEEE class of a 32-bit float word.
enum class FloatClass { Normal, Zero, Denormal, Infinite, NaN };
FloatClass classifyFloat(uint32_t bits);
// "normal", "zero", "denormal", "infinite" or "NaN".
const char* floatClass(uint32_t bits);
// Cap as given, in volts, and the sample value the module caps at (volts x
// 0.1 in single precision, as it computes).
struct CapValue {
  float volts, samples;
};
CapValue capValue(uint32_t capBits);
// A time as a person reads it: "0.023 ms", "12.5 ms", "300 s", "1.5 s".
std::string timeText(double seconds);
// A word shown as its pin type sees it; floats with their pattern and class.
std::string showValue(uint32_t word, int32_t datatype);

}  // namespace semhost
