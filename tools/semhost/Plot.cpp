/*
 * Draws one window of a render as a PNG by running gnuplot; on Windows and WebAssembly the same
 * functions just report that there are no plots. drawPlot() writes the samples and a script into a
 * private temporary folder, runs gnuplot there and copies the picture into a PendingFile beside
 * the target. The target's name is taken later, when the caller commits the returned object.
 * Titles are first filtered against the fonts fc-list reports, so that characters no font has show
 * as '?'. Both programs are started with fork and exec, with no shell in between.
 */
#include "Plot.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <system_error>
#include <vector>

#include "AudioFiles.h"
#include "Values.h"

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace semhost {

// Windows and WebAssembly draw no plots: their command line refuses --plot.
#if defined(_WIN32) || defined(__EMSCRIPTEN__)

bool gnuplotFound() { return false; }
std::string gnuplotMissing() { return "this semhost draws no plots"; }
std::unique_ptr<DrawnPlot> drawPlot(const std::string&, const PlotWindow&, std::string*,
                                    std::string* error) {
  *error = gnuplotMissing();
  return nullptr;
}

#else

namespace {

// Text inside a gnuplot single-quoted string, where the one escape is '' for
// a quote and nothing else is expanded (no backquotes, no macros). Control
// characters would end the line, so they are shown as '?'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    // A quote is doubled, so it's becomes 'it''s'. The cast below keeps UTF-8 bytes, negative
    // where char is signed, from passing for control characters.
    if (ch == '\'') out += "''";
    else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) out += '?';
    else out += ch;
  }
  return out + "'";
}

