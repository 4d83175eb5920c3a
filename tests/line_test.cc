/*
 * Checks Line at its two limits, a buffer too small for the text and the extreme values of a
 * number.
 */
#include "line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace junkmill {
namespace {

TEST(Line, TextPastTheRoomIsCutOff) {
  struct {
    char buffer[8];
    char after[4] = "xxx";
  } room;
  Line line(room.buffer);
  // "Cannot " takes seven of the eight bytes and the minus sign the last, so the digits and '!'
  // are dropped.
  line.add("Cannot ").add_number(-32768).add('!');
  EXPECT_EQ(std::string(line.data(), line.size()), "Cannot -");
  EXPECT_STREQ(room.after, "xxx") << "the line wrote past its buffer";
}

TEST(Line, EveryCountIsWrittenInDecimal) {
  // Every count the size allows, and the ends of int, against printf's form.
  char buffer[16];
  for (long count = -32768; count <= 32767; ++count) {
    Line line(buffer);
    line.add_number(static_cast<int>(count));
    char expected[16];
    (void)std::snprintf(expected, sizeof expected, "%ld", count);
    ASSERT_EQ(std::string(line.data(), line.size()), expected);
  }
  // The lowest int has no positive counterpart, so code that simply negated it before taking
  // digits would overflow.
  for (const int count : {-2147483647 - 1, 2147483647}) {
    Line line(buffer);
    line.add_number(count);
    EXPECT_EQ(std::string(line.data(), line.size()), std::to_string(count));
  }
}

}  // namespace
}  // namespace junkmill
