/*
 * Output samples go to a temporary file in the target's folder, and finish() renames it over the
 * target; until that succeeds, the destructor deletes it. The extension picks an OutputFormat,
 * whose code create() hands to libsndfile. A build without libsndfile writes the WAV by hand: a
 * blank header first and the real one at close, when the frame count is known. A writer goes
 * through create(), then write() for each block, then finish().
 */
#include "AudioFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#if SEM_HAVE_SNDFILE
#include <sndfile.h>
#endif
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace semhost {

namespace {

// RIFF and AIFF keep chunk sizes in 32 bits (AIFF's signed); a little is left
// for the header chunks in front of the samples.
constexpr uint64_t kRiffDataLimit = 0xFFFFFFFFull - 4096;
// This is 2,147,479,551 bytes: at 8 bytes a stereo frame, 268,434,943 whole frames, or about 93
// minutes at 48 kHz.
constexpr uint64_t kAiffDataLimit = 0x7FFFFFFFull - 4096;

std::string lowerExtension(const std::string& path) {
  // Only the last suffix counts, dot included: "take.1.WAV" gives ".wav". A bare ".wav" is a name
  // without an extension and gives an empty string.
  const std::string ext = std::filesystem::path(path).extension().string();
  std::string lower;
  for (char ch : ext) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower;
}

// A new file beside path, for the output until it is complete. On success
// *temp names it and the return is an open descriptor (POSIX) or 0.
int createTemp(const std::string& path, std::string* temp, std::string* error) {
#if defined(_WIN32)
  *temp = path + ".partial";
  (void)error;
  // No file exists yet; create() makes it by opening the name. The 0 only has to pass the caller's
  // test for a negative descriptor.
  return 0;
#else
  // Staying in the target's folder keeps the later rename inside one file system. For a bare
  // "out.wav" the parent is empty and the pattern stays relative.
  std::string dir = std::filesystem::path(path).parent_path().string();
  std::string pattern = (dir.empty() ? std::string() : dir + "/") + ".semhost-render-XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot create the file (" + std::strerror(errno) + ")";
    // *temp is still empty here, which tells the destructor that there is nothing to remove.
    return -1;
  }
  // mkstemp makes the file private; the output gets the modes a new file gets.
  const mode_t mask = umask(0);
  // The mask can be read only by replacing it, so the old value goes straight back.
  umask(mask);
  // With a mask of 022 this gives 0666 & ~022 = 0644.
  fchmod(fd, 0666 & ~mask);
  *temp = name.data();
  return fd;
#endif
}

bool moveIntoPlace(const std::string& temp, const std::string& path, std::string* error) {
  std::error_code ec;
  // An existing target is replaced. The error_code overload reports a failure without throwing, so
  // it can reach *error.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    *error = path + ": cannot write the file (" + ec.message() + ")";
    return false;
  }
  return true;
}

#if !SEM_HAVE_SNDFILE
// The pointer is taken by reference, so each call moves the header position on. memcpy puts no
// alignment demand on it.
void put16(unsigned char*& p, uint16_t v) {
  std::memcpy(p, &v, 2);
  p += 2;
}
void put32(unsigned char*& p, uint32_t v) {
  std::memcpy(p, &v, 4);
  p += 4;
}

