// What the two ways of starting the program share: reading what it shows.
#include "process.h"

#include <chrono>

#include "test_support.h"

namespace junkmill::testing {
namespace {

bool ends_with(const std::string& text, const std::string& end) {
  // The size test must come first: with a text shorter than end, the subtraction would wrap round
  // and compare would throw std::out_of_range.
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

using Clock = std::chrono::steady_clock;

// Negative once the deadline has passed. The cast drops fractions, so 0.9 ms left gives 0, which
// both callers take as time up.
int left_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - Clock::now());
  return static_cast<int>(left.count());
}

}  // namespace

::testing::AssertionResult Conversation::shows(const std::string& text,
                                               int limit_ms) {
  const std::string expected = console_text(text);
  const auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  bool open = true;
  while (!ends_with(shown_, expected)) {
    const int left = left_ms(deadline);
    // A false from read_some is acted on only here, after the loop has compared again, so text
    // that came with the closing read still counts.
    if (left <= 0 || !open) {
      return ::testing::AssertionFailure()
             << "expected the program to show \"" << escaped(expected) << "\" "
             << (open ? "within " + std::to_string(limit_ms) + " ms"
                      : "before its output closed")
             << "; it showed \"" << escaped(shown_) << "\"";
    }
    open = read_some(left);
  }
  return ::testing::AssertionSuccess();
}

// ADD_FAILURE is not fatal, so control returns to the caller with the test marked failed.
void fail_unended_run(const Outcome& outcome) {
  ADD_FAILURE() << "the program did not end within " << run_limit_ms
                << " ms; it showed \"" << escaped(outcome.out)
                << "\" and on standard error \"" << escaped(outcome.err)
                << "\"";
}

std::string Conversation::arriving(int wait_ms) {
  const std::size_t from = shown_.size();
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  // Recomputing left each round keeps many small reads within wait_ms in total; closed output ends
  // the wait early.
  for (int left; (left = left_ms(deadline)) > 0 && read_some(left);) {
  }
  return shown_.substr(from);
}

}  // namespace junkmill::testing
