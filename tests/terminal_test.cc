// What only a console shows: the program under a pseudo-terminal, with the
// terminal's own echo and line editing, read as the screen would show it.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "test_support.h"

namespace junkmill::testing {
namespace {

using std::chrono::milliseconds;

// Runs the program in a child process on a pseudo-terminal and gathers what it shows in screen_.
// Nothing is read in the background: screen_ grows only while shows, arriving or screen runs, each
// through read_some.
class Terminal {
 public:
  explicit Terminal(const std::string& dir) {
    // The child gets the terminal as its standard input, output and error. The null arguments
    // leave the default settings, under which typed keys are echoed and a line feed is shown as
    // \r\n, as the tests expect.
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) == 0) {
        execl(JUNKMILL_PROGRAM, JUNKMILL_PROGRAM, static_cast<char*>(nullptr));
      }
      // Reached only when chdir or execl fails. _exit ends this copy of the test process without
      // running its exit handlers or flushing its buffered output a second time.
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) wait_for_exit();
    if (master_ >= 0) close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  void type(const std::string& keys) const {
    ASSERT_EQ(write(master_, keys.data(), keys.size()),
              static_cast<ssize_t>(keys.size()));
  }

  // Reads the screen until it ends with text; false if it does not in time.
  bool shows(const std::string& text, milliseconds limit = milliseconds(5000)) {
    // The deadline is fixed once, so output that trickles in cannot stretch the limit. Text
    // already in screen_ counts, but only its end is compared, so output running on past text
    // keeps this waiting.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ends_with(text)) {
      const auto left = std::chrono::duration_cast<milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(left)) return false;
    }
    return true;
  }

  // What arrives within the given time, which is nothing if the program waits.
  std::string arriving(milliseconds wait) {
    // Only what is read from here on is returned. The loop goes on after the first bytes, so that
    // a prompt following the echo is caught too.
    const std::size_t from = screen_.size();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(left)) break;
    }
    return screen_.substr(from);
  }

  int wait_for_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // The destructor tests pid_, so a child already waited for is not waited for again.
    pid_ = -1;
    // A program killed by signal 6 gives 134, so a crash fails a check for 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Everything shown, once the program has exited and its output is drained.
  const std::string& screen() {
    // Ends after a second without output, or at once when the read fails because the program has
    // gone.
    while (read_some(milliseconds(1000))) {
    }
    return screen_;
  }

 private:
  bool ends_with(const std::string& text) const {
    return screen_.size() >= text.size() &&
           screen_.compare(screen_.size() - text.size(), text.size(), text) ==
               0;
  }

  bool read_some(milliseconds wait) {
    pollfd poller{master_, POLLIN, 0};
    if (poll(&poller, 1, static_cast<int>(wait.count())) <= 0) return false;
    char block[4096];
    const ssize_t n = read(master_, block, sizeof block);
    if (n <= 0) return false;  // EIO once the program has gone
    screen_.append(block, static_cast<std::size_t>(n));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

const milliseconds settle(300);

TEST(Terminal, ShowsTheWholeDialogueOnScreen) {
  TempDir dir;
  Terminal term(dir.path());
  ASSERT_TRUE(term.started());
  ASSERT_TRUE(term.shows("\r\n File: ")) << "the prompt waits for no input";
  term.type("a.txt\n");
  ASSERT_TRUE(term.shows(" Size: "));
  term.type("10\n");
  ASSERT_TRUE(term.shows(" Done."));
  EXPECT_EQ(term.wait_for_exit(), 0);
  EXPECT_EQ(term.screen(),
            "\r\n Junkmill v1.0 By: O-BRIX\r\n"
            "\r\n File: a.txt\r\n"
            " Size: 10\r\n"
            "\r\n Creating a.txt with 10 bytes...\r\n"
            " Done.");
  EXPECT_EQ(contents(dir / "a.txt").size(), 10U);
}

TEST(Terminal, BlankLinesAreWaitedThroughWithoutANewPrompt) {
  TempDir dir;
  Terminal term(dir.path());
  ASSERT_TRUE(term.shows(" File: "));
  term.type("\n");
  EXPECT_EQ(term.arriving(settle), "\r\n");  // only the echo
  term.type("  \n");
  EXPECT_EQ(term.arriving(settle), "  \r\n");
  term.type("b.txt\n");
  ASSERT_TRUE(term.shows(" Size: "));
  term.type("\n");
  EXPECT_EQ(term.arriving(settle), "\r\n");
  term.type("3\n");
  ASSERT_TRUE(term.shows(" Done."));
  EXPECT_EQ(term.wait_for_exit(), 0);
  EXPECT_EQ(contents(dir / "b.txt").size(), 3U);
}

TEST(Terminal, NameAndCountOnOneLineGoStraightOn) {
  TempDir dir;
  Terminal term(dir.path());
  ASSERT_TRUE(term.shows(" File: "));
  term.type("a.txt 12\n");
  // The count comes from the rest of the first line, so no Enter is echoed after the size prompt;
  // the \r\n there opens the program's next message.
  EXPECT_TRUE(term.shows(
      "a.txt 12\r\n Size: \r\n Creating a.txt with 12 bytes...\r\n Done."));
  EXPECT_EQ(term.wait_for_exit(), 0);
  EXPECT_EQ(contents(dir / "a.txt").size(), 12U);
}

}  // namespace
}  // namespace junkmill::testing
