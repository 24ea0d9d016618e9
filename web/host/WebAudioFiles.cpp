// semhost's audio files (tools/semhost/AudioFiles.h) for the WebAssembly
// build: WAV files read and written through the JavaScript host's file
// imports (WebFiles.h), a block at a time.
//
// Reading gives the samples libsndfile gives the native semhost: float data
// as stored, bit for bit; 64-bit floats rounded to single; integers scaled by
// a power of two (8-bit 1/2^7 after removing its offset of 128, 16-bit
// 1/2^15, 24- and 32-bit as the top bits of a 32-bit word times 1/2^31).
// Writing gives the file semhost writes, with its own writer (WavFile.h).
#include <cstring>
#include <string>
#include <vector>

#include "WebFiles.h"
#include "tools/semhost/AudioFiles.h"
#include "tools/semhost/WavFile.h"

namespace semhost {

namespace {

// RIFF keeps chunk sizes in 32 bits; a little is left for the header chunks.
constexpr uint64_t kRiffDataLimit = 0xFFFFFFFFull - 4096;
// The most channels a file may have: libsndfile's limit, which the native
// semhost meets; render keeps a module instance and a block per channel.
constexpr int32_t kMaxChannels = 1024;
std::string lastError() {
  // The import reports the reason's length, which the code caps at the 256 bytes of text; a zero
  // or negative length gives an empty string. The length bounds the string, so no terminating zero
  // is needed.
  char text[256];
  const int32_t n = webLastError(text, sizeof text);
  return std::string(text, static_cast<size_t>(n > 0 ? std::min<int32_t>(n, sizeof text) : 0));
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before its shift: p[3] << 24 as a plain int would overflow from
// 0x80 up. Going byte by byte also lets p have any alignment.
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// How the samples of a WAV file are stored.
enum class Encoding { Unsigned8, Int16, Int24, Int32, Float32, Float64 };

// What AudioReader keeps behind its file_ pointer. Offsets are doubles because webInRead takes
// one, and a double holds whole numbers exactly up to 2^53. It has no destructor, so whoever drops
// an InFile must close handle first.
struct InFile {
  int32_t handle = -1;
  Encoding encoding = Encoding::Float32;
  int32_t sampleBytes = 4;
  double dataStart = 0;    // byte offset of the first sample
  double dataEnd = 0;      // past the last whole frame the file holds
  double position = 0;     // of the next frame to read
  std::vector<unsigned char> raw;
};

float sampleAt(const unsigned char* p, Encoding e) {
  switch (e) {
    // 0 gives -1.0, 128 gives 0.0 and 255 gives 127/128.
    case Encoding::Unsigned8: return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 0x80);
    case Encoding::Int16:
      return static_cast<float>(static_cast<int16_t>(get16(p))) * (1.0f / 0x8000);
    case Encoding::Int24: {
      // The three bytes go into the top of the word so that the sample's sign bit becomes the
      // word's. Bytes FF FF FF make 0xFFFFFF00, that is -256, and so -1/2^23.
      const auto word = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                             static_cast<uint32_t>(p[1]) << 16 |
                                             static_cast<uint32_t>(p[2]) << 24);
      return static_cast<float>(word) * (1.0f / 2147483648.0f);
    }
    case Encoding::Int32:
      // A float has 24 significant bits, so large values round here: 0x7FFFFFFF becomes exactly
      // 1.0.
      return static_cast<float>(static_cast<int32_t>(get32(p))) * (1.0f / 2147483648.0f);
    case Encoding::Float32: {
      const uint32_t w = get32(p);
      float f;
      std::memcpy(&f, &w, 4);
      return f;
    }
    case Encoding::Float64: {
      const uint64_t w = static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
      double d;
      std::memcpy(&d, &w, 8);
      return static_cast<float>(d);
    }
  }
  return 0.0f;
}

// Reads exactly bytes at offset, or fewer only at the end of the file.
int32_t readAt(int32_t handle, double offset, unsigned char* out, int32_t bytes) {
  int32_t done = 0;
  while (done < bytes) {
    // One call may bring less than was asked for, so the rest is requested again from where it
    // stopped. A failure (-1) ends the loop just as the end of the file does; callers see only a
    // short count.
    const int32_t got = webInRead(handle, offset + done, out + done, bytes - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

}  // namespace

std::optional<OutputFormat> outputFormatFor(const std::string& path) {
  std::string ext;
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension and is refused,
  // while "a.b/c.WAV" gives ".wav".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    for (char ch : path.substr(dot)) ext += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
  if (ext == ".wav") return OutputFormat{"WAV", 0, kRiffDataLimit};
  return std::nullopt;
}

const char* outputFormatRule() { return "this semhost, in WebAssembly, writes .wav files only"; }

// ------------------------------------------------------------------ reading

std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string* error) {
  double size = 0;
  const int32_t handle = webInOpen(path.data(), static_cast<int32_t>(path.size()), &size);
  if (handle < 0) {
    *error = path + ": cannot read audio file (" + lastError() + ")";
    return nullptr;
  }
  auto in = std::make_unique<InFile>();
  in->handle = handle;
  // Once the file is open, each refusal must pass through here, since freeing the InFile does not
  // close its handle.
  auto refuseAs = [&](const std::string& message) {
    webInClose(handle);
    *error = message;
    return nullptr;
  };
  auto refuse = [&](const char* why) { return refuseAs(path + ": cannot read audio file (" + why + ")"); };
  unsigned char head[12];
  if (readAt(handle, 0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0)
    return refuse("semhost in WebAssembly reads WAV files only");
  int32_t channels = 0, rate = 0, bits = 0, tag = 0;
  bool haveFormat = false;
  // The first chunk follows "RIFF", the 32-bit size and "WAVE". The RIFF size itself is not
  // consulted; the walk ends at a data chunk, a refusal or the end of the file.
  double at = 12;
  while (true) {
    unsigned char chunk[8];
    if (readAt(handle, at, chunk, 8) != 8) return refuse("a WAV file without a data chunk");
    const uint32_t bytes = get32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      unsigned char f[40] = {};
      // At most 40 bytes are read, however long the chunk is. The 16 required ones reach through
      // the bit depth at offset 14.
      const int32_t want = static_cast<int32_t>(std::min<uint32_t>(bytes, sizeof f));
      if (want < 16 || readAt(handle, at + 8, f, want) != want) return refuse("a broken format chunk");
      tag = get16(f);
      channels = get16(f + 2);
      rate = static_cast<int32_t>(get32(f + 4));
      bits = get16(f + 14);
      // 0xFFFE marks the extensible format, whose real tag lies at bytes 24 and 25. A chunk too
      // short to hold it keeps 0xFFFE and is refused at the data chunk.
      if (tag == 0xFFFE && want >= 26) tag = get16(f + 24);  // the sub-format's first word
      // In the native semhost's words (libsndfile's).
      if (channels > kMaxChannels)
        return refuseAs(path + ": a damaged or unsupported audio file: Too many channels specified");
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return refuse("a WAV file without a format chunk before its data");
      if (tag == 1 && bits == 8) in->encoding = Encoding::Unsigned8;
      else if (tag == 1 && bits == 16) in->encoding = Encoding::Int16;
      else if (tag == 1 && bits == 24) in->encoding = Encoding::Int24;
      else if (tag == 1 && bits == 32) in->encoding = Encoding::Int32;
      else if (tag == 3 && bits == 32) in->encoding = Encoding::Float32;
      else if (tag == 3 && bits == 64) in->encoding = Encoding::Float64;
      else return refuse("a WAV encoding other than 8, 16, 24 or 32-bit integers or 32 or 64-bit floats");
      // Must stay ahead of the divisions by frameBytes below, which would be zero.
      if (channels < 1) return refuse("a WAV file of no channels");
      in->sampleBytes = bits / 8;
      const double frameBytes = static_cast<double>(channels) * in->sampleBytes;
      in->dataStart = at + 8;
      // The chunk may claim more than the file holds, as in a truncated file, so the smaller count
      // wins. With 4-byte frames, a claim of 1000 bytes and 402 present, held is 402, dataEnd is
      // dataStart + 400, frames_ is 100 and claimed_ is 250.
      const double held = std::min<double>(bytes, size - in->dataStart);
      in->dataEnd = in->dataStart + frameBytes * static_cast<double>(static_cast<int64_t>(held / frameBytes));
      in->position = in->dataStart;
      std::unique_ptr<AudioReader> r(new AudioReader());
      r->path_ = path;
      r->channels_ = channels;
      r->rate_ = rate;
      const auto claimed = static_cast<int64_t>(bytes / static_cast<uint32_t>(frameBytes));
      r->frames_ = static_cast<int64_t>((in->dataEnd - in->dataStart) / frameBytes);
      // Zero means that the file holds all the frames its header claims.
      r->claimed_ = claimed > r->frames_ ? claimed : 0;
      // From here the reader's destructor closes the handle and frees the InFile.
      r->file_ = in.release();
      return r;
    }
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a 5-byte chunk at 12
    // puts the next at 26. The sum is made in double, where a size near 2^32 cannot wrap.
    at += 8 + static_cast<double>(bytes) + (bytes & 1u);
  }
}

AudioReader::~AudioReader() {
  auto* in = static_cast<InFile*>(file_);
  if (in == nullptr) return;
  webInClose(in->handle);
  delete in;
}

// Counts are in frames, so out needs room for count times channels_ floats. Returns 0 at the end
// of the data or for a count of zero or less.
int64_t AudioReader::read(float* out, int64_t count) {
  auto* in = static_cast<InFile*>(file_);
  const int64_t frameBytes = static_cast<int64_t>(channels_) * in->sampleBytes;
  const auto left = static_cast<int64_t>((in->dataEnd - in->position) / static_cast<double>(frameBytes));
  const int64_t frames = std::min(count, left);
  if (frames <= 0) return 0;
  in->raw.resize(static_cast<size_t>(frames * frameBytes));
  const int32_t got = readAt(in->handle, in->position, in->raw.data(), static_cast<int32_t>(in->raw.size()));
  // A partial frame is dropped, and position moves by whole frames only, so the channels stay
  // aligned: 10 bytes of 4-byte frames give 2 frames and an advance of 8.
  const int64_t whole = got / frameBytes;
  for (int64_t k = 0; k < whole * channels_; ++k)
    out[k] = sampleAt(in->raw.data() + k * in->sampleBytes, in->encoding);
  in->position += static_cast<double>(whole * frameBytes);
  return whole;
}

// ------------------------------------------------------------------ writing

bool canCreateBeside(const std::string& path, std::string* error) {
  const int32_t handle = webOutOpen(path.data(), static_cast<int32_t>(path.size()));
  if (handle < 0) {
    *error = path + ": cannot create the file (" + lastError() + ")";
    return false;
  }
  // Closing with keep = 0 discards the trial file, so path never takes its name.
  webOutClose(handle, 0);
  return true;
}

std::unique_ptr<AudioWriter> AudioWriter::create(const std::string& path, const OutputFormat&,
                                                 int32_t channels, int32_t rate, std::string* error) {
  const int32_t handle = webOutOpen(path.data(), static_cast<int32_t>(path.size()));
  if (handle < 0) {
    *error = path + ": cannot create the file (" + lastError() + ")";
    return nullptr;
  }
  std::unique_ptr<AudioWriter> w(new AudioWriter());
  w->path_ = path;
  // Set before the first write, so that a failure there lets the destructor discard the file.
  w->fd_ = handle;
  w->channels_ = channels;
  w->rate_ = rate;
  // Holds the header's place, so that samples can be appended before their number is known;
  // complete() overwrites it.
  const unsigned char blank[kWavHeaderBytes] = {};
  if (webOutWrite(handle, 0, blank, sizeof blank) != 0) {
    *error = path + ": cannot write the file (" + lastError() + ")";
    return nullptr;  // the destructor removes the new file
  }
  return w;
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string* error) {
  const auto count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  // Each sample takes 4 bytes: 512 stereo frames make 4096.
  bytes_.resize(4 * count);
  wavSamples(bytes_.data(), interleaved, count);
  if (webOutWrite(fd_, -1, bytes_.data(), static_cast<int32_t>(bytes_.size())) != 0) {
    *error = path_ + ": cannot write the file (" + lastError() + ")";
    return false;
  }
  // Counted only after a successful write, because complete() puts this total in the header.
  frames_ += static_cast<uint64_t>(frames);
  return true;
}

// Call after the last write() and before commit(), which gives up the handle.
bool AudioWriter::complete(std::string* error) {
  unsigned char header[kWavHeaderBytes];
  wavHeader(header, channels_, rate_, frames_);
  if (webOutWrite(fd_, 0, header, sizeof header) != 0) {
    *error = path_ + ": cannot write the file (" + lastError() + ")";
    return false;
  }
  return true;
}

bool AudioWriter::commit(std::string* error) {
  const bool ok = webOutClose(fd_, 1) == 0;
  // Cleared even when closing fails, so the destructor does not close the handle a second time.
  fd_ = -1;
  if (!ok) *error = path_ + ": cannot write the file (" + lastError() + ")";
  committed_ = ok;
  return ok;
}

AudioWriter::~AudioWriter() {
  // A writer destroyed without commit() leaves no file behind.
  if (fd_ >= 0) webOutClose(fd_, 0);
}

}  // namespace semhost
