#include "AudioFiles.h"

#include "WavFile.h"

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
#include <fcntl.h>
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
  const std::string ext = std::filesystem::path(path).extension().string();
  std::string lower;
  for (char ch : ext) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower;
}

#if !defined(_WIN32)
std::string folderOf(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? std::string(".") : dir;
}

// An unnamed file in the folder of path (O_TMPFILE), which can be given a
// name later through /proc/self/fd; -1 where the system or the file system
// has none, where /proc is not there to name it, or where the folder takes
// no new file (the named fallback then says why).
int createUnnamed(const std::string& path) {
#if defined(O_TMPFILE)
  if (access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
#else
  (void)path;
  return -1;
#endif
}
#endif

// A new file beside path, for the output until it is complete. Returns an
// open descriptor (POSIX) or 0 (Windows), with *temp the file's name, or
// empty for an unnamed file; -1 with the reason in *error.
int createTemp(const std::string& path, std::string* temp, std::string* error) {
#if defined(_WIN32)
  *temp = path + ".partial";
  (void)error;
  return 0;
#else
  temp->clear();
  const int unnamed = createUnnamed(path);
  if (unnamed >= 0) return unnamed;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  std::string pattern = (dir.empty() ? std::string() : dir + "/") + ".semhost-render-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = path + ": cannot create the file (" + std::strerror(errno) + ")";
    return -1;
  }
  // mkstemp makes the file private; the output gets the modes a new file gets.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  *temp = name.data();
  return fd;
#endif
}

bool moveIntoPlace(const std::string& temp, const std::string& path, std::string* error) {
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    *error = path + ": cannot write the file (" + ec.message() + ")";
    return false;
  }
  return true;
}

#if !defined(_WIN32)
// Gives the unnamed file fd the name path: at once where path is free, else
// through a new name beside it that then replaces path.
bool linkIntoPlace(int fd, const std::string& path, std::string* error) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST) {
    *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
    return false;
  }
  const std::string dir = std::filesystem::path(path).parent_path().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = (dir.empty() ? std::string() : dir + "/") + ".semhost-render-" +
                             std::to_string(getpid()) + "-" + std::to_string(attempt);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
      return false;
    }
    if (moveIntoPlace(temp, path, error)) return true;
    std::remove(temp.c_str());
    return false;
  }
  *error = path + ": cannot write the file (no free name beside it)";
  return false;
}
#endif

// Gives a complete new file from createTemp the name path: an unnamed one
// (*fd) is linked, and its descriptor then closed; a named one (temp), whose
// descriptor is closed already, is renamed.
bool nameNewFile(int* fd, const std::string& temp, const std::string& path, std::string* error) {
#if !defined(_WIN32)
  if (temp.empty()) {
    if (!linkIntoPlace(*fd, path, error)) return false;
    const int status = ::close(*fd);
    *fd = -1;
    if (status != 0) {
      *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
      std::remove(path.c_str());
      return false;
    }
    return true;
  }
#else
  (void)fd;
#endif
  return moveIntoPlace(temp, path, error);
}

}  // namespace

bool canCreateBeside(const std::string& path, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    *error = path + ": a folder; name a file to write";
    return false;
  }
#if defined(_WIN32)
  return true;
#else
  const int unnamed = createUnnamed(path);
  if (unnamed >= 0) {
    ::close(unnamed);
    return true;
  }
  std::string temp;
  const int fd = createTemp(path, &temp, error);
  if (fd < 0) return false;
  ::close(fd);
  if (!temp.empty()) std::remove(temp.c_str());
  return true;
#endif
}

