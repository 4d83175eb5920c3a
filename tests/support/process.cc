// What the two ways of starting the program share: reading what it shows.
#include "process.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace junkmill::testing {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

using Clock = std::chrono::steady_clock;

// Cut towards zero, so 0.6 ms left gives 0, and negative once the deadline has passed. Callers go
// on only above 0, since poll takes a negative wait as endless.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(left.count());
}

// The test one of whose waits has run out, if any.
const ::testing::TestInfo* ran_out_in = nullptr;

const ::testing::TestInfo* current_test() {
  return ::testing::UnitTest::GetInstance()->current_test_info();
}

void note_ran_out() { ran_out_in = current_test(); }

std::string within(int limit_ms) {
  return "within " + std::to_string(limit_ms) + " ms" +
         (limit_ms > 0 ? "" : " (an earlier wait of this test ran out)");
}

}  // namespace

int allowed_ms(int limit_ms) {
  // Outside a test current_test is null, as ran_out_in is at first, so the null check keeps those
  // two from matching. The next test has another TestInfo and gets its full limits without any
  // reset.
  return ran_out_in != nullptr && ran_out_in == current_test() ? 0 : limit_ms;
}

void fail_unended(int limit_ms, const std::string& showed) {
  ADD_FAILURE() << "the program did not end " << within(limit_ms)
                << "; it showed " << showed;
  note_ran_out();
}

std::string path_in(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

void no_such_stream(const char* who, const char* which) {
  throw std::invalid_argument(std::string(who) + " takes no such " + which +
                              " here");
}

::testing::AssertionResult Conversation::shows(const std::string& text,
                                               int limit_ms) {
  const std::string expected = console_text(text);
  limit_ms = allowed_ms(limit_ms);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool open = true;
  // Checked before any read, so text that has already arrived passes even with a limit of 0.
  // Output that runs on past the text does not match.
  while (!ends_with(shown_, expected)) {
    const int left = left_ms(deadline);
    if (left <= 0 || !open) {
      // Closed output is no timeout, so later waits keep their limits.
      if (open && limit_ms > 0) note_ran_out();
      return ::testing::AssertionFailure()
             << "expected the program to show \"" << escaped(expected) << "\" "
             << (open ? within(limit_ms) : "before its output closed")
             << "; it showed \"" << escaped(shown_) << "\"";
    }
    // True also when nothing came in time; the deadline then ends the loop.
    open = read_some(left);
  }
  return ::testing::AssertionSuccess();
}

std::string Conversation::arriving(int wait_ms) {
  const std::size_t from = shown_.size();
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  // What is read stays in shown_, so a later shows can still match it.
  for (int left; (left = left_ms(deadline)) > 0 && read_some(left);) {
  }
  return shown_.substr(from);
}

}  // namespace junkmill::testing
