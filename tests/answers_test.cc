#include "answers.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace junkmill {
namespace {

using testing::stream_holding;

struct NameCase {
  std::string input;
  Answer answer;
  std::string name;  // when given
  std::string left;  // what the stream still holds
};

TEST(ReadName, TakesTheFirstRunWithoutWhitespace) {
  const std::string longest(max_name_length, 'n');
  const NameCase cases[] = {
      {"a.txt\n10\n", Answer::given, "a.txt", "10\n"},
      {"a.txt 12\n", Answer::given, "a.txt", "12\n"},
      {"\n\n \t\v\f\r a.txt\r\n", Answer::given, "a.txt", "\n"},
      {"dir/../x\ty", Answer::given, "dir/../x", "y"},
      {"end-of-input", Answer::given, "end-of-input", ""},
      {"\xff\x01%s%n\n", Answer::given, "\xff\x01%s%n", ""},
      {longest + "\n", Answer::given, longest, ""},
      {"", Answer::input_ended, "", ""},
      {" \n\r\n\t", Answer::input_ended, "", ""},
      {std::string("a\0b\n", 4), Answer::name_has_nul, "", "b\n"},
      {longest + "nn\n", Answer::name_too_long, "", "n\n"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 40));
    auto in = stream_holding(c.input);
    char name[max_name_length + 1];
    EXPECT_EQ(read_name(in.get(), name), c.answer);
    if (c.answer == Answer::given) {
      EXPECT_EQ(name, c.name);
    }
    std::string left;
    for (int ch; (ch = std::getc(in.get())) != EOF;) left += char(ch);
    EXPECT_EQ(left, c.left);
  }
}

struct CountCase {
  const char* input;
  Answer answer;
  int count;  // when given
};

TEST(ReadCount, FollowsTheCountRule) {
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
      {"4294967296\n", Answer::out_of_range, 0},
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
    SCOPED_TRACE(c.input);
    auto in = stream_holding(c.input);
    std::int16_t count = 99;
    EXPECT_EQ(read_count(in.get(), count), c.answer);
    EXPECT_EQ(count, c.answer == Answer::given ? c.count : 99);
  }
}

TEST(ReadAnswers, FailedReadsAreNotTheEndOfInput) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows' C library reads a write-only stream as empty";
#endif
  // A stream open only for writing fails every read.
  testing::TempDir dir;
  testing::FilePtr out(std::fopen((dir / "w").c_str(), "w"));
  char name[max_name_length + 1];
  std::int16_t count = 0;
  EXPECT_EQ(read_name(out.get(), name), Answer::unreadable);
  EXPECT_EQ(read_count(out.get(), count), Answer::unreadable);
}

}  // namespace
}  // namespace junkmill
