// The limits of every host in this tree (the simulated host, the validator,
// the fuzz target), defined once.
#pragma once

#include <cstdint>

namespace semhost {

// Pins asked for before a module counts as one that never says "no more
// pins"; also the capacity of the GUI pin store, which holds every described
// pin. The modules of the family describe at most 7, the example module 10.
inline constexpr int32_t kMaxPins = 64;

// Deferred GUI notifications that keep causing each other stop after this
// many rounds of one drain.
inline constexpr int32_t kMaxDrainRounds = 10000;

// Deferred notifications waiting at once; more are dropped (the same rule on
// the module's side and the model's).
inline constexpr int32_t kMaxPendingNotifications = 256;

// Cells on each side of every voltage buffer, and the word they hold: a
// signalling NaN that no routine produces (products quiet every NaN) and that
// no edge-value table holds.
inline constexpr int32_t kGuardCells = 64;
inline constexpr uint32_t kGuardWord = 0x7FBADBADu;

// Bytes of a GUI pin's text, terminator included (longer texts are cut).
inline constexpr int32_t kMaxTextBytes = 64;

}  // namespace semhost
