/*
 * Lays out a WAV header and float samples in buffers that the caller provides, byte by byte, so
 * the machine's own byte order has no effect. put16 and put32 write at a cursor and move it on,
 * which makes the order of the calls in wavHeader the layout of the file.
 */
#include "WavFile.h"

#include <cstring>

namespace semhost {

namespace {

void put16(unsigned char*& p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p += 2;
}
void put32(unsigned char*& p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<unsigned char>(v >> (8 * k));
  p += 4;
}

}  // namespace

void wavHeader(unsigned char* out, int32_t channels, int32_t rate, uint64_t frames) {
  // The sub-format GUID of IEEE float samples.
  static const unsigned char kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  const auto dataBytes = static_cast<uint32_t>(frames * static_cast<uint64_t>(channels) * 4);
  const auto frameBytes = static_cast<uint32_t>(channels) * 4;
  unsigned char* p = out;
  std::memcpy(p, "RIFF", 4), p += 4;
  // Counts what follows this field, 72 header bytes and the data: 100 frames of 2 channels are 800
  // data bytes, so 872.
  put32(p, static_cast<uint32_t>(kWavHeaderBytes - 8) + dataBytes);
  std::memcpy(p, "WAVEfmt ", 8), p += 8;
  // The chunk's length, from the next field to the end of the GUID.
  put32(p, 40);
  put16(p, 0xFFFE);  // extensible; the sub-format below says float
  put16(p, static_cast<uint32_t>(channels));
  put32(p, static_cast<uint32_t>(rate));
  put32(p, static_cast<uint32_t>(rate) * frameBytes);
  put16(p, frameBytes);
  put16(p, 32);
  // The bytes still to come in this chunk: 2 + 4 + 16.
  put16(p, 22);
  put16(p, 32);
  put32(p, channels == 1 ? 0x4u : channels == 2 ? 0x3u : 0u);  // front centre; left, right
  std::memcpy(p, kFloatGuid, 16), p += 16;
  std::memcpy(p, "fact", 4), p += 4;
  put32(p, 4);
  put32(p, static_cast<uint32_t>(frames));
  std::memcpy(p, "data", 4), p += 4;
  put32(p, dataBytes);
}

void wavSamples(unsigned char* out, const float* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t w;
    std::memcpy(&w, &samples[i], 4);
    unsigned char* p = out + 4 * i;
    put32(p, w);
  }
}

}  // namespace semhost