// A y-range around the finite values, with a margin; [-1, 1] when none is.
struct Range {
  double lo, hi;
};
// One range covers all the series given, which puts A and B on the same scale. Values from -1 to 1
// get a margin of 0.2, so the range is [-1.2, 1.2].
Range finiteRange(std::initializer_list<const std::vector<float>*> series) {
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (const auto* s : series)
    for (float v : *s) {
      if (!std::isfinite(v)) continue;
      // The first finite value sets both ends. Comparing with the initial zeros instead would pull
      // 0 into a range such as 5 to 6.
      lo = any ? std::min(lo, static_cast<double>(v)) : v;
      hi = any ? std::max(hi, static_cast<double>(v)) : v;
      any = true;
    }
  if (!any) return {-1.0, 1.0};
  // A constant signal has no height to take a margin from, so half its size is used: 0.5 gives
  // [0.25, 0.75], and 0 gives [-1, 1].
  if (lo == hi) {
    const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.5;
    return {lo - pad, hi + pad};
  }
  const double pad = (hi - lo) * 0.1;
  return {lo - pad, hi + pad};
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// ---- text the title's font can draw

// The code points of UTF-8 text; a byte of no well-formed sequence is
// U+FFFD.
std::vector<char32_t> decode(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The top bits of the first byte give the length; 0 marks a byte that cannot start a sequence,
    // such as a lone 0x80. Its low bits start cp, and each further byte adds six: E2 82 AC goes
    // 0x2, 0x82, 0x20AC.
    const int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    char32_t cp = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    // Tested before the further bytes are read, so a sequence cut off by the end of the text is
    // not read past it.
    bool ok = length > 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      ok = (c >> 6) == 2;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const char32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the end of Unicode. C0 80 would decode to
    // 0, below the least value for two bytes, 0x80.
    if (ok && (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    out.push_back(ok ? cp : 0xFFFD);
    // After a bad sequence only one byte is skipped, so that good text right behind it is still
    // decoded.
    i += ok ? static_cast<size_t>(length) : 1;
  }
  return out;
}

// The reverse of decode(), without its checks: cp must be a valid code point. 0x20AC gives E2 82
// AC.
std::string encode(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The installed fonts and the characters each has, as fontconfig lists them;
// known is false when fc-list could not be run.
struct Fonts {
  // Tells "no list" from "no font has it": without a list, drawable() keeps well-formed characters
  // beyond ASCII instead of replacing them all.
  bool known = false;
  struct Font {
    std::string family;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool has(char32_t cp) const {
      for (const auto& [lo, hi] : ranges)
        if (cp >= lo && cp <= hi) return true;
      return false;
    }
  };
  std::vector<Font> fonts;
  bool anyHas(char32_t cp) const {
    for (const Font& f : fonts)
      if (f.has(cp)) return true;
    return false;
  }
};

// What a program prints on its standard output, run without a shell.
bool captureOutput(const char* const argv[], std::string* out) {
  // argv must end with a null pointer. Output is appended to *out, which may hold part of it even
  // when the result is false; true means the program ran and exited with 0.
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 2);
    }
    dup2(fds[1], 1);
    close(fds[0]);
    execvp(argv[0], const_cast<char* const*>(argv));
    // Reached when execvp() fails. _exit() skips the exit handlers and the stdio buffers inherited
    // from the parent, which would otherwise be flushed twice.
    _exit(127);
  }
  // While the parent holds a write end, read() never reports the end of the output. The pipe is
  // emptied before waitpid() because a child blocked on a full pipe would not exit.
  close(fds[1]);
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) out->append(chunk, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Fonts installedFonts() {
  Fonts fonts;
  static const char* const argv[] = {"fc-list", "--format", "%{family[0]}\t%{charset}\n", nullptr};
  std::string listing;
  if (!captureOutput(argv, &listing)) return fonts;
  fonts.known = true;
  std::string::size_type start = 0;
  while (start < listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Fonts::Font font;
    font.family = line.substr(0, tab);
    // "20-7e a0-17f 1b5": hexadecimal code points and ranges.
    const char* p = line.c_str() + tab + 1;
    while (*p != '\0') {
      char* next = nullptr;
      const unsigned long lo = std::strtoul(p, &next, 16);
      // No number starts here, so one character is skipped; otherwise a trailing space or stray
      // character would keep the loop in place for ever.
      if (next == p) {
        ++p;
        continue;
      }
      unsigned long hi = lo;
      p = next;
      if (*p == '-') {
        hi = std::strtoul(p + 1, &next, 16);
        p = next;
      }
      // 20-7e is stored as 0x20 to 0x7E, and a lone 1b5 as 0x1B5 to 0x1B5; has() counts both ends.
      font.ranges.emplace_back(static_cast<char32_t>(lo), static_cast<char32_t>(hi));
    }
    fonts.fonts.push_back(std::move(font));
  }
  return fonts;
}

// The text with every character no installed font has shown as '?' (and
// control characters and broken UTF-8 too), counting those replaced.
std::string drawable(const std::string& text, const Fonts& fonts, int* replaced) {
  std::string out;
  for (const char32_t cp : decode(text)) {
    const bool control = cp < 0x20 || cp == 0x7F;
    // ASCII is taken as drawable without a look at the fonts. Control characters become '?' as
    // well but are left out of *replaced, which feeds a notice about fonts.
    const bool missing = cp == 0xFFFD || (cp >= 0x80 && fonts.known && !fonts.anyHas(cp));
    if (control || missing) {
      out += '?';
      *replaced += missing;
    } else {
      out += encode(cp);
    }
  }
  return out;
}

// A family that has every character of the texts beyond ASCII, for the
// picture's font; empty when they are ASCII or no one family has them all.
std::string familyFor(const std::vector<std::string>& texts, const Fonts& fonts) {
  std::vector<char32_t> wanted;
  for (const std::string& t : texts)
    for (const char32_t cp : decode(t))
      if (cp >= 0x80 && cp != 0xFFFD) wanted.push_back(cp);
  if (wanted.empty()) return {};
  for (const Fonts::Font& f : fonts.fonts) {
    // gnuplot reads a comma in a font setting as the start of the size, so a family with one in
    // its name could not be passed whole.
    if (f.family.empty() || f.family.find_first_of(",'") != std::string::npos) continue;
    if (std::all_of(wanted.begin(), wanted.end(), [&](char32_t cp) { return f.has(cp); }))
      return f.family;
  }
  return {};
}

// The picture, in its new file beside its name.
class PendingPlot final : public DrawnPlot {
 public:
  explicit PendingPlot(std::unique_ptr<PendingFile> file) : file_(std::move(file)) {}
  bool commit(std::string* error) override { return file_->commit(error); }

 private:
  std::unique_ptr<PendingFile> file_;
};

std::string sample(float v) {
  if (!std::isfinite(v)) return "NaN";  // a gap in the line
  char text[24];
  // Nine significant digits are enough to tell any two floats apart.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

}  // namespace

bool gnuplotFound() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  std::string::size_type start = 0;
  // With <=, an empty last entry, as in "/usr/bin:", is still visited. An empty entry in PATH
  // means the current folder, hence ".".
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/gnuplot").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string gnuplotMissing() {
  return "plots need gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)";
}

