#include "line.h"

#include <gtest/gtest.h>

#include <string>

namespace junkmill {
namespace {

TEST(Line, TextPastTheRoomIsCutOff) {
  struct {
    char buffer[8];
    char after[4] = "xxx";
  } room;
  Line line(room.buffer);
  line.add("Cannot ").add_number(-32768).add('!');
  EXPECT_EQ(std::string(line.data(), line.size()), "Cannot -");
  EXPECT_STREQ(room.after, "xxx") << "the line wrote past its buffer";
}

}  // namespace
}  // namespace junkmill
