// Each test's limit, kept by the test process itself: under wine, ctest's
// own limit is the preset's two minutes for every test, and one killed
// then says nothing of where it was. A test still running past its limit
// is stuck in a loop that nothing inside it can stop, so the process ends
// there, naming the test.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace {

class Limit final : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    const std::string name =
        std::string(test.test_suite_name()) + "." + test.name();
    ended_ = false;
    watcher_ = std::thread([this, name] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_for(lock, std::chrono::seconds(JUNKMILL_TEST_LIMIT_S),
                             [this] { return ended_; })) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s did not end within %d s\n", name.c_str(),
                     JUNKMILL_TEST_LIMIT_S);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 1);
      }
    });
  }

  void OnTestEnd(const ::testing::TestInfo& /*test*/) override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_one();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread watcher_;
};

// Before main, so that every test has its limit; gtest owns the listener.
const bool limited = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new Limit);
  return true;
}();

}  // namespace
