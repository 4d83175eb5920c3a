// A copy of the test process that runs one body apart, for tests that stop
// a process or drop to another user without touching the test itself.
#ifndef JUNKMILL_TESTS_CHILD_POSIX_H_
#define JUNKMILL_TESTS_CHILD_POSIX_H_

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "test_support.h"

namespace junkmill::testing {

// A copy of the test process that runs one body apart, to be stopped
// without stopping the test, or as another user. The body's report is ""
// when all went as it should, else what went wrong. A child still running
// at the end is killed.
class Child {
 public:
  explicit Child(const std::function<std::string()>& body) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // The report goes out above the descriptors a body stages.
      const int to = fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
      close(ends[0]);
      close(ends[1]);
      alarm(10);  // a child that hangs ends by itself
      const std::string text = "report:" + body();
      (void)!write(to, text.data(), text.size());
      _exit(0);
    }
    close(ends[1]);
    from_ = ends[0];
    if (pid_ < 0) throw std::runtime_error("cannot fork");
  }
  ~Child() {
    close(from_);
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    (void)waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Waits up to 5 s for the child's state, as /proc gives it ('S' asleep,
  // 'T' stopped, 'Z' ended), to be one of states; the last one seen.
  char await_state(const std::string& states) const {
    const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char state = '?';
    for (;;) {
      const std::string text = contents(stat).value_or("");
      const std::size_t end = text.rfind(") ");
      if (end != std::string::npos && end + 2 < text.size()) {
        state = text[end + 2];
      }
      if (states.find(state) != std::string::npos ||
          std::chrono::steady_clock::now() > deadline) {
        return state;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The body's report once the child has ended, within 3 s, or why there is
  // none. The wait ends well within the 5 s ctest gives the test.
  std::string report() {
    std::string text;
    pollfd from{from_, POLLIN, 0};
    char block[256];
    for (ssize_t n = 1; n > 0;) {
      if (poll(&from, 1, 3000) <= 0) return "the child did not end in 3 s";
      n = read(from_, block, sizeof block);
      if (n > 0) text.append(block, static_cast<std::size_t>(n));
    }
    int status = 0;
    (void)waitpid(pid_, &status, 0);
    pid_ = -1;
    if (text.rfind("report:", 0) != 0) {
      return "the child ended without a report, status " +
             std::to_string(status);
    }
    return text.substr(7);
  }

 private:
  pid_t pid_;
  int from_ = -1;
};
}  // namespace junkmill::testing

#endif  // JUNKMILL_TESTS_CHILD_POSIX_H_