// w.a and w.b must be at least as long as w.c, which sets the number of rows, and w.rate must not
// be 0. Null comes with a message in *error; *notice is set only when characters were replaced.
std::unique_ptr<DrawnPlot> drawPlot(const std::string& png, const PlotWindow& w,
                                    std::string* notice, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "semhost-plot-XXXXXX").string();
  if (ec) pattern = "/tmp/semhost-plot-XXXXXX";
  // mkdtemp() writes the folder's real name over the X's, so it needs a writable, zero-terminated
  // buffer.
  std::vector<char> dirName(pattern.begin(), pattern.end());
  dirName.push_back('\0');
  if (mkdtemp(dirName.data()) == nullptr) {
    *error = "cannot make a folder for gnuplot (" + std::string(std::strerror(errno)) + ")";
    return nullptr;
  }
  const fs::path dir = dirName.data();
  // Removes the folder on each return from here on, failed or not. The picture must therefore be
  // copied out before the function ends.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};

  const Range ab = finiteRange({&w.a, &w.b});
  const Range c = finiteRange({&w.c});
  // Non-finite samples of C: NaN and -inf along the bottom edge, +inf along
  // the top, each with its own point type and a count in the key.
  const double low = c.lo + (c.hi - c.lo) * 0.03;
  // On a range of [-1.2, 1.2] the marks lie at -1.128 and 1.128, just inside the frame.
  const double high = c.hi - (c.hi - c.lo) * 0.03;
  int64_t finite = 0, nan = 0, posInf = 0, negInf = 0;
  {
    // Columns: time in ms, A, B, C, then the marks for NaN, +inf and -inf; the plot commands refer
    // to them by number. The enclosing block closes the file, which flushes it before gnuplot
    // starts.
    std::ofstream data(dir / "data.txt");
    const std::string none = "NaN";
    for (size_t i = 0; i < w.c.size(); ++i) {
      const float v = w.c[i];
      const bool isNan = std::isnan(v), isPos = std::isinf(v) && v > 0, isNeg = std::isinf(v) && v < 0;
      finite += std::isfinite(v);
      nan += isNan;
      posInf += isPos;
      negInf += isNeg;
      const double ms = static_cast<double>(i) * 1000.0 / w.rate;
      data << number(ms) << ' ' << sample(w.a[i]) << ' ' << sample(w.b[i]) << ' ' << sample(v) << ' '
           << (isNan ? number(low) : none) << ' ' << (isPos ? number(high) : none) << ' '
           << (isNeg ? number(low) : none) << '\n';
    }
    if (!data) {
      *error = "cannot write the data for gnuplot";
      return nullptr;
    }
  }
  // Milliseconds from the window's start, which the axis label gives: labels
  // stay short however late the window lies.
  const double x1 = static_cast<double>(w.c.size()) * 1000.0 / w.rate;
  const std::string xlabel =
      w.start == 0 ? std::string("ms")
                   : "ms from " + timeText(static_cast<double>(w.start) / w.rate) + " (sample " +
                         std::to_string(w.start) + ")";
  const Fonts fonts = installedFonts();
  int replaced = 0;
  const std::string title = drawable(w.title, fonts, &replaced);
  const std::string inputs = drawable(w.inputs, fonts, &replaced);
  if (replaced > 0)
    *notice = "the plot's title shows " + std::to_string(replaced) + " character" +
              (replaced == 1 ? "" : "s") + " as '?': no installed font has " +
              (replaced == 1 ? "it" : "them");
  const std::string family = familyFor({title, inputs}, fonts);
  std::string cSeries;
  auto add = [&](const std::string& series) { cSeries += (cSeries.empty() ? "" : ", ") + series; };
  if (finite > 0) add("'data.txt' using 1:4 with linespoints pt 7 ps 0.3 title 'C'");
  if (nan > 0) add("'' using 1:5 with points pt 2 ps 0.8 lc rgb 'red' title 'NaN (" + std::to_string(nan) + ")'");
  if (posInf > 0) add("'' using 1:6 with points pt 9 ps 0.8 lc rgb 'dark-orange' title '+inf (" + std::to_string(posInf) + ")'");
  if (negInf > 0) add("'' using 1:7 with points pt 11 ps 0.8 lc rgb 'dark-violet' title '-inf (" + std::to_string(negInf) + ")'");
  // In a plot command '' repeats the file named before it. If C has no finite sample, the first
  // series has none before it, so its '' gives way to the real name. One sample in the window is
  // enough to make one of the four counts positive and the list non-empty.
  if (cSeries.rfind("''", 0) == 0) cSeries = "'data.txt'" + cSeries.substr(2);
  // File names are relative because gnuplot runs inside the folder. noenhanced keeps characters
  // such as _ and ^ in titles literal. With no finite sample, C's axis is the fallback [-1, 1], so
  // its tics are hidden.
  const std::string script =
      "set terminal pngcairo noenhanced size 1000,640" +
      (family.empty() ? std::string() : " font " + quoted(family)) + "\n"
      "set output 'plot.png'\n"
      "set multiplot layout 2,1 title " + quoted(title) + "\n"
      "set xlabel " + quoted(xlabel) + "\nset grid\n"
      "set xrange [0:" + number(x1) + "]\n"
      "set yrange [" + number(ab.lo) + ":" + number(ab.hi) + "]\n"
      "set title " + quoted(inputs) + "\n"
      "plot 'data.txt' using 1:2 with lines title 'A', '' using 1:3 with lines title 'B'\n"
      "set yrange [" + number(c.lo) + ":" + number(c.hi) + "]\n" +
      (finite > 0 ? "" : "unset ytics\nset ylabel 'no finite sample'\n") +
      "set title 'C'\n"
      "plot " + cSeries + "\n"
      "unset multiplot\n";
  {
    std::ofstream file(dir / "plot.gp");
    file << script;
    if (!file) {
      *error = "cannot write the script for gnuplot";
      return nullptr;
    }
  }
  const std::string log = (dir / "gnuplot.log").string();
  const pid_t child = fork();
  if (child < 0) {
    *error = "cannot start gnuplot (" + std::string(std::strerror(errno)) + ")";
    return nullptr;
  }
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The log is opened before chdir(), so a relative temporary path still resolves. Status 126
    // marks a failed setup; 127 below means gnuplot could not be run and gives the message that it
    // is missing.
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execlp("gnuplot", "gnuplot", "plot.gp", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      *error = gnuplotMissing();
      return nullptr;
    }
    std::ifstream messages(log);
    std::string line, last;
    while (std::getline(messages, line))
      if (!line.empty()) last = line;
    *error = "gnuplot failed" + (last.empty() ? std::string() : ": " + last);
    return nullptr;
  }
  // The picture is copied into a new file beside its name (the private
  // folder may be on another file system), which takes the name at commit.
  std::ifstream picture(dir / "plot.png", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(picture)), std::istreambuf_iterator<char>());
  // The iterators read the stream's buffer directly and set no end-of-file flag on the stream, so
  // !picture still means that the file did not open.
  if (!picture || bytes.empty()) {
    *error = "gnuplot left no picture";
    return nullptr;
  }
  // A failure here drops the new file unfinished and leaves an older picture under that name as it
  // was.
  auto file = PendingFile::create(png, error);
  if (!file || !file->write(bytes.data(), bytes.size(), error)) return nullptr;
  return std::make_unique<PendingPlot>(std::move(file));
}

#endif

}  // namespace semhost
