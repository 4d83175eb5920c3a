#include "visible.h"

#ifdef _WIN32
#include <windows.h>

#include "text_win32.h"
#endif

namespace junkmill {
namespace {

// The length of the valid UTF-8 sequence that starts at text, or 0 when
// there is none there. Valid as Unicode defines it: the shortest form, no
// surrogate (U+D800 to U+DFFF) and nothing past U+10FFFF. ASCII is left to
// the caller.
int utf8_length(const unsigned char* text) {
  const unsigned char lead = text[0];
  unsigned char low = 0x80;  // the second byte's range
  unsigned char high = 0xBF;
  int length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // else overlong
    if (lead == 0xED) high = 0x9F;  // else a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // else overlong
    if (lead == 0xF4) high = 0x8F;  // else past U+10FFFF
  } else {
    return 0;
  }
  if (text[1] < low || text[1] > high) return 0;
  // A NUL ends the check before the bytes after it are read.
  for (int i = 2; i < length; ++i) {
    if (text[i] < 0x80 || text[i] > 0xBF) return 0;
  }
  return length;
}

// The code point of a valid sequence of length bytes.
unsigned code_point(const unsigned char* text, int length) {
  unsigned code = text[0] & (0x7FU >> length);
  for (int i = 1; i < length; ++i) code = code << 6 | (text[i] & 0x3FU);
  return code;
}

// The controls that reorder text on a terminal that applies the
// bidirectional algorithm, so that a name could show as another.
bool is_bidi_control(unsigned code) {
  return code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

// As <U+202E>: four bytes for each of a UTF-8 character's, or on Windows
// eight for a character of one byte in the ANSI code page.
void append_code_point(Line& line, unsigned code) {
  static constexpr char hex[] = "0123456789ABCDEF";
  line.add("<U+");
  for (int shift = 12; shift >= 0; shift -= 4)
    line.add(hex[code >> shift & 0xF]);
  line.add('>');
}

// The kinds of character that are shown otherwise than as they are.
enum class Kind {
  c0_control,    // U+0000 to U+001F, shown as ^@ to ^_ (^[ for ESC)
  del,           // U+007F, shown as ^?
  c1_control,    // U+0080 to U+009F, shown as M-^@ to M-^_
  bidi_control,  // shown as its code point
  other,         // shown as it is
};

Kind kind_of(unsigned code) {
  if (code < 0x20) return Kind::c0_control;
  if (code == 0x7F) return Kind::del;
  if (code >= 0x80 && code <= 0x9F) return Kind::c1_control;
  if (is_bidi_control(code)) return Kind::bidi_control;
  return Kind::other;
}

// Adds the character code, whose bytes in the name are the length bytes at
// bytes, in its visible form.
void append_character(Line& line, unsigned code, const unsigned char* bytes,
                      int length) {
  switch (kind_of(code)) {
    case Kind::c0_control:
    case Kind::del:
      line.add('^').add(static_cast<char>(code ^ 0x40));
      return;
    case Kind::c1_control:
      line.add("M-^").add(static_cast<char>((code - 0x80) ^ 0x40));
      return;
    case Kind::bidi_control:
      append_code_point(line, code);
      return;
    case Kind::other:
      for (int i = 0; i < length; ++i) line.add(static_cast<char>(bytes[i]));
      return;
  }
}

#ifdef _WIN32
// A name that is not valid UTF-8 is read in the ANSI code page, both by
// the system and by the console that shows it. So its characters are
// judged there: in code page 1252 the byte 0x80 is the euro sign, and 0x81,
// which it leaves undefined, is the control U+0081.
void append_ansi_visible(Line& line, const unsigned char* at) {
  while (*at != '\0') {
    const int length =
        IsDBCSLeadByteEx(CP_ACP, *at) != 0 && at[1] != '\0' ? 2 : 1;
    wchar_t unit = 0;
    const unsigned code =
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(at),
                            length, &unit, 1) == 1
            ? unit
            : *at;
    append_character(line, code, at, length);
    at += length;
  }
}
#endif

}  // namespace

void append_visible(Line& line, const char* text) {
#ifdef _WIN32
  if (code_page_of(text) != CP_UTF8) {
    append_ansi_visible(line, reinterpret_cast<const unsigned char*>(text));
    return;
  }
#endif
  for (const auto* at = reinterpret_cast<const unsigned char*>(text);
       *at != '\0';) {
    // A byte that begins no valid character stands for itself, as it does
    // to a terminal that obeys 8-bit controls.
    const int length = utf8_length(at);
    const int taken = length > 0 ? length : 1;
    append_character(line, length > 0 ? code_point(at, length) : *at, at,
                     taken);
    at += taken;
  }
}

}  // namespace junkmill