std::optional<OutputFormat> outputFormatFor(const std::string& path) {
  const std::string ext = lowerExtension(path);
#if SEM_HAVE_SNDFILE
  if (ext == ".wav") return OutputFormat{"WAV", 0, kRiffDataLimit};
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
namespace {

// libsndfile's MPEG decoder writes notes of its own to stderr ("Note: Illegal
// Audio-MPEG-Header ..."), which are not semhost's messages: while it opens a
// file, and reads one in an MPEG encoding, stderr goes nowhere.
class QuietStderr {
 public:
#if defined(_WIN32)
  explicit QuietStderr(bool) {}
#else
  explicit QuietStderr(bool on) {
    if (!on) return;
    std::fflush(stderr);
    saved_ = dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
#endif
};

bool mpegEncoded(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II ||
         sub == SF_FORMAT_MPEG_LAYER_III;
}

// Why a file cannot be opened for reading at all, in our words; empty when it can.
std::string unreadable(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return path + ": no such file";
    return path + ": cannot be read (" + std::strerror(errno) + ")";
  }
  if (S_ISDIR(st.st_mode)) return path + ": a folder, not an audio file";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return path + ": cannot be read (" + std::strerror(errno) + ")";
  std::fclose(f);
  if (S_ISREG(st.st_mode) && st.st_size == 0) return path + ": the file is empty";
  return {};
}

// libsndfile's reason without its trailing full stop, nor its prefix for the
// system's reason ("System error : File too large").
std::string sndfileText(const char* text) {
  std::string t = text ? text : "";
  const std::string system = "System error : ";
  if (t.rfind(system, 0) == 0) t = t.substr(system.size());
  while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
  return t;
}

// A number that follows key in text (digits only), or -1.
int64_t numberAfter(const std::string& text, const std::string& key, std::string::size_type* at) {
  const auto k = text.find(key, *at);
  if (k == std::string::npos) return -1;
  auto p = k + key.size();
  while (p < text.size() && text[p] == ' ') ++p;
  int64_t v = 0;
  bool any = false;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9' && v < (int64_t{1} << 56)) {
    v = v * 10 + (text[p] - '0');
    ++p;
    any = true;
  }
  *at = p;
  return any ? v : -1;
}

// Bytes per frame of a fixed-size encoding; 0 for a compressed one.
int64_t frameBytes(int format, int channels) {
  int bytes = 0;
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
      bytes = 1; break;
    case SF_FORMAT_PCM_16: bytes = 2; break;
    case SF_FORMAT_PCM_24: bytes = 3; break;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: bytes = 4; break;
    case SF_FORMAT_DOUBLE: bytes = 8; break;
    default: return 0;
  }
  return static_cast<int64_t>(bytes) * channels;
}

// libsndfile's account of the header it read.
std::string headerLog(SNDFILE* f) {
  std::vector<char> log(16384, '\0');
  sf_command(f, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()) - 1);
  return log.data();
}

// The frames a WAV, AIFF or CAF header claims, from libsndfile's account of
// the header, where it found the sample chunk longer than the file and read
// what is there: the sample chunk's size as the header gives it (less the
// fields in front of the samples), or AIFF's frame count. 0 when it claims
// no more than the file holds.
int64_t framesClaimed(const std::string& log, const SF_INFO& info) {
  int64_t claimed = 0;
  const int64_t perFrame = frameBytes(info.format, info.channels);
  const int major = info.format & SF_FORMAT_TYPEMASK;
  for (const char* key : {"\ndata : ", "\nSSND : "}) {
    std::string::size_type at = 0;
    while (true) {
      const int64_t size = numberAfter(log, key, &at);
      if (size < 0) break;
      if (perFrame == 0 || log.compare(at, 11, " (should be") != 0) continue;
      const int64_t front = major == SF_FORMAT_CAF ? 4 : key[1] == 'S' ? 8 : 0;
      if (size > front) claimed = std::max(claimed, (size - front) / perFrame);
    }
  }
  std::string::size_type at = 0;
  claimed = std::max(claimed, numberAfter(log, "Frame count read from 'COMM' chunk (", &at));
  return claimed > info.frames ? claimed : 0;
}

// The frames a W64 file's sample chunk holds by its size field, as the file
// has it; -1 when that is not known. libsndfile's account gives the size
// rounded up to a whole 8 bytes (and libsndfile reads the padding there as
// samples), so the size is read from the file: the last "data" chunk, of
// chunks on 8-byte boundaries after the 40 bytes of the file's own header,
// which must be the one the account names.
int64_t w64Frames(const std::string& path, const std::string& log, const SF_INFO& info) {
  const int64_t perFrame = frameBytes(info.format, info.channels);
  int64_t logged = -1;
  std::string::size_type at = 0;
  for (int64_t v; (v = numberAfter(log, "\ndata : ", &at)) >= 0;) logged = v;
  if (perFrame == 0 || logged < 0) return -1;
  static const unsigned char kData[16] = {0x64, 0x61, 0x74, 0x61, 0xF3, 0xAC, 0xD3, 0x11,
                                          0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  uint64_t size = 0, offset = 40;
  bool found = false;
  for (int chunk = 0; chunk < 64; ++chunk) {
    unsigned char head[24];
    if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0 ||
        std::fread(head, 1, sizeof head, file) != sizeof head)
      break;
    uint64_t length = 0;
    for (int k = 7; k >= 0; --k) length = length << 8 | head[16 + k];
    if (std::memcmp(head, kData, sizeof kData) == 0) {
      size = length;
      found = true;
    }
    if (length < 24 || length > (uint64_t{1} << 56)) break;
    offset += (length + 7) & ~uint64_t{7};
  }
  std::fclose(file);
  const auto padded = static_cast<int64_t>((size + 7) & ~uint64_t{7});
  if (!found || size < 24 || size > (uint64_t{1} << 56) ||
      (static_cast<int64_t>(size) != logged && padded != logged))
    return -1;
  return static_cast<int64_t>(size - 24) / perFrame;
}

}  // namespace

