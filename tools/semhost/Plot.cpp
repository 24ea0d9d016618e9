/*
 * Draws A and B in one panel above C by writing samples and a script into a fresh temporary folder
 * and running gnuplot there as a child process. drawPlot() works out the ranges, writes both
 * files, waits for the child and moves the finished picture to its name. gnuplotFound() searches
 * PATH separately. On Windows these functions only report that plots are not available.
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
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace semhost {

#if defined(_WIN32)

bool gnuplotFound() { return false; }
std::string gnuplotMissing() { return "plots need gnuplot, which semhost.exe does not call"; }
bool drawPlot(const std::string&, const PlotWindow&, std::string* error) {
  *error = gnuplotMissing();
  return false;
}

#else

namespace {

// Text inside a gnuplot single-quoted string, where the one escape is '' for
// a quote and nothing else is expanded (no backquotes, no macros). Control
// characters would end the line, so they are shown as '?'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char ch : text) {
    // "it's" becomes 'it''s'.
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
Range finiteRange(std::initializer_list<const std::vector<float>*> series) {
  bool any = false;
  double lo = 0.0, hi = 0.0;
  for (const auto* s : series)
    for (float v : *s) {
      // One infinity would stretch the range without bound, so such samples take no part.
      if (!std::isfinite(v)) continue;
      // The first finite value replaces the starting 0; otherwise data from 5 to 6 would get a
      // range that begins at 0.
      lo = any ? std::min(lo, static_cast<double>(v)) : v;
      hi = any ? std::max(hi, static_cast<double>(v)) : v;
      any = true;
    }
  if (!any) return {-1.0, 1.0};
  if (lo == hi) {
    // A flat line still needs a range with some height: a constant 4 gives 2 to 6, and a constant
    // 0 gives -1 to 1.
    const double pad = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.5;
    return {lo - pad, hi + pad};
  }
  // A tenth of the span on each side: 0 to 10 becomes -1 to 11.
  const double pad = (hi - lo) * 0.1;
  return {lo - pad, hi + pad};
}

std::string number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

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
  // The test is <= so that an empty last entry is seen: in "/bin:" start reaches 5, the length,
  // for one more turn.
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty PATH entry means the current folder.
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    if (access((dir + "/gnuplot").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string gnuplotMissing() {
  return "plots need gnuplot, which is not on PATH (Debian: apt-get install gnuplot-nox)";
}

bool drawPlot(const std::string& png, const PlotWindow& w, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "semhost-plot-XXXXXX").string();
  if (ec) pattern = "/tmp/semhost-plot-XXXXXX";
  // mkdtemp fills in the X's in place and makes a folder that only this user can enter.
  std::vector<char> dirName(pattern.begin(), pattern.end());
  dirName.push_back('\0');
  if (mkdtemp(dirName.data()) == nullptr) {
    *error = "cannot make a folder for gnuplot (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  const fs::path dir = dirName.data();
  // Removes the folder and all in it on each return below, early or late.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};

  // A and B share a panel and so a range; C has its own, so large inputs do not flatten it.
  const Range ab = finiteRange({&w.a, &w.b});
  const Range c = finiteRange({&w.c});
  // Non-finite samples of C: NaN and -inf along the bottom edge, +inf along
  // the top, each with its own point type and a count in the key.
  const double low = c.lo + (c.hi - c.lo) * 0.03;
  // For C from -1 to 1 the range is -1.2 to 1.2, which puts the marks at -1.128 and 1.128, just
  // inside the edges.
  const double high = c.hi - (c.hi - c.lo) * 0.03;
  int64_t finite = 0, nan = 0, posInf = 0, negInf = 0;
  {
    // The enclosing block closes the stream, so the data is on file before gnuplot starts.
    std::ofstream data(dir / "data.txt");
    const std::string none = "NaN";
    // C's length sets the number of rows, so A and B must hold at least as many samples.
    for (size_t i = 0; i < w.c.size(); ++i) {
      const float v = w.c[i];
      const bool isNan = std::isnan(v), isPos = std::isinf(v) && v > 0, isNeg = std::isinf(v) && v < 0;
      finite += std::isfinite(v);
      nan += isNan;
      posInf += isPos;
      negInf += isNeg;
      // Time counts from the start of the whole signal: start 480 at a rate of 48000 puts the
      // first row at 10 ms.
      const double ms = static_cast<double>(w.start + static_cast<int64_t>(i)) * 1000.0 / w.rate;
      // Seven columns: time, A, B, C, then the NaN, +inf and -inf marks. A mark that does not
      // apply is written as NaN, which gnuplot leaves out.
      data << number(ms) << ' ' << sample(w.a[i]) << ' ' << sample(w.b[i]) << ' ' << sample(v) << ' '
           << (isNan ? number(low) : none) << ' ' << (isPos ? number(high) : none) << ' '
           << (isNeg ? number(low) : none) << '\n';
    }
    if (!data) {
      *error = "cannot write the data for gnuplot";
      return false;
    }
  }
  const double x0 = static_cast<double>(w.start) * 1000.0 / w.rate;
  const double x1 = static_cast<double>(w.start + static_cast<int64_t>(w.c.size())) * 1000.0 / w.rate;
  std::string cSeries;
  auto add = [&](const std::string& series) { cSeries += (cSeries.empty() ? "" : ", ") + series; };
  if (finite > 0) add("'data.txt' using 1:4 with linespoints pt 7 ps 0.3 title 'C'");
  if (nan > 0) add("'' using 1:5 with points pt 2 ps 0.8 lc rgb 'red' title 'NaN (" + std::to_string(nan) + ")'");
  if (posInf > 0) add("'' using 1:6 with points pt 9 ps 0.8 lc rgb 'dark-orange' title '+inf (" + std::to_string(posInf) + ")'");
  if (negInf > 0) add("'' using 1:7 with points pt 11 ps 0.8 lc rgb 'dark-violet' title '-inf (" + std::to_string(negInf) + ")'");
  // In gnuplot '' repeats the previous file name. When C has no finite sample a mark series comes
  // first, so the name is put in: "'' using 1:5" becomes "'data.txt' using 1:5".
  if (cSeries.rfind("''", 0) == 0) cSeries = "'data.txt'" + cSeries.substr(2);
  // File names in the script are fixed and relative, as the child changes into the folder first;
  // the caller's png path never has to be quoted for gnuplot.
  const std::string script =
      "set terminal pngcairo noenhanced size 1000,640\n"
      "set output 'plot.png'\n"
      "set multiplot layout 2,1 title " + quoted(w.title) + "\n"
      "set xlabel 'ms'\nset grid\n"
      "set xrange [" + number(x0) + ":" + number(x1) + "]\n"
      "set yrange [" + number(ab.lo) + ":" + number(ab.hi) + "]\n"
      "set title " + quoted(w.inputs) + "\n"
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
      return false;
    }
  }
  const std::string log = (dir / "gnuplot.log").string();
  const pid_t child = fork();
  if (child < 0) {
    *error = "cannot start gnuplot (" + std::string(std::strerror(errno)) + ")";
    return false;
  }
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 marks a failed set-up, kept apart from the 127 below, which the parent reads as gnuplot
    // missing.
    if (in < 0 || out < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    // Output and errors both go to the log, where the parent looks for the reason of a failure.
    dup2(out, 1);
    dup2(out, 2);
    execlp("gnuplot", "gnuplot", "plot.gp", static_cast<char*>(nullptr));
    // Reached only if execlp fails. _exit runs no destructors, so the child does not delete the
    // folder the parent still uses, nor flush the parent's buffered output a second time.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait; it is then simply repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
      *error = gnuplotMissing();
      return false;
    }
    std::ifstream messages(log);
    std::string line, last;
    // Keeps the last line that is not empty, as the one to report.
    while (std::getline(messages, line))
      if (!line.empty()) last = line;
    *error = "gnuplot failed" + (last.empty() ? std::string() : ": " + last);
    return false;
  }
  // The picture moves to its name from here; across file systems it is copied.
  fs::rename(dir / "plot.png", png, ec);
  if (ec) {
    ec.clear();
    // Unlike rename, copy_file refuses an existing target unless told to overwrite it.
    fs::copy_file(dir / "plot.png", png, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      *error = png + ": cannot write the plot (" + ec.message() + ")";
      // Takes away what a failed copy may have left. The message is already built, so ec can be
      // reused.
      fs::remove(png, ec);
      return false;
    }
  }
  return true;
}

#endif

}  // namespace semhost
