// Audio files for render, streamed: inputs are read and the output written a
// block at a time, so memory stays the same whatever the length. Output
// samples are 32-bit floats stored as they are, every bit kept.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace semhost {

// A container that holds 32-bit float samples bit for bit.
struct OutputFormat {
  const char* name;        // "WAV", "W64", "CAF", "AIFF"
  int32_t code;            // the libsndfile format; 0: semhost's own .wav writer (WavFile.h)
  uint64_t maxDataBytes;   // the most sample bytes the container can hold; 0: no limit
};

// The format an output file name asks for by its extension (.wav, .w64, .caf,
// .aif, .aiff, any case); nothing for any other name, or for a format this
// build cannot write.
std::optional<OutputFormat> outputFormatFor(const std::string& path);
// Which names outputFormatFor accepts in this build, said for a refusal.
const char* outputFormatRule();

// An audio file open for reading, from the start, a block at a time.
class AudioReader {
 public:
  // Null with a message in *error when the file cannot be read as audio.
  static std::unique_ptr<AudioReader> open(const std::string& path, std::string* error);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const std::string& path() const { return path_; }
  int32_t channels() const { return channels_; }
  int32_t rate() const { return rate_; }
  int64_t frames() const { return frames_; }  // the frames the file holds
  // The frames the header claims, when it claims more than the file holds
  // (a file cut short); 0 otherwise.
  int64_t claimedFrames() const { return claimed_; }
  // Reads up to count frames, channels interleaved, into out (count x
  // channels floats); returns the frames read, fewer only at the end.
  int64_t read(float* out, int64_t count);

 private:
  AudioReader() = default;
  std::string path_;
  void* file_ = nullptr;
  int32_t channels_ = 0, rate_ = 0;
  int64_t frames_ = 0, claimed_ = 0;
  // The frames read so far (libsndfile's reader; the WebAssembly build's
  // keeps a position of its own).
  [[maybe_unused]] int64_t read_ = 0;
  bool quiet_ = false;  // the decoder's own notes kept off stderr while reading
};

// Whether path can take a new file: it names no folder, and a new file can
// be made in its folder (nothing is left there); false with the reason in
// *error.
bool canCreateBeside(const std::string& path, std::string* error);

// An output file written a block at a time into a new file beside the
// target, which takes the target's name only when commit() succeeds: a
// render that fails or is interrupted leaves no partial file, and a target
// that is also an input is read to the end before it is replaced. Where the
// system has unnamed files (Linux, O_TMPFILE), the new file has no name until
// it is complete, so that nothing is left whatever ends the process.
class AudioWriter {
 public:
  static std::unique_ptr<AudioWriter> create(const std::string& path, const OutputFormat& format,
                                             int32_t channels, int32_t rate, std::string* error);
  // An unfinished file is removed.
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // frames x channels floats, channels interleaved.
  bool write(const float* interleaved, int64_t frames, std::string* error);
  // Completes the file (its header and every sample written).
  bool complete(std::string* error);
  // Gives the completed file the target's name.
  bool commit(std::string* error);

 private:
  AudioWriter() = default;
  bool close(std::string* error);
  std::string path_, temp_;  // temp_: the new file's name; empty while it is unnamed
  void* file_ = nullptr;  // FILE* for .wav (WavFile.h), else SNDFILE*
  bool own_ = false;      // .wav, written by semhost's own writer
  std::vector<unsigned char> bytes_;  // a block's samples as the file stores them
  int fd_ = -1;            // the new file's descriptor (POSIX): under the SNDFILE,
                           // closed after it; an unnamed file's once it is linked
  int32_t channels_ = 0, rate_ = 0;
  uint64_t frames_ = 0;
  bool committed_ = false;
};

#if !defined(_WIN32)
// A file of any content, made and written as AudioWriter's output is: in a
// new file beside the target that takes the target's name only at commit(),
// and is removed otherwise (unnamed until then where the system allows it).
// POSIX only: the plot is its one user.
class PendingFile {
 public:
  // Null with a message in *error when the folder takes no new file.
  static std::unique_ptr<PendingFile> create(const std::string& path, std::string* error);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Appends.
  bool write(const void* data, size_t size, std::string* error);
  bool commit(std::string* error);

 private:
  PendingFile() = default;
  std::string path_, temp_;  // temp_: the new file's name; empty while it is unnamed
  int fd_ = -1;
  bool committed_ = false;
};
#endif

}  // namespace semhost