// A WAV header with the extended format chunk (WAVE_FORMAT_EXTENSIBLE) for
// 32-bit float samples, little-endian as the targets are.
constexpr size_t kWavHeaderBytes = 80;
// Fills exactly kWavHeaderBytes at out: 12 for RIFF and WAVE, 48 for the format chunk, 12 for fact
// and 8 for the data chunk's head make 80.
void wavHeader(unsigned char* out, int32_t channels, int32_t rate, uint64_t frames) {
  static const unsigned char kFloatGuid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The cast holds only while the sample bytes fit in 32 bits, which is what maxDataBytes lets a
  // caller ensure. 1000 stereo frames give 8000.
  const auto dataBytes = static_cast<uint32_t>(frames * static_cast<uint64_t>(channels) * 4);
  const auto frameBytes = static_cast<uint16_t>(channels * 4);
  unsigned char* p = out;
  std::memcpy(p, "RIFF", 4), p += 4;
  // The RIFF size leaves out its own first 8 bytes: 72 + 8000 = 8072 for those 1000 frames.
  put32(p, static_cast<uint32_t>(kWavHeaderBytes - 8) + dataBytes);
  std::memcpy(p, "WAVEfmt ", 8), p += 8;
  // 16 bytes of basic format, 2 for the extension's length and 22 for the extension itself.
  put32(p, 40);
  put16(p, 0xFFFE);  // extensible; the sub-format below says float
  put16(p, static_cast<uint16_t>(channels));
  put32(p, static_cast<uint32_t>(rate));
  // Bytes a second: 48000 stereo frames of 8 bytes are 384000.
  put32(p, static_cast<uint32_t>(rate) * frameBytes);
  put16(p, frameBytes);
  put16(p, 32);
  put16(p, 22);
  put16(p, 32);
  // Any other channel count gets mask 0, which assigns no speaker positions.
  put32(p, channels == 1 ? 0x4u : channels == 2 ? 0x3u : 0u);  // front centre; left, right
  std::memcpy(p, kFloatGuid, 16), p += 16;
  std::memcpy(p, "fact", 4), p += 4;
  put32(p, 4);
  // The fact chunk counts samples per channel, so this is frames and not frames times channels.
  put32(p, static_cast<uint32_t>(frames));
  std::memcpy(p, "data", 4), p += 4;
  put32(p, dataBytes);
}
#endif

}  // namespace

std::optional<OutputFormat> outputFormatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
#if SEM_HAVE_SNDFILE
  // WAVEX is the extensible form of WAV, the same kind of header that wavHeader() builds.
  if (ext == ".wav") return OutputFormat{"WAV", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, kRiffDataLimit};
  if (ext == ".w64") return OutputFormat{"W64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0};
  if (ext == ".caf") return OutputFormat{"CAF", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0};
  if (ext == ".aif" || ext == ".aiff")
    return OutputFormat{"AIFF", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, kAiffDataLimit};
#else
  if (ext == ".wav") return OutputFormat{"WAV", 0, kRiffDataLimit};
#endif
  return std::nullopt;
}

const char* outputFormatRule() {
#if SEM_HAVE_SNDFILE
  return "only .wav, .w64, .caf or .aiff files keep every bit of 32-bit float samples";
#else
  return "this semhost, built without libsndfile, writes .wav files only";
#endif
}

// ------------------------------------------------------------------ reading

#if SEM_HAVE_SNDFILE
std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string* error) {
  SF_INFO info;
  // libsndfile wants the format field zero when it is to detect the file type itself.
  std::memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  // There is no handle to ask after a failed open, so sf_strerror gets null and reports the
  // library's last open error.
  if (f == nullptr) {
    *error = path + ": cannot read audio file (" + sf_strerror(nullptr) + ")";
    return nullptr;
  }
  // The constructor is private, which puts it out of reach of make_unique.
  std::unique_ptr<AudioReader> r(new AudioReader());
  r->path_ = path;
  r->file_ = f;
  r->channels_ = info.channels;
  r->rate_ = info.samplerate;
  r->frames_ = info.frames;
  return r;
}

AudioReader::~AudioReader() {
  if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
}

int64_t AudioReader::read(float* out, int64_t count) {
  int64_t done = 0;
  while (done < count) {
    // done counts frames but out is indexed in floats: after 256 stereo frames the next ones go to
    // out + 512.
    const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), out + done * channels_,
                                          count - done);
    // Without this break a file that ends before count frames would keep the loop running for
    // ever.
    if (got <= 0) break;
    done += got;
  }
  return done;
}
#else
std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string* error) {
  *error = path + ": reading audio files is not built into this semhost";
  return nullptr;
}
AudioReader::~AudioReader() = default;
int64_t AudioReader::read(float*, int64_t) { return 0; }
#endif

// ------------------------------------------------------------------ writing