std::unique_ptr<AudioReader> AudioReader::open(const std::string& path, std::string* error) {
  if (const std::string why = unreadable(path); !why.empty()) {
    *error = why;
    return nullptr;
  }
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* f = nullptr;
  {
    const QuietStderr quiet(true);
    f = sf_open(path.c_str(), SFM_READ, &info);
  }
  if (f == nullptr) {
    const int code = sf_error(nullptr);
    const std::string text = sndfileText(sf_strerror(nullptr));
    if (code == SF_ERR_UNRECOGNISED_FORMAT)
      *error = path + ": not audio, or in a format semhost does not read";
    else if (code == SF_ERR_SYSTEM)
      *error = path + ": cannot be read: " + text;
    else if (text.find("SF_INFO struct incomplete") != std::string::npos)
      *error = path + ": a damaged audio file: its header gives no usable sample rate or length";
    else
      *error = path + ": a damaged or unsupported audio file: " + text;
    return nullptr;
  }
  std::unique_ptr<AudioReader> r(new AudioReader());
  r->path_ = path;
  r->file_ = f;
  r->channels_ = info.channels;
  r->rate_ = info.samplerate;
  r->frames_ = info.frames;
  r->quiet_ = mpegEncoded(info.format);
  const std::string log = headerLog(f);
  r->claimed_ = framesClaimed(log, info);
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_W64) {
    const int64_t given = w64Frames(path, log, info);
    if (given >= 0) {
      r->frames_ = std::min(r->frames_, given);
      r->claimed_ = given > r->frames_ ? given : 0;
    }
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
    *error = path + ": a damaged audio file: its header gives " + std::to_string(info.channels) +
             " channels at " + std::to_string(info.samplerate) + " Hz";
    return nullptr;
  }
  return r;
}

AudioReader::~AudioReader() {
  if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
}

int64_t AudioReader::read(float* out, int64_t count) {
  const QuietStderr quiet(quiet_);
  count = std::min(count, frames_ - read_);
  int64_t done = 0;
  while (done < count) {
    const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), out + done * channels_,
                                          count - done);
    if (got <= 0) break;
    done += got;
  }
  read_ += done;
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
  std::unique_ptr<AudioWriter> w(new AudioWriter());
  w->path_ = path;
  w->channels_ = channels;
  w->rate_ = rate;
  w->own_ = format.code == 0;
  const int fd = createTemp(path, &w->temp_, error);
  if (fd < 0) return nullptr;
#if !defined(_WIN32)
  w->fd_ = fd;
#endif
  if (w->own_) {
#if defined(_WIN32)
    std::FILE* f = std::fopen(w->temp_.c_str(), "wb");
#else
    // The stream gets a descriptor of its own: closing it leaves fd_ (an
    // unnamed file lives only while a descriptor is open).
    const int own = dup(fd);
    std::FILE* f = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (f == nullptr && own >= 0) ::close(own);
#endif
    if (f == nullptr) {
      *error = path + ": cannot create the file (" + std::strerror(errno) + ")";
      return nullptr;
    }
    w->file_ = f;
    // The header is written last, when the length is known.
    const unsigned char blank[kWavHeaderBytes] = {};
    if (std::fwrite(blank, 1, sizeof blank, f) != sizeof blank) {
      *error = path + ": cannot write the file (" + std::strerror(errno) + ")";
      return nullptr;
    }
    return w;
  }
#if SEM_HAVE_SNDFILE
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format.code;
#if defined(_WIN32)
  SNDFILE* f = sf_open(w->temp_.c_str(), SFM_WRITE, &info);
#else
  SNDFILE* f = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
