#include "visible.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "line.h"
#include "support/test_support.h"

namespace junkmill {
namespace {

using testing::escaped;

// The visible form restated from the README, apart from the program's code:
// the code points that show otherwise than as themselves.
enum class Form { caret, c1, code_point };
struct Range {
  unsigned first;
  unsigned last;
  Form form;
};
constexpr Range shown_otherwise[] = {
    {0x0001, 0x001F, Form::caret},       // ^A to ^_
    {0x007F, 0x007F, Form::caret},       // ^?
    {0x0080, 0x009F, Form::c1},          // M-^@ to M-^_
    {0x061C, 0x061C, Form::code_point},  // the Arabic letter mark
    {0x200E, 0x200F, Form::code_point},  // the left-to-right and
                                         // right-to-left marks
    {0x202A, 0x202E, Form::code_point},  // embeddings and overrides
    {0x2066, 0x2069, Form::code_point},  // isolates
};

// A few bytes of text, built without the heap: the whole domains below are
// large enough for that to matter.
struct Bytes {
  char text[32];
  std::size_t size = 0;
  void add(unsigned byte) { text[size++] = static_cast<char>(byte); }
  void add(const char* more) {
    while (*more != '\0') text[size++] = *more++;
  }
  std::string str() const { return std::string(text, size); }
};

// Whether name shows as expected; if not, shown is what it shows.
bool shows_as(Bytes name, const Bytes& expected, std::string& shown) {
  name.text[name.size] = '\0';
  char buffer[8 * sizeof name.text];
  Line line(buffer);
  append_visible(line, name.text);
  if (line.size() == expected.size &&
      std::memcmp(line.data(), expected.text, expected.size) == 0) {
    return true;
  }
  shown.assign(line.data(), line.size());
  return false;
}

void add_utf8(Bytes& bytes, unsigned code) {
  if (code < 0x80) {
    bytes.add(code);
  } else if (code < 0x800) {
    bytes.add(0xC0 | code >> 6);
    bytes.add(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes.add(0xE0 | code >> 12);
    bytes.add(0x80 | (code >> 6 & 0x3F));
    bytes.add(0x80 | (code & 0x3F));
  } else {
    bytes.add(0xF0 | code >> 18);
    bytes.add(0x80 | (code >> 12 & 0x3F));
    bytes.add(0x80 | (code >> 6 & 0x3F));
    bytes.add(0x80 | (code & 0x3F));
  }
}

// Adds how the character code shows.
void add_shown(Bytes& bytes, unsigned code) {
  for (const Range& range : shown_otherwise) {
    if (code < range.first || code > range.last) continue;
    switch (range.form) {
      case Form::caret:
        bytes.add('^');
        bytes.add(code == 0x7F ? '?' : '@' + code);
        return;
      case Form::c1:
        bytes.add("M-^");
        bytes.add('@' + code - 0x80);
        return;
      case Form::code_point: {
        char text[16];
        std::snprintf(text, sizeof text, "<U+%04X>", code);
        bytes.add(text);
        return;
      }
    }
  }
  add_utf8(bytes, code);
}

TEST(Visible, EveryCodePointShowsAsTheTableSays) {
  // Each character inside a name; U+0000 is none, since a NUL ends the name
  // (the name's reader refuses one), and the surrogates are no characters.
  int wrong = 0;
  std::string first_wrong;
  for (unsigned code = 1; code <= 0x10FFFF; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    Bytes name;
    name.add('a');
    add_utf8(name, code);
    name.add('z');
    Bytes expected;
    expected.add('a');
    add_shown(expected, code);
    expected.add('z');
    std::string shown;
    if (shows_as(name, expected, shown) || wrong++ > 0) continue;
    char point[16];
    std::snprintf(point, sizeof point, "U+%04X", code);
    first_wrong = std::string(point) + " shows as \"" + escaped(shown) +
                  "\", not \"" + escaped(expected.str()) + "\"";
  }
  EXPECT_EQ(wrong, 0) << "characters shown otherwise than the table says; "
                         "the first: "
                      << first_wrong;
}

#ifndef _WIN32
// The valid UTF-8 character at the start of text, restated from Unicode's
// definition: the lead byte's high bits give the length, each byte after it
// is 10xxxxxx, and the code point needs that length, is no surrogate and is
// no more than U+10FFFF. Its length, with its code point, or 0 when there is
// none there.
std::size_t valid_at(const unsigned char* text, std::size_t left,
                     unsigned& code) {
  std::size_t length = 0;
  if (text[0] < 0x80) {
    code = text[0];
    return 1;
  }
  if ((text[0] & 0xE0) == 0xC0) {
    length = 2;
    code = text[0] & 0x1FU;
  } else if ((text[0] & 0xF0) == 0xE0) {
    length = 3;
    code = text[0] & 0x0FU;
  } else if ((text[0] & 0xF8) == 0xF0) {
    length = 4;
    code = text[0] & 0x07U;
  } else {
    return 0;
  }
  if (length > left) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (text[i] & 0x3FU);
  }
  constexpr unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF) return 0;
  if (code >= 0xD800 && code <= 0xDFFF) return 0;
  return length;
}

// Adds how text shows, by the README's rule: each valid character as the
// table says, and each byte that is no part of one as itself, but for 0x80
// to 0x9F, which 8-bit terminals obey, as M-^@ to M-^_.
void add_shown(Bytes& bytes, const unsigned char* text, std::size_t size) {
  for (std::size_t at = 0; at < size;) {
    unsigned code = 0;
    const std::size_t length = valid_at(text + at, size - at, code);
    if (length > 0) {
      add_shown(bytes, code);
      at += length;
    } else if (text[at] >= 0x80 && text[at] <= 0x9F) {
      bytes.add("M-^");
      bytes.add('@' + text[at++] - 0x80);
    } else {
      bytes.add(text[at++]);
    }
  }
}

TEST(Visible, EveryPatternOfUpToFourBytesShowsByTheRule) {
  // Every byte as the lead, followed by any other byte, or by up to three
  // bytes from the edges of each class the rule tells apart: controls,
  // ASCII, DEL, the continuation bytes at the ends of the ranges allowed
  // after E0, ED, F0 and F4, lead bytes, and bytes that are never UTF-8.
  constexpr unsigned char edges[] = {0x1F, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                     0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0,
                                     0xED, 0xF0, 0xF4, 0xFF};
  int wrong = 0;
  std::string first_wrong;
  const auto check = [&](const unsigned char* text, std::size_t size) {
    Bytes name;
    Bytes expected;
    name.add('a');
    expected.add('a');
    for (std::size_t i = 0; i < size; ++i) name.add(text[i]);
    add_shown(expected, text, size);
    name.add('z');
    expected.add('z');
    std::string shown;
    if (shows_as(name, expected, shown) || wrong++ > 0) return;
    first_wrong = escaped(name.str()) + " shows as \"" + escaped(shown) +
                  "\", not \"" + escaped(expected.str()) + "\"";
  };
  unsigned char text[4];
  for (unsigned lead = 1; lead <= 0xFF; ++lead) {
    text[0] = static_cast<unsigned char>(lead);
    for (unsigned second = 1; second <= 0xFF; ++second) {
      text[1] = static_cast<unsigned char>(second);
      check(text, 2);
    }
    check(text, 1);
    for (const unsigned char second : edges) {
      text[1] = second;
      for (const unsigned char third : edges) {
        text[2] = third;
        check(text, 3);
        for (const unsigned char fourth : edges) {
          text[3] = fourth;
          check(text, 4);
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "byte patterns shown otherwise than the rule says; "
                         "the first: "
                      << first_wrong;
}
#endif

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
#else
      // Names not valid UTF-8 for one thing alone, so read in code page
      // 1252: overlong forms, a surrogate, codes past U+10FFFF. Only the
      // bytes that 1252 leaves undefined change.
      {"\xc0\x80", "\xc0\x80"},
      {"\xe0\x9f\xbf", "\xe0\x9f\xbf"},
      {"\xf0\x8f\xbf\xbf", "\xf0M-^O\xbf\xbf"},
      {"\xed\xa0\x80", "\xed\xa0\x80"},
      {"\xf4\x90\x80\x80", "\xf4M-^P\x80\x80"},
      {"\xf5\x80\x80\x80", "\xf5\x80\x80\x80"},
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