std::unique_ptr<AudioWriter> AudioWriter::create(const std::string& path,
                                                 const OutputFormat& format, int32_t channels,
                                                 int32_t rate, std::string* error) {
  // From here each early return destroys w, so its destructor does the clean-up for every failure
  // below.
  std::unique_ptr<AudioWriter> w(new AudioWriter());
  w->path_ = path;
  w->channels_ = channels;
  w->rate_ = rate;
  const int fd = createTemp(path, &w->temp_, error);
  if (fd < 0) return nullptr;
#if SEM_HAVE_SNDFILE
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format.code;
#if defined(_WIN32)
  SNDFILE* f = sf_open(w->temp_.c_str(), SFM_WRITE, &info);
#else
  // Stored before the open, so that the destructor can close the descriptor if libsndfile refuses
  // it.
  w->fd_ = fd;
  // SF_FALSE leaves the descriptor ours: sf_close will not close it, and close() has to.
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
#endif
  if (f == nullptr) {
    *error = path + ": cannot write " + format.name + " (" + sf_strerror(nullptr) + ")";
    return nullptr;  // the destructor removes the new file
  }
  w->file_ = f;
  // libsndfile adds a PEAK chunk to float files, which holds the time of
  // writing: without it the same render gives the same file. AIFF keeps it,
  // since libsndfile counts the frames of a short AIFF wrongly without one.
  if ((format.code & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF)
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
#else
  (void)format;
#if defined(_WIN32)
  std::FILE* f = std::fopen(w->temp_.c_str(), "wb");
#else
  // The FILE takes over the descriptor, so fclose closes both and fd_ stays -1 in this build.
  std::FILE* f = fdopen(fd, "wb");
#endif
  if (f == nullptr) {
    *error = path + ": cannot create the file (" + std::strerror(errno) + ")";
    return nullptr;
  }
  w->file_ = f;
  // Reserves the header's 80 bytes so that the samples start at their final offset; close() seeks
  // back and fills them in.
  const unsigned char blank[kWavHeaderBytes] = {};
  if (std::fwrite(blank, 1, sizeof blank, f) != sizeof blank) {
    *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
    return nullptr;
  }
#endif
  return w;
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string* error) {
#if SEM_HAVE_SNDFILE
  auto* f = static_cast<SNDFILE*>(file_);
  if (sf_writef_float(f, interleaved, frames) != frames) {
    *error = path_ + ": cannot write the file (" + sf_strerror(f) + ")";
    return false;
  }
#else
  // fwrite counts floats, not frames: 512 stereo frames are 1024.
  const auto count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
  if (std::fwrite(interleaved, sizeof(float), count, static_cast<std::FILE*>(file_)) != count) {
    *error = path_ + ": cannot write the file (" + std::strerror(errno) + ")";
    return false;
  }
#endif
  // Only blocks written whole are counted; the hand-written header takes its sizes from this
  // total.
  frames_ += static_cast<uint64_t>(frames);
  return true;
}

// Called by finish() and again by the destructor. file_ is cleared before the outcome is looked
// at, so the second call finds null and nothing is closed twice.
bool AudioWriter::close(std::string* error) {
  if (file_ == nullptr) return true;
#if SEM_HAVE_SNDFILE
  int status = sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
#if !defined(_WIN32)
  // The descriptor must outlive sf_close, which may still write through it. Its own close can also
  // report a failed write, but an earlier libsndfile error takes precedence.
  if (::close(fd_) != 0 && status == 0) status = SF_ERR_SYSTEM;
  fd_ = -1;
#endif
  if (status != 0) {
    if (error) *error = path_ + ": cannot write the file (" + sf_error_number(status) + ")";
    return false;
  }
  return true;
#else
  auto* f = static_cast<std::FILE*>(file_);
  file_ = nullptr;
  unsigned char header[kWavHeaderBytes];
  wavHeader(header, channels_, rate_, frames_);
  const bool ok = std::fseek(f, 0, SEEK_SET) == 0 &&
                  std::fwrite(header, 1, sizeof header, f) == sizeof header;
  // fclose may change errno, so the reason for a failed seek or header write is kept first.
  const int saved = errno;
  // fclose stands first in the test so that it runs even when the header failed; it also flushes,
  // so a full disk may show up only here.
  if (std::fclose(f) != 0 || !ok) {
    if (error) *error = path_ + ": cannot write the file (" + std::strerror(ok ? errno : saved) + ")";
    return false;
  }
  return true;
#endif
}

bool AudioWriter::finish(std::string* error) {
  // The rename comes after a successful close, so the target never takes the name of a file with
  // data still buffered. On failure finished_ stays false and the destructor removes the temporary
  // file.
  if (!close(error) || !moveIntoPlace(temp_, path_, error)) return false;
  finished_ = true;
  return true;
}

AudioWriter::~AudioWriter() {
  close(nullptr);
#if SEM_HAVE_SNDFILE && !defined(_WIN32)
  // Still open only when sf_open_fd failed: file_ was then null and close() returned before
  // reaching the descriptor.
  if (fd_ >= 0) ::close(fd_);
#endif
  if (!finished_ && !temp_.empty()) std::remove(temp_.c_str());
}

}  // namespace semhost
