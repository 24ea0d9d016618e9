// The edge values every harness feeds the modules: the validator's sample
// and argument generators, the fuzz target's decoder (and the seed corpus,
// tests/fuzz/make_corpus.py reads this file) and the voltage tests' pairings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace semref {

// 32-bit words at the edges of the arithmetic, as samples, float values or
// integers: zeros of both signs, denormal and normal extremes, infinities,
// quiet and signalling NaNs with payloads, all bits set, values whose scaled
// patterns overlap or XOR to a denormal, and values near the strip threshold
// of the denormal-stripping variant.
inline constexpr uint32_t kEdgeWords[] = {
    0x00000000u, 0x80000000u,  // +-0
    0x00000001u, 0x80000001u,  // smallest denormals
    0x007FFFFFu, 0x807FFFFFu,  // largest denormals
    0x00400000u,               // a denormal of half the range
    0x00800000u, 0x80800000u,  // smallest normals
    0x7F7FFFFFu, 0xFF7FFFFFu,  // largest normals (x 10 overflows)
    0x7F800000u, 0xFF800000u,  // infinities
    0x7FC00000u, 0xFFC00000u,  // quiet NaNs
    0xFFC00001u, 0x7FC12345u, 0xFFEABCDEu,  // quiet NaNs with payloads
    0x7F800001u, 0xFFA00005u, 0x7FA5A5A5u, 0xFFA5A5A5u,  // signalling NaNs with payloads
    0x7FFFFFFFu, 0xFFFFFFFFu,  // NaNs with every payload bit set
    0x3F800000u, 0xBF800000u,  // +-1
    0x3F000000u, 0x3E800000u,  // 0.5 and 0.25: scaled, XOR to the smallest normal
    0x3F19999Au,               // 0.6: scaled 6.0, XOR with 0.5's 5.0 is a denormal
    0x40000000u, 0x41200000u,  // 2 and 10
    0x3DCCCCCDu,               // 0.1
    0x4479FFFFu,               // about 1000
    0x0D800000u,               // 2^-100
    0x07400000u, 0x06C00000u,  // around 2^-113, below the strip threshold
    0x1E3CE508u,               // about 1e-20
    0x219392EFu,               // about 1e-18
    0x0CCCCCCDu, 0x8CCCCCCDu,  // small normals whose tenth is tiny
    0x00000005u, 0x0000000Fu, 0x00000010u,  // small integers (formula indices, bools)
};
inline constexpr size_t kEdgeWordCount = sizeof kEdgeWords / sizeof kEdgeWords[0];

// Integer arguments at the edges: indices, statuses, formula indices, pin
// indices and counts out of every range.
inline constexpr int32_t kEdgeInts[] = {
    INT32_MIN, INT32_MAX, -1, 0x10000, 0x7FFF, 0x8000, 0xFFFF, -65536,
    16,        17,        3,  4,       5,      100,    1000,   63,
};
inline constexpr size_t kEdgeIntCount = sizeof kEdgeInts / sizeof kEdgeInts[0];

}  // namespace semref
