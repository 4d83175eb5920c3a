// Windows' piped answers against reads staged here, since no real pipe
// fails on demand: a read that fails keeps its own reason wherever in a
// UTF-16 character it comes, and only input that ends inside a character
// is an illegal byte sequence.
#include "piped_input_win32.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "support/test_support.h"

namespace junkmill::testing {
namespace {

// The staged bytes, then the end of input, or reads that fail with reason.
class StagedReads : public StreamReads {
 public:
  StagedReads(std::string bytes, int reason)
      : bytes_(std::move(bytes)), reason_(reason) {}

  int read(std::FILE* /*stream*/, int& error) override {
    if (at_ < bytes_.size()) return static_cast<unsigned char>(bytes_[at_++]);
    if (reason_ != 0) error = reason_;
    return EOF;
  }

 private:
  std::string bytes_;
  int reason_;
  std::size_t at_ = 0;
};

struct PipedCase {
  const char* what;
  std::string piped;
  int reason;  // of the read after the piped bytes; 0 for the end of input
  std::string bytes;
  int error;  // set at the end of what is given
};

TEST(PipedInputWin32, AFailedReadKeepsItsReason) {
  // Neither EILSEQ nor the console's EIO. The C library gives it for a
  // handle that cannot be read.
  const int failed = EBADF;
  const std::string little = "\xff\xfe";  // byte-order marks
  const std::string big = "\xfe\xff";
  const std::string grin_utf8 = "\xf0\x9f\x98\x80";  // U+1F600, D83D DE00
  const PipedCase cases[] = {
      {"a read failing right after a pair's first half",
       little + std::string("a\0\x3d\xd8", 4), failed, "a", failed},
      {"a read failing right after a pair's first half, big-endian",
       big + std::string("\0a\xd8\x3d", 4), failed, "a", failed},
      {"a read failing inside a pair's second half",
       little + "\x3d\xd8" + std::string(1, '\0'), failed, "", failed},
      {"a read failing inside a unit", little + "a", failed, "", failed},
      {"a read failing right after the mark", little, failed, "", failed},
      {"a read failing after a whole pair",
       little + std::string("\x3d\xd8\x00\xde", 4), failed, grin_utf8, failed},
      {"a read failing after bytes of no mark", "a.txt\n", failed, "a.txt\n",
       failed},
      {"input ending right after a pair's first half",
       little + std::string("a\0\x3d\xd8", 4), 0, "a", EILSEQ},
      {"input ending inside a unit", little + std::string("a\0b", 3), 0, "a",
       EILSEQ},
      {"a pair's first half before a unit that is no second half",
       little + std::string("\x3d\xd8"
                            "b\0",
                            4),
       0, "", EILSEQ},
      {"input ending after a whole pair",
       little + std::string("\x3d\xd8\x00\xde", 4), 0, grin_utf8, 0},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + escaped(c.piped));
    StagedReads reads(c.piped, c.reason);
    PipedInput input(reads);
    std::string given;
    int error = 0;
    for (int b; given.size() <= c.piped.size() &&
                (b = input.next(nullptr, error)) != EOF;) {
      given += static_cast<char>(b);
    }
    EXPECT_EQ(first_difference(c.bytes, given), "");
    EXPECT_EQ(error, c.error) << "the reason is \"" << std::strerror(error)
                              << "\", not \"" << std::strerror(c.error) << "\"";
  }
}

}  // namespace
}  // namespace junkmill::testing