#endif
  if (f == nullptr) {
    *error = path + ": cannot write " + format.name + " (" + sndfileText(sf_strerror(nullptr)) + ")";
    return nullptr;  // the destructor removes the new file
  }
  w->file_ = f;
  // libsndfile adds a PEAK chunk to float files, which holds the time of
  // writing: without it the same render gives the same file. AIFF keeps it,
  // since libsndfile counts the frames of a short AIFF wrongly without one.
  if ((format.code & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF)
    sf_command(f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  return w;
#else
  *error = path + ": " + outputFormatRule();
  return nullptr;
#endif
}

bool AudioWriter::write(const float* interleaved, int64_t frames, std::string* error) {
  if (own_) {
    const auto count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    bytes_.resize(4 * count);
    wavSamples(bytes_.data(), interleaved, count);
    if (std::fwrite(bytes_.data(), 1, bytes_.size(), static_cast<std::FILE*>(file_)) != bytes_.size()) {
      *error = path_ + ": cannot write the file (" + std::strerror(errno) + ")";
      return false;
    }
  } else {
#if SEM_HAVE_SNDFILE
    auto* f = static_cast<SNDFILE*>(file_);
    if (sf_writef_float(f, interleaved, frames) != frames) {
      *error = path_ + ": cannot write the file (" + sndfileText(sf_strerror(f)) + ")";
      return false;
    }
#endif
  }
  frames_ += static_cast<uint64_t>(frames);
  return true;
}

bool AudioWriter::close(std::string* error) {
  if (file_ == nullptr) return true;
  if (own_) {
    auto* f = static_cast<std::FILE*>(file_);
    file_ = nullptr;
    unsigned char header[kWavHeaderBytes];
    wavHeader(header, channels_, rate_, frames_);
    const bool ok = std::fflush(f) == 0 && std::fseek(f, 0, SEEK_SET) == 0 &&
                    std::fwrite(header, 1, sizeof header, f) == sizeof header;
    const int saved = errno;
    if (std::fclose(f) != 0 || !ok) {
      if (error) *error = path_ + ": cannot write the file (" + std::strerror(ok ? errno : saved) + ")";
      return false;
    }
    return true;
  }
#if SEM_HAVE_SNDFILE
  const int status = sf_close(static_cast<SNDFILE*>(file_));
  file_ = nullptr;
  if (status != 0) {
    if (error) *error = path_ + ": cannot write the file (" + sndfileText(sf_error_number(status)) + ")";
    return false;
  }
#endif
  return true;
}

bool AudioWriter::complete(std::string* error) {
  if (!close(error)) return false;
#if !defined(_WIN32)
  // A named file's descriptor is closed here, where a write error shows;
  // an unnamed one stays open until it is linked.
  if (!temp_.empty() && fd_ >= 0) {
    const int status = ::close(fd_);
    fd_ = -1;
    if (status != 0) {
      *error = path_ + ": cannot write the file (" + std::strerror(errno) + ")";
      return false;
    }
  }
#endif
  return true;
}

bool AudioWriter::commit(std::string* error) {
  if (!nameNewFile(&fd_, temp_, path_, error)) return false;
  committed_ = true;
  return true;
}

AudioWriter::~AudioWriter() {
  close(nullptr);
#if !defined(_WIN32)
  if (fd_ >= 0) ::close(fd_);
#endif
  if (!committed_ && !temp_.empty()) std::remove(temp_.c_str());
}

// ------------------------------------------------------------------ other files

#if !defined(_WIN32)
std::unique_ptr<PendingFile> PendingFile::create(const std::string& path, std::string* error) {
  std::unique_ptr<PendingFile> f(new PendingFile());
  f->path_ = path;
  f->fd_ = createTemp(path, &f->temp_, error);
  if (f->fd_ < 0) return nullptr;
  return f;
}

bool PendingFile::write(const void* data, size_t size, std::string* error) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = path_ + ": cannot write the file (" + std::strerror(n < 0 ? errno : EIO) + ")";
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PendingFile::commit(std::string* error) {
  if (!temp_.empty()) {
    const int status = ::close(fd_);
    fd_ = -1;
    if (status != 0) {
      *error = path_ + ": cannot write the file (" + std::strerror(errno) + ")";
      return false;
    }
  }
  if (!nameNewFile(&fd_, temp_, path_, error)) return false;
  committed_ = true;
  return true;
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) std::remove(temp_.c_str());
}
#endif

}  // namespace semhost
