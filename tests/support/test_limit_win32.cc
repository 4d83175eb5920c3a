// Each test's limit, kept by the test process itself: under wine, ctest's
// own limit is the preset's two minutes for every test, and one killed
// then says nothing of where it was. A test still running past its limit
// is stuck in a loop that nothing inside it can stop, so the process ends
// there, naming the test. The waits are the system's own, which stay
// exact under wine on a busy machine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

class Limit final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    name_ = std::string(test.test_suite_name()) + "." + test.name();
    ended_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watcher_ = CreateThread(nullptr, 0, watch, this, 0, nullptr);
    if (ended_ == nullptr || watcher_ == nullptr) {
      std::fprintf(stderr, "no limit for %s: error %lu\n", name_.c_str(),
                   GetLastError());
      TerminateProcess(GetCurrentProcess(), 1);
    }
  }

  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    SetEvent(ended_);
    WaitForSingleObject(watcher_, INFINITE);
    CloseHandle(watcher_);
    CloseHandle(ended_);
  }

 private:
  static DWORD WINAPI watch(void* argument) {
    const Limit& limit = *static_cast<const Limit*>(argument);
    if (WaitForSingleObject(limit.ended_, JUNKMILL_TEST_LIMIT_S * 1000) ==
        WAIT_TIMEOUT) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s did not end within %d s\n", limit.name_.c_str(),
                   JUNKMILL_TEST_LIMIT_S);
      std::fflush(stderr);
      TerminateProcess(GetCurrentProcess(), 1);
    }
    return 0;
  }

  std::string name_;
  HANDLE ended_ = nullptr;
  HANDLE watcher_ = nullptr;
};

// Before main, so that every test has its limit; gtest owns the listener.
const bool limited = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Limit);
  return true;
}();

}  // namespace
