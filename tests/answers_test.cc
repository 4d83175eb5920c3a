#include "answers.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#endif

#include <array>
#include <string>

#include "stream.h"
#include "support/test_support.h"

namespace junkmill {
namespace {

using testing::escaped;
using testing::stream_holding;

// What an Input still gives after an answer.
std::string rest_of(Input& in) {
  std::string left;
  for (int c; (c = in.next()) != EOF;) left += static_cast<char>(c);
  return left;
}

struct NameCase {
  std::string input;
  Answer answer;
  std::string name;  // when given
  std::string left;  // what the input still holds
};

TEST(Answers, TakesTheFirstRunWithoutWhitespace) {
  // The longest name read, as the README gives it.
#ifdef _WIN32
  const std::string longest(777, 'n');
#else
  const std::string longest(4095, 'n');
#endif
  const std::string mark = "\xef\xbb\xbf";
  const NameCase cases[] = {
      {"a.txt\n10\n", Answer::given, "a.txt", "10\n"},
      {"a.txt 12\n", Answer::given, "a.txt", "12\n"},
      {"\n\n \t\v\f\r a.txt\r\n", Answer::given, "a.txt", "\n"},
      {"dir/../x\ty", Answer::given, "dir/../x", "y"},
      {"end-of-input", Answer::given, "end-of-input", ""},
      // Bytes past ASCII are never whitespace, whatever a locale may say.
      {"\xff\x01%s%n\n", Answer::given, "\xff\x01%s%n", ""},
      {"a\xa0x\x85y\xc2\xa0z\n", Answer::given, "a\xa0x\x85y\xc2\xa0z", ""},
      {longest + "\n", Answer::given, longest, ""},
      // A byte-order mark is skipped at the very start of the input only.
      {mark + "bom.txt\n4\n", Answer::given, "bom.txt", "4\n"},
      {mark + "\n bom.txt\n", Answer::given, "bom.txt", ""},
      {"a" + mark + "\n", Answer::given, "a" + mark, ""},
      {" " + mark + "x\n", Answer::given, mark + "x", ""},
      {"\xef\xbbx\n", Answer::given, "\xef\xbbx", ""},
      {"\xefx\n", Answer::given, "\xefx", ""},
      {"\xef", Answer::given, "\xef", ""},
      {mark, Answer::input_ended, "", ""},
      {"", Answer::input_ended, "", ""},
      {" \n\r\n\t", Answer::input_ended, "", ""},
      {std::string("a\0b\n", 4), Answer::name_has_nul, "", "b\n"},
      // A NUL first, where a byte-order mark would begin, or after one.
      {std::string("\0ab\n", 4), Answer::name_has_nul, "", "ab\n"},
      {mark + std::string("\0ab\n", 4), Answer::name_has_nul, "", "ab\n"},
      {std::string("\xef\0ab\n", 5), Answer::name_has_nul, "", "ab\n"},
      {std::string(" \n\0", 3), Answer::name_has_nul, "", ""},
      {longest + "nn\n", Answer::name_too_long, "", "n\n"},
      // At the limit's own byte, the NUL is what is wrong with the name.
      {longest + std::string("\0\n", 2), Answer::name_has_nul, "", "\n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(escaped(c.input.substr(0, 40)));
    auto stream = stream_holding(c.input);
    Input in(stream.get());
    NameBuffer name;
    EXPECT_EQ(read_name(in, name), c.answer);
    if (c.answer == Answer::given) {
      EXPECT_EQ(escaped(name), escaped(c.name));
    }
    EXPECT_EQ(escaped(rest_of(in)), escaped(c.left));
  }
}

struct CountCase {
  const char* input;
  Answer answer;
  int count;  // when given
};

TEST(Answers, FollowsTheCountRule) {
  const CountCase cases[] = {
      {"10\n", Answer::given, 10},
      {"\n\n  \t7", Answer::given, 7},
      {"+5\n", Answer::given, 5},
      {"-5\n", Answer::given, -5},
      {"0\n", Answer::given, 0},
      {"-0\n", Answer::given, 0},
      {"012\n", Answer::given, 12},
      {"12abc\n", Answer::given, 12},
      {"0x10\n", Answer::given, 0},
      {"3.9\n", Answer::given, 3},
      {"12 34\n", Answer::given, 12},
      {"32767\n", Answer::given, 32767},
      {"-32768\n", Answer::given, -32768},
      {"00000000000000000000000032767\n", Answer::given, 32767},
      {"32768\n", Answer::out_of_range, 0},
      {"-32769\n", Answer::out_of_range, 0},
      {"40000\n", Answer::out_of_range, 0},
      {"-40000\n", Answer::out_of_range, 0},
      {"65537\n", Answer::out_of_range, 0},
      {"-327680\n", Answer::out_of_range, 0},
      {"4294967296\n", Answer::out_of_range, 0},
      // 2^64 + 5: a reader that wrapped around would take it for 5.
      {"18446744073709551621\n", Answer::out_of_range, 0},
      {"99999999999999999999999999999999\n", Answer::out_of_range, 0},
      {"abc\n", Answer::not_a_number, 0},
      {"-\n", Answer::not_a_number, 0},
      {"+", Answer::not_a_number, 0},
      {"- 5\n", Answer::not_a_number, 0},
      {"+-5\n", Answer::not_a_number, 0},
      {"--5\n", Answer::not_a_number, 0},
      {"", Answer::input_ended, 0},
      {"\n \r\n", Answer::input_ended, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(escaped(c.input));
    auto stream = stream_holding(c.input);
    Input in(stream.get());
    std::int16_t count = 99;
    EXPECT_EQ(read_count(in, count), c.answer);
    EXPECT_EQ(count, c.answer == Answer::given ? c.count : 99);
  }
}

TEST(Answers, EveryCountFromMinus40000To40000FollowsTheRule) {
  // As the README gives the rule: an optional sign and decimal digits, from
  // -32768 to 32767. Each count is written plainly and, unless negative,
  // with a plus sign, all in one stream read answer after answer.
  std::string text;
  for (int n = -40000; n <= 40000; ++n) {
    text += std::to_string(n) + "\n";
    if (n >= 0) text += "+" + std::to_string(n) + "\n";
  }
  auto stream = stream_holding(text);
  Input in(stream.get());
  const auto said = [](Answer answer, int count) {
    if (answer == Answer::given) return "the count " + std::to_string(count);
    if (answer == Answer::out_of_range) return std::string("out of range");
    return "answer " + std::to_string(static_cast<int>(answer));
  };
  int wrong = 0;
  // The first count read against the rule: its text, what it gave, and
  // what the rule gives.
  std::array<std::string, 3> first_wrong;
  for (int n = -40000; n <= 40000; ++n) {
    const bool in_range = n >= -32768 && n <= 32767;
    const std::string expected =
        said(in_range ? Answer::given : Answer::out_of_range, n);
    for (const char* sign : {"", "+"}) {
      if (*sign == '+' && n < 0) continue;
      std::int16_t count = 99;
      const Answer answer = read_count(in, count);
      const std::string got = said(answer, count);
      if (got == expected && (in_range || count == 99)) continue;
      if (wrong++ == 0) first_wrong = {sign + std::to_string(n), got, expected};
    }
  }
  EXPECT_EQ(wrong, 0) << "counts read against the rule; the first: "
                      << first_wrong[0] << " gave " << first_wrong[1]
                      << ", where the rule gives " << first_wrong[2];
}

#ifdef _WIN32
// Windows' C library reads a stream it opened only for writing as empty,
// but a descriptor it is told is for reading passes the read on to the
// system, which refuses it.
testing::FilePtr write_only_as_input(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const int fd =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  return testing::FilePtr(_fdopen(fd, "rb"));
}
#endif

TEST(Answers, FailedReadsAreNotTheEndOfInput) {
  // A stream open only for writing fails every read.
  testing::TempDir dir;
#ifdef _WIN32
  testing::FilePtr out = write_only_as_input(dir / "w");
  ASSERT_NE(out, nullptr) << "error " << GetLastError();
#else
  testing::FilePtr out(std::fopen((dir / "w").c_str(), "w"));
#endif
  Input in(out.get());
  NameBuffer name;
  std::int16_t count = 0;
  EXPECT_EQ(read_name(in, name), Answer::unreadable)
      << "a failed read was taken for the end of input";
  EXPECT_EQ(read_count(in, count), Answer::unreadable);
  EXPECT_TRUE(in.failed()) << "the failed read was taken for the end";
  EXPECT_FALSE(in.ended());
}

#ifdef __linux__
TEST(Answers, HungUpTerminalIsAFailedRead) {
  // A pseudo-terminal whose other side has closed fails every read with EIO
  // and polls as ready at once: a reader that waited on it would never stop.
  testing::FilePtr terminal(fdopen(posix_openpt(O_RDWR | O_NOCTTY), "r"));
  ASSERT_NE(terminal, nullptr);
  const int master = fileno(terminal.get());
  char path[64];
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  ASSERT_EQ(ptsname_r(master, path, sizeof path), 0);
  ASSERT_EQ(close(open(path, O_RDWR | O_NOCTTY)), 0);
  int error = 0;
  EXPECT_EQ(read_byte(terminal.get(), error), EOF);
  EXPECT_EQ(error, EIO) << std::strerror(error);
}
#endif

}  // namespace
}  // namespace junkmill
