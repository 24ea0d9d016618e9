/*
 * Turns a source text into a generator and computes that generator's samples, each handed back as
 * a 32-bit word. parseGenerator fills in the kind and its parameters; Generator::at then goes from
 * sample number to phase to value. Noise alone carries state from one call to the next, so it must
 * be drawn once per sample and in order; the other kinds depend on n and the rate only. The sine
 * is put together from two series on an eighth of a turn and the symmetry of the quadrants.
 */
#include "Sources.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace semhost {

namespace {

// Keeps empty parts, so the result has at least one entry: "440:" gives "440" and "", and an empty
// text gives one empty part. parseGenerator reads parts[0] relying on this.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (true) {
    const auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

uint32_t bitsOf(float f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

// sin(x) and cos(x) for x in [0, pi/4], by their Taylor series to the 15th
// and 16th power (error below 1e-14, far under a float's step), in Horner
// form: the same operations in the same order on every platform.
double sinSeries(double x) {
  const double x2 = x * x;
  double s = -1.0 / 1307674368000.0;  // -1/15!
  s = s * x2 + 1.0 / 6227020800.0;    // 1/13!
  s = s * x2 - 1.0 / 39916800.0;
  s = s * x2 + 1.0 / 362880.0;
  s = s * x2 - 1.0 / 5040.0;
  s = s * x2 + 1.0 / 120.0;
  s = s * x2 - 1.0 / 6.0;
  return x + x * x2 * s;
}
double cosSeries(double x) {
  const double x2 = x * x;
  double c = 1.0 / 20922789888000.0;  // 1/16!
  c = c * x2 - 1.0 / 87178291200.0;   // -1/14!
  c = c * x2 + 1.0 / 479001600.0;
  c = c * x2 - 1.0 / 3628800.0;
  c = c * x2 + 1.0 / 40320.0;
  c = c * x2 - 1.0 / 720.0;
  c = c * x2 + 1.0 / 24.0;
  c = c * x2 - 0.5;
  return 1.0 + x2 * c;
}

constexpr double kHalfPi = 1.57079632679489661923;

// sin(pi/2 f) for f in [0, 1].
double quarterSine(double f) {
  // Changing over at 0.5 keeps the argument of both series within [0, pi/4]: f = 0.75 takes
  // cos(0.25 x pi/2).
  return f <= 0.5 ? sinSeries(f * kHalfPi) : cosSeries((1.0 - f) * kHalfPi);
}

// sin(2 pi phase) for phase in [0, 1), by quadrant.
double turnSine(double phase) {
  // Splits the phase into a quadrant and the fraction within it: 0.625 gives q = 2.5, quadrant 2
  // and f = 0.5, hence -sin(pi/4). Quadrants 1 and 3 run the quarter wave backwards, with 1 - f.
  const double q = phase * 4.0;
  const double whole = std::floor(q);
  const double f = q - whole;
  switch (static_cast<int>(whole)) {
    case 0: return quarterSine(f);
    case 1: return quarterSine(1.0 - f);
    case 2: return -quarterSine(f);
    default: return -quarterSine(1.0 - f);
  }
}

}  // namespace

std::optional<double> finiteNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Stopping before the terminator means trailing text, as in "1.5x". Overflow needs no errno
  // test, because strtod then returns an infinity, which isfinite refuses.
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<uint32_t> parseIntegerWord(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtoll sets errno on overflow but does not clear it on success, so an old value would refuse
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX))
    return std::nullopt;
  // Negative numbers wrap to their two's complement pattern: -1 becomes 0xFFFFFFFF.
  return static_cast<uint32_t>(v);
}

std::optional<uint32_t> parseFloatWord(const std::string& text) {
  if (text.rfind("bits:", 0) == 0) return parseIntegerWord(text.substr(5));
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const float f = std::strtof(text.c_str(), &end);
  // Infinities and NaN pass here, unlike in finiteNumber, since a sample may hold them.
  if (*end != '\0') return std::nullopt;
  return bitsOf(f);
}

