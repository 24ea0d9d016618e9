// The scalar path: the straight loops of VoltsKernels.h, one element at a
// time. Always compiled; the reference the other paths are held to, and the
// path of processors other than x86.
#include "modules/voltage/paths/PathTables.h"

namespace volts::scalar {
namespace {

void inputs(const uint32_t* samples, uint32_t* out, int32_t count) noexcept {
  if (count < 1) return;
  const FloatModeGuard mode;
  for (int32_t n = 0; n < count; ++n) out[n] = toVolts(samples[n]);
}

template <class Variant>
void outputs(const uint32_t* words, uint32_t* out, int32_t count, uint32_t capBits) noexcept {
  if (count < 1) return;
  const FloatModeGuard mode;
  capBits = FloatModeGuard::pinned(capBits);
  for (int32_t n = 0; n < count; ++n) out[n] = Variant::perSample(words[n], capBits);
}

template <class Variant>
struct Routines {
  static constexpr FillStep kFill = &fill;
  template <Inputs In, int K>
  static constexpr Kernel get() noexcept {
    return &run<Variant, K, sameReads<K, In>()>;
  }
};

template <class Variant>
constexpr KernelTable kTable = makeKernelTable<Routines<Variant>>();
template <class Variant>
constexpr StepTable kSteps{&inputs, &outputs<Variant>};

}  // namespace

VOLTS_PATH_TABLES

}  // namespace volts::scalar
