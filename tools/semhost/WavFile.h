// The bytes of semhost's .wav output, defined here once for every build
// (with or without libsndfile, on any platform): a RIFF header with the
// extensible format chunk for 32-bit IEEE float samples and a fact chunk,
// then the samples, little-endian, channels interleaved, every bit as
// given. Plain C++ with no file or system calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace semhost {

inline constexpr size_t kWavHeaderBytes = 80;

// The header of a file of frames x channels samples at rate.
void wavHeader(unsigned char* out, int32_t channels, int32_t rate, uint64_t frames);
// count floats as the file stores them (little-endian), into out (4 x count bytes).
void wavSamples(unsigned char* out, const float* samples, size_t count);

}  // namespace semhost