const char* generatorSyntax() {
  return "sine:HZ[:AMP], saw:HZ[:AMP], square:HZ[:AMP], noise[:AMP] or const:V";
}

uint32_t Generator::at(int64_t n, double rate) {
  // The word goes out as stored, without passing through a float, so the pattern of a NaN stays as
  // given.
  if (kind == Kind::Const) return constant;
  if (kind == Kind::Noise) {
    // The unsigned arithmetic wraps at 2^32, as the sequence requires. Dropping 8 bits leaves 0 to
    // 16777215, which the next line maps to [-1, 1) before scaling: 8388608 gives 0.
    noiseState = noiseState * 1664525u + 1013904223u;
    return bitsOf(static_cast<float>(amp * (static_cast<double>(noiseState >> 8) / 8388608.0 - 1.0)));
  }
  const double cycles = hz * (static_cast<double>(n) / rate);
  double phase = cycles - std::floor(cycles);
  // Holds turnSine to its range. Written as a negation, the test also sends a NaN phase to 0.
  if (!(phase < 1.0)) phase = 0.0;
  switch (kind) {
    case Kind::Sine: return bitsOf(static_cast<float>(amp * turnSine(phase)));
    case Kind::Saw: return bitsOf(static_cast<float>(amp * (2.0 * phase - 1.0)));
    default: return bitsOf(static_cast<float>(phase < 0.5 ? amp : -amp));
  }
}

GeneratorParse parseGenerator(const std::string& text, Generator* g, std::string* error) {
  const auto colon = text.find(':');
  const std::string head = text.substr(0, colon);
  const std::string rest = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  auto bad = [&](const std::string& why) {
    *error = "bad source '" + text + "': " + why;
    return GeneratorParse::Malformed;
  };
  const std::string usage = std::string("use ") + generatorSyntax() + ", or an audio file";
  auto amplitude = [&](const std::string& t) {
    const auto amp = finiteNumber(t);
    if (!amp) return bad("AMP '" + t + "' is no finite number; " + usage);
    g->amp = *amp;
    return GeneratorParse::Parsed;
  };
  if (head == "sine" || head == "saw" || head == "square") {
    g->kind = head == "sine" ? Generator::Kind::Sine : head == "saw" ? Generator::Kind::Saw
                                                                      : Generator::Kind::Square;
    const auto parts = split(rest, ':');
    // A missing colon is tested on its own, to answer with the syntax rather than a complaint
    // about an empty HZ.
    if (colon == std::string::npos || parts.size() > 2) return bad(usage);
    const auto hz = finiteNumber(parts[0]);
    if (!hz || *hz < 0.0 || *hz > kMaxGeneratorHz)
      return bad("HZ '" + parts[0] + "' is no frequency from 0 to 1e9 Hz; " + usage);
    g->hz = *hz;
    return parts.size() == 2 ? amplitude(parts[1]) : GeneratorParse::Parsed;
  }
  if (head == "noise") {
    g->kind = Generator::Kind::Noise;
    if (colon == std::string::npos) return GeneratorParse::Parsed;
    if (rest.find(':') != std::string::npos) return bad(usage);
    return amplitude(rest);
  }
  if (head == "const") {
    g->kind = Generator::Kind::Const;
    // The whole rest is one value: bits:0x7F800001 holds a colon of its own.
    const auto w = colon == std::string::npos ? std::nullopt : parseFloatWord(rest);
    if (!w) return bad("V is a float: a decimal, a hex float or bits:0xXXXXXXXX; " + usage);
    g->constant = *w;
    return GeneratorParse::Parsed;
  }
  // The head must match exactly, so "noise.wav" and "Sine:440" both end here, with *g and *error
  // untouched.
  return GeneratorParse::NotAGenerator;
}

}  // namespace semhost
