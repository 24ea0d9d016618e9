// Test program entry: --plugin-dir=DIR (repeatable) names where the plug-ins
// are, so the same tests run against any build's files, dist/ included.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/Plugins.h"

#if defined(_WIN32)
namespace {

// GoogleTest's printer hands every failure and skip message to
// OutputDebugString as well, which raises an exception for a debugger to
// catch. Under Wine on an emulator that exception kills the process: a
// failing or skipped test would end the run there, unreported. This printer
// forwards every event to GoogleTest's own, but prints those messages itself,
// in the same form, and nothing else.
class ConsoleOnlyPrinter : public testing::TestEventListener {
 public:
  explicit ConsoleOnlyPrinter(testing::TestEventListener* inner) : inner_(inner) {}
  ~ConsoleOnlyPrinter() override { delete inner_; }

  void OnTestPartResult(const testing::TestPartResult& r) override {
    if (r.type() == testing::TestPartResult::kSuccess) return;
    const char* kind = r.type() == testing::TestPartResult::kSkip ? "Skipped" : "Failure";
    if (r.file_name() != nullptr)
      std::printf("%s:%d: %s\n%s\n", r.file_name(), r.line_number(), kind, r.message());
    else
      std::printf("unknown file: %s\n%s\n", kind, r.message());
    std::fflush(stdout);
  }

  void OnTestProgramStart(const testing::UnitTest& u) override { inner_->OnTestProgramStart(u); }
  void OnTestIterationStart(const testing::UnitTest& u, int i) override {
    inner_->OnTestIterationStart(u, i);
  }
  void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override {
    inner_->OnEnvironmentsSetUpStart(u);
  }
  void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override {
    inner_->OnEnvironmentsSetUpEnd(u);
  }
  void OnTestSuiteStart(const testing::TestSuite& s) override { inner_->OnTestSuiteStart(s); }
  void OnTestCaseStart(const testing::TestCase& s) override { inner_->OnTestCaseStart(s); }
  void OnTestStart(const testing::TestInfo& t) override { inner_->OnTestStart(t); }
  void OnTestDisabled(const testing::TestInfo& t) override { inner_->OnTestDisabled(t); }
  void OnTestEnd(const testing::TestInfo& t) override { inner_->OnTestEnd(t); }
  void OnTestSuiteEnd(const testing::TestSuite& s) override { inner_->OnTestSuiteEnd(s); }
  void OnTestCaseEnd(const testing::TestCase& s) override { inner_->OnTestCaseEnd(s); }
  void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override {
    inner_->OnEnvironmentsTearDownStart(u);
  }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override {
    inner_->OnEnvironmentsTearDownEnd(u);
  }
  void OnTestIterationEnd(const testing::UnitTest& u, int i) override {
    inner_->OnTestIterationEnd(u, i);
  }
  void OnTestProgramEnd(const testing::UnitTest& u) override { inner_->OnTestProgramEnd(u); }

 private:
  testing::TestEventListener* inner_;
};

}  // namespace
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const char* prefix = "--plugin-dir=";
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
      testsupport::addPluginDir(argv[i] + std::strlen(prefix));
  }
#if defined(_WIN32)
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  if (testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer()))
    listeners.Append(new ConsoleOnlyPrinter(printer));
#endif
  return RUN_ALL_TESTS();
}
