// volts_verify: the voltage arithmetic proved by exhaustion. Every 32-bit
// sample word through the input step and every 32-bit formula word through
// each variant's output step, on every compiled path that runs here, with the
// caller in the default mode and in flush-to-zero + denormals-are-zero +
// round-toward-zero; every result bit for bit against the scalar model, and
// the caller's mode checked after every call (verification/sweep/VoltsSweep.h).
//
// One line per path, step and caller mode, then "N passed, N failed".
// Exit codes: 0 all passed, 1 a failure, 2 usage.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "verification/sweep/VoltsSweep.h"

namespace {

using voltssweep::Pass;
using voltssweep::PassTallies;
using voltssweep::Target;
using Clock = std::chrono::steady_clock;

// The limits and defaults stated here repeat those in main and have to change with them.
const char* kHelp =
    "usage: volts_verify [--stride N] [--threads N]\n"
    "Drives every 32-bit word through the voltage arithmetic of every compiled path\n"
    "that runs on this processor (scalar, sse2, avx2), through the routines\n"
    "the modules run: all sample words through the input step (alone, and inside\n"
    "the a -> c routine), all formula words R through the output step of the plain,\n"
    "denormal-stripping and capped variants (Cap +0, -0, +10, -3, +2^-149, the\n"
    "largest finite value, +inf, -inf, a signalling NaN, 0x021FFFFF and\n"
    "0x02200000). Each result is compared bit for bit with the scalar model,\n"
    "with the caller in the default floating-point mode and in\n"
    "ftz+daz+toward-zero; after every call the caller's MXCSR must be back\n"
    "exactly as it was set.\n"
    "Prints one line per path, step and caller mode, then 'N passed, N failed'.\n"
    "On a terminal, progress is shown on stderr.\n"
    "\n"
    "  --stride N    every Nth word, from 0 (default 1: all 2^32)\n"
    "  --threads N   worker threads, 1 to 64 (default: one per core)\n"
    "  --help        this text\n"
    "\n"
    "Exit status: 0 all passed, 1 a failure, 2 usage.\n"
    "Examples, from the top of the source tree:\n"
    "  make verify\n"
    "  build/native/tools/verify/volts_verify --stride 4099 --threads 1\n";

// One line on stderr; exit status 2.
int usage(const std::string& message) {
  std::fprintf(stderr, "volts_verify: %s (see --help)\n", message.c_str());
  return 2;
}

// A whole number in lo..hi, digits only.
bool parseNumber(const char* text, unsigned long long lo, unsigned long long hi,
                 unsigned long long* out) {
  // The first character must be a digit because strtoull itself would accept leading spaces and a
  // sign, and would turn "-1" into a huge value. This also refuses the empty string.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  // strtoull reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise look like a new one.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Rounds to the nearest second and has no hours field: 59.6 gives "1:00", 3725 gives "62:05".
std::string minutes(double seconds) {
  const auto s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

// The work of all passes, shared by the workers: blocks handed out in pass
// order, tallies merged per block.
struct Run {
  // Held by reference: both lists must outlive the Run and its workers.
  const std::vector<Pass>& passes;
  const std::vector<Target>& targets;
  uint32_t stride;
  uint64_t blocksPerPass;
  uint64_t totalBlocks;
  // The next job number, drawn without the lock. It ends above totalBlocks, since each worker
  // draws one number too many before it stops.
  std::atomic<uint64_t> next{0};

  // Guards the contents of tallies, blocksDone and allDone.
  std::mutex lock;
  std::condition_variable passFinished;
  // Each pass has one flat list indexed by step * targets + target: with 3 targets, step 1 and
  // target 2 share slot 5.
  std::vector<PassTallies> tallies;  // per pass
  std::vector<uint64_t> blocksDone;  // per pass
  uint64_t allDone = 0;

  Run(const std::vector<Pass>& p, const std::vector<Target>& t, uint32_t s)
      : passes(p),
        targets(t),
        stride(s),
        blocksPerPass(voltssweep::blockCount(s)),
        totalBlocks(voltssweep::blockCount(s) * p.size()),
        blocksDone(p.size(), 0) {
    // Sizes are fixed here, before a worker starts, and do not change afterwards; work() relies on
    // that when it reads a size without the lock.
    for (const Pass& pass : passes)
      tallies.emplace_back(static_cast<size_t>(pass.steps()) * targets.size());
  }

  // Body of one worker: draws blocks until none are left, sweeps each into a private tally without
  // the lock, then merges it under the lock.
  void work() {
    voltssweep::Sweeper sweeper(targets);
    PassTallies local;
    for (;;) {
      // Relaxed order is enough, as the counter only has to give each number out once; results are
      // passed on through the mutex.
      const uint64_t job = next.fetch_add(1, std::memory_order_relaxed);
      if (job >= totalBlocks) return;
      // With 100 blocks per pass, job 250 is block 50 of pass 2.
      const size_t p = static_cast<size_t>(job / blocksPerPass);
      // Cleared for each block, because the whole tally is added to the shared one afterwards and
      // leftovers would be counted twice.
      local.assign(tallies[p].size(), voltssweep::Tally{});
      sweeper.sweep(passes[p], job % blocksPerPass, stride, local);
      const std::lock_guard<std::mutex> hold(lock);
      for (size_t i = 0; i < local.size(); ++i) tallies[p][i].add(local[i]);
      ++allDone;
      // Exactly one worker sees the count reach the total, so a pass is announced once. Passes can
      // finish out of order; main still prints them in order.
      if (++blocksDone[p] == blocksPerPass) passFinished.notify_one();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  unsigned long long stride = 1;
  unsigned long long threads = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the number of cores is unknown.
  if (threads < 1) threads = 1;
  if (threads > 64) threads = 64;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    const bool isStride = std::strcmp(arg, "--stride") == 0;
    const bool isThreads = std::strcmp(arg, "--threads") == 0;
    if (!isStride && !isThreads) return usage(std::string("unknown argument '") + arg + "'");
    if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
    // Takes the next argument whatever it looks like; parseNumber then refuses something like
    // "--threads" as a value.
    const std::string value = argv[++i];
    // The upper limit is the largest 32-bit value, so the narrowing to strideWord below loses
    // nothing.
    if (isStride && !parseNumber(value.c_str(), 1, 0xFFFFFFFFull, &stride))
      return usage("--stride takes a whole number from 1 to 4294967295, not '" + value + "'");
    if (isThreads && !parseNumber(value.c_str(), 1, 64, &threads))
      return usage("--threads takes a whole number from 1 to 64, not '" + value + "'");
  }

  std::string notKept;
  const std::vector<Target> targets = voltssweep::targetsHere(&notKept);
  const std::vector<Pass>& passes = voltssweep::passes();
  const auto strideWord = static_cast<uint32_t>(stride);
  const bool terminal = isatty(STDERR_FILENO) != 0;

  std::string paths;
  // Targets that differ only in caller mode share a path, which is listed once.
  for (const Target& t : targets)
    if (paths.find(t.path) == std::string::npos)
      paths += (paths.empty() ? "" : ", ") + std::string(t.path);
  std::printf("volts_verify: %llu words per step (stride %llu) on %llu thread%s; paths %s\n",
              static_cast<unsigned long long>(voltssweep::wordCount(strideWord)), stride, threads,
              threads == 1 ? "" : "s", paths.c_str());
  std::fflush(stdout);

  int passed = 0, failed = 0;
  if (!notKept.empty()) {
    std::printf("not checked: caller mode %s (this thread does not keep it)\n", notKept.c_str());
    // A caller mode that could not be tested counts as a failure, so the exit status is 1 even
    // when every sweep passes.
    ++failed;
  }

  Run run(passes, targets, strideWord);
  const Clock::time_point start = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned long long t = 0; t < threads; ++t) workers.emplace_back([&run] { run.work(); });

  size_t printed = 0;
  bool progressShown = false;
  while (printed < passes.size()) {
    std::unique_lock<std::mutex> hold(run.lock);
    // Needs no predicate: after a notification, a timeout or a spurious wakeup the loop below
    // checks the counts itself. The timeout also paces the progress line and bounds the delay when
    // a notification comes before the wait.
    run.passFinished.wait_for(hold, std::chrono::milliseconds(500));
    // The finished passes, in order, with the progress line out of the way.
    while (printed < passes.size() && run.blocksDone[printed] == run.blocksPerPass) {
      // Returns to the start of the line and erases it, so that a report does not land behind
      // leftover progress text.
      if (progressShown) {
        std::fputs("\r\033[K", stderr);
        progressShown = false;
      }
      const Pass& pass = passes[printed];
      for (int step = 0; step < pass.steps(); ++step)
        for (size_t t = 0; t < targets.size(); ++t) {
          // A pass with all blocks merged gets no further writes, so these tallies are final.
          const voltssweep::Tally& tally =
              run.tallies[printed][static_cast<size_t>(step) * targets.size() + t];
          (tally.ok() ? passed : failed) += 1;
          std::printf("%s\n", voltssweep::reportLine(pass, step, targets[t], tally).c_str());
        }
      std::fflush(stdout);
      ++printed;
    }
    // The second test keeps passes[printed] in range once the last pass is printed.
    if (terminal && printed < passes.size()) {
      const double done = static_cast<double>(run.allDone) / static_cast<double>(run.totalBlocks);
      const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      std::string left = "";
      // Assumes the rest goes at the average speed so far: a quarter done after 30 s gives 30 /
      // 0.25 - 30 = 90, shown as "about 1:30 left". The threshold also keeps a count of zero out
      // of the division.
      if (done > 0.005) left = ", about " + minutes(elapsed / done - elapsed) + " left";
      std::fprintf(stderr, "\r\033[Kvolts_verify: %4.1f%%, %s (%zu of %zu), %s elapsed%s",
                   100.0 * done, passes[printed].name, printed + 1, passes.size(),
                   minutes(elapsed).c_str(), left.c_str());
      std::fflush(stderr);
      progressShown = true;
    }
  }
  // All blocks are merged by now, but a worker may still be drawing its last job number. A
  // std::thread destroyed while joinable would terminate the program.
  for (std::thread& w : workers) w.join();
  if (progressShown) std::fputs("\r\033[K", stderr);

  // Measured from just before the workers were created until the last one was joined.
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("time %s\n%d passed, %d failed\n", minutes(elapsed).c_str(), passed, failed);
  return failed == 0 ? 0 : 1;
}
