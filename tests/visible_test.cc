#include "visible.h"

#include <gtest/gtest.h>

#include <string>

#include "line.h"
#include "test_support.h"

namespace junkmill {
namespace {

using testing::escaped;

TEST(Visible, ControlCharactersShowInCaretNotation) {
  const std::string kept = "caf\xc3\xa9 \xe5\x90\x8d \xc2\xa0 \xa0 \xff \xc2";
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain-name.txt", "plain-name.txt"},
      {"nodir/\x1b[2J\x1b[H\x1b]2;PWNED\x07", "nodir/^[[2J^[[H^[]2;PWNED^G"},
      {"\x01\x1f\x7f", "^A^_^?"},
      {"tab\there\r\n", "tab^Ihere^M^J"},
      // UTF-8 C1 controls: U+0080, U+0085 (next line), U+009B (CSI), U+009F.
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "M-^@M-^EM-^[M-^_"},
  // Other characters, and bytes that only look alike, stay as they are.
#ifndef _WIN32
      {kept, kept},
#else
      // But for the bytes of 名 that code page 1252 leaves undefined.
      {kept, "caf\xc3\xa9 \xe5M-^PM-^M \xc2\xa0 \xa0 \xff \xc2"},
#endif
      {"^[ and M-^?", "^[ and M-^?"},
#ifndef _WIN32
      // A byte 0x80 to 0x9F outside valid UTF-8 is a C1 control to an 8-bit
      // terminal: 0x9B alone begins an escape sequence.
      {"raw\x9b"
       "2J.txt",
       "rawM-^[2J.txt"},
      {"\x80\x85\x9f", "M-^@M-^EM-^_"},
#else
      // Windows reads a name that is not valid UTF-8 in the ANSI code page,
      // 1252 here: 0x80 is the euro sign, 0x9B a quotation mark, and only
      // the bytes it leaves undefined, read as C1 controls, and the C0
      // controls are shown so.
      {"\x80uro.txt \x85\x9b\x9f", "\x80uro.txt \x85\x9b\x9f"},
      {"\x81\x8d\x8f\x90\x9d \xe9\x1b[2J\x7f",
       "M-^AM-^MM-^OM-^PM-^] \xe9^[[2J^?"},
#endif
      // Valid UTF-8 whose bytes include 0x80 to 0x9F stays whole: ..., A with
      // grave, the euro sign, f with hook, an emoji.
      {"\xe2\x80\xa6 \xc3\x80 \xe2\x82\xac \xc6\x92 \xf0\x9f\x98\x80",
       "\xe2\x80\xa6 \xc3\x80 \xe2\x82\xac \xc6\x92 \xf0\x9f\x98\x80"},
#ifndef _WIN32
      // Not valid UTF-8: an overlong form, a surrogate, a code past U+10FFFF,
      // a sequence cut short; only their 0x80 to 0x9F bytes change.
      {"\xc0\x80 \xe0\x80\xaf", "\xc0M-^@ \xe0M-^@\xaf"},
      {"\xed\xa0\x80", "\xed\xa0M-^@"},
      {"\xf4\x90\x80\x80", "\xf4M-^PM-^@M-^@"},
      {"\xe2\x80x \xe2\x80", "\xe2M-^@x \xe2M-^@"},
      {"\xf0\x9f\x98", "\xf0M-^_M-^X"},
#endif
      // The edges of each range: U+07C0, U+0800, U+D7FF, U+FFxx, U+10000,
      // U+10FFFF, U+203F and U+3FC0 are valid; their neighbours outside are
      // not.
      {"\xdf\x80 \xe0\xa0\x80 \xed\x9f\xbf \xef\xbc\x81",
       "\xdf\x80 \xe0\xa0\x80 \xed\x9f\xbf \xef\xbc\x81"},
      {"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
       "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
      {"\xe2\x80\xbf \xe3\xbf\x80", "\xe2\x80\xbf \xe3\xbf\x80"},
#ifndef _WIN32
      {"\xc1\x80 \xe0\x9f\xbf \xf0\x8f\xbf\xbf",
       "\xc1M-^@ \xe0M-^_\xbf \xf0M-^O\xbf\xbf"},
      {"\xf5\x80\x80\x80 \xe2\xc0\x80 \xe2\x80\xc0",
       "\xf5M-^@M-^@M-^@ \xe2\xc0M-^@ \xe2M-^@\xc0"},
#endif
      // The bidirectional controls, which could show the name as another,
      // as their code points; their neighbours stay as they are.
      {"a\xe2\x80\xaetxt.exe", "a<U+202E>txt.exe"},
      {"\xd8\x9c \xe2\x80\x8e \xe2\x80\x8f \xe2\x80\xaa",
       "<U+061C> <U+200E> <U+200F> <U+202A>"},
      {"\xe2\x81\xa6 \xe2\x81\xa9", "<U+2066> <U+2069>"},
      {"\xd8\x9b \xe2\x80\x8d \xe2\x80\x90 \xe2\x80\xa9 \xe2\x80\xaf "
       "\xe2\x81\xa5 \xe2\x81\xaa",
       "\xd8\x9b \xe2\x80\x8d \xe2\x80\x90 \xe2\x80\xa9 \xe2\x80\xaf "
       "\xe2\x81\xa5 \xe2\x81\xaa"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    Line shown(buffer);
    append_visible(shown, c.name.c_str());
    EXPECT_EQ(escaped(std::string(shown.data(), shown.size())),
              escaped(c.shown))
        << escaped(c.name);
  }
}

}  // namespace
}  // namespace junkmill
