// The floating-point mode of the thread that calls a module, as a host may
// leave it: MXCSR (flush-to-zero, denormals-are-zero, rounding, exception
// masks, sticky flags) and, on 32-bit x86, the x87 control word.
//
// One table of such modes for every harness (tests, the validator, the fuzz
// target, the sweep and the benchmark): a module must give the same bits in
// each, and hand the mode back exactly as it found it, flags included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace semhost {

struct FloatMode {
  const char* name;  // one word, for reports: "default", "ftz+daz", ...
  uint32_t mxcsr;    // the whole register as the caller sets it, flags included
  uint16_t x87;      // x87 control word (precision, rounding, exception masks)
};

// MXCSR and x87 fields, by bit.
inline constexpr uint32_t kMxcsrFlags = 0x003Fu;       // IE DE ZE OE UE PE, sticky
inline constexpr uint32_t kMxcsrInexact = 0x0020u;     // PE, of them: what a rounded result raises
inline constexpr uint32_t kMxcsrDenormal = 0x0002u;    // DE: an operand was denormal
inline constexpr uint32_t kMxcsrDaz = 0x0040u;         // denormal inputs read as zero
inline constexpr uint32_t kMxcsrMasks = 0x1F80u;       // all six exceptions masked
inline constexpr uint32_t kMxcsrRoundDown = 0x2000u;
inline constexpr uint32_t kMxcsrRoundUp = 0x4000u;
inline constexpr uint32_t kMxcsrRoundToZero = 0x6000u;
inline constexpr uint32_t kMxcsrFtz = 0x8000u;         // denormal results flushed to zero
inline constexpr uint16_t kX87Default = 0x037Fu;       // 64-bit precision, nearest, all masked
// 24-bit precision, rounding toward zero, invalid-operation, denormal-operand
// and divide-by-zero exceptions unmasked: any x87 load of a signalling NaN or
// of a denormal traps, and any x87 arithmetic rounds differently.
inline constexpr uint16_t kX87Hostile = 0x0C78u;

// The default mode first, then every hostile one. The default is what a C
// program starts with: round to nearest, denormals kept, exceptions masked.
extern const FloatMode kFloatModes[];
extern const size_t kFloatModeCount;
const FloatMode& defaultFloatMode();
// The mode of that name, or null.
const FloatMode* findFloatMode(const char* name);

// What the calling thread has now. On other processors: 0, and setting does
// nothing.
uint32_t readMxcsr();
void writeMxcsr(uint32_t value);
uint16_t readX87ControlWord();
void writeX87ControlWord(uint16_t value);

// Whether the calling thread has exactly the mode's MXCSR and x87 control
// word now, flags included (always true on other processors).
bool threadIsIn(const FloatMode& mode);

// Whether this thread keeps the mode exactly as set, with nothing called in
// between. A processor does; an emulator or a checker may drop what it does
// not model (valgrind keeps flush-to-zero, denormals-are-zero, the directed
// roundings and unmasked exceptions out), and then no module could hand the
// mode back: harnesses leave such a mode out and say so.
bool threadKeeps(const FloatMode& mode);

// Whether this thread's arithmetic raises the denormal flag, read from MXCSR
// itself: a multiply with a denormal operand in the default mode. A
// processor does; an emulator or a checker may not model the flag (valgrind
// does not). False on other processors.
bool threadRaisesDenormalFlag();

// The modes of the table this thread keeps, hostile ones only or the
// default one too; the names of those it does not keep go to notKept, joined
// by ", " (empty when it keeps all).
std::vector<const FloatMode*> modesKept(bool withDefault, std::string* notKept);

// The caller's side of one call into a module: sets the mode, and after the
// call reports whether the module handed it back exactly, then puts back what
// the thread had before. Nested calls (a module calling the host, which calls
// a module) each see the mode of their own scope.
class FloatModeCall {
 public:
  explicit FloatModeCall(const FloatMode& mode);
  ~FloatModeCall();
  FloatModeCall(const FloatModeCall&) = delete;
  FloatModeCall& operator=(const FloatModeCall&) = delete;

  // Whether MXCSR and the x87 control word are now exactly as set.
  bool intact() const;
  // MXCSR as found now (for a report).
  uint32_t mxcsrNow() const { return readMxcsr(); }

 private:
  const FloatMode& mode_;
  uint32_t savedMxcsr_;
  uint16_t savedX87_;
};

// Runs f in the mode; true when the mode came back unchanged.
template <class F>
bool callInMode(const FloatMode& mode, F&& f) {
  FloatModeCall call(mode);
  f();
  return call.intact();
}

}  // namespace semhost
