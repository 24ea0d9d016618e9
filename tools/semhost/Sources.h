// The generator sources of render and the float syntax of the command line:
// parsing and synthesis, in plain C++ with no file or system calls, so that
// the same code builds for any target and gives the same samples there.
//
// A generator's samples are defined by IEEE double arithmetic in round to
// nearest (additions, multiplications, divisions and floor only; the sine is
// a fixed polynomial, not the C library's), so they are the same bits on
// every platform. The caller's thread must be in the default floating-point
// mode (round to nearest, exceptions masked, no flush-to-zero): semhost sets
// it at start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace semhost {

// A finite number as the command line writes one (strtod's syntax), all of
// the text; nothing for any other text, infinities and NaN included.
std::optional<double> finiteNumber(const std::string& text);

// A 32-bit word as the command line writes an integer: decimal, 0x hex or
// octal, from INT32_MIN to UINT32_MAX. The word, or nothing.
std::optional<uint32_t> parseIntegerWord(const std::string& text);

// A float as the command line writes it: a decimal or hex float, or a raw
// pattern bits:0x7F800001 (any 32-bit integer). The word, or nothing.
std::optional<uint32_t> parseFloatWord(const std::string& text);

// The largest frequency a generator takes, in Hz.
inline constexpr double kMaxGeneratorHz = 1e9;

struct Generator {
  enum class Kind { Sine, Saw, Square, Noise, Const } kind = Kind::Const;
  double hz = 0.0;
  double amp = 1.0;
  uint32_t constant = 0;  // Const: the sample's bit pattern
  uint32_t noiseState = 0x12345678u;
  // Whether the samples change (all but Const).
  bool streaming() const { return kind != Kind::Const; }
  // Sample n at the rate, as its bit pattern. Call in order of n from 0:
  // noise carries state.
  uint32_t at(int64_t n, double rate);
};

enum class GeneratorParse { Parsed, NotAGenerator, Malformed };

// "sine:HZ[:AMP]", "saw:HZ[:AMP]", "square:HZ[:AMP]", "noise[:AMP]" or
// "const:V" (V in the float syntax above). NotAGenerator for text that names
// no generator (a file name); Malformed, with the reason in *error, for a
// generator written wrongly.
GeneratorParse parseGenerator(const std::string& text, Generator* generator, std::string* error);

// The generators' syntax, for messages.
const char* generatorSyntax();

}  // namespace semhost
