#include "visible.h"

#include <cstring>

#include "character.h"

namespace junkmill {
namespace {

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

// A byte as `cat -v` shows it: M- for the high bit, then ^ for a control.
void append_byte(Line& line, unsigned char byte) {
  if (byte >= 0x80) line.add("M-");
  const unsigned low = byte & 0x7FU;
  if (low < 0x20 || low == 0x7F) {
    line.add('^').add(static_cast<char>(low ^ 0x40));
  } else {
    line.add(static_cast<char>(low));
  }
}

}  // namespace

void append_visible(Line& line, const char* text) {
  const std::size_t length = std::strlen(text);
  const Encoding encoding = encoding_of(text, length);
  line.set_encoding(encoding);
  for (std::size_t at = 0; at < length;) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text + at);
    const Character character =
        next_character(text + at, length - at, encoding);
    switch (character.kind) {
      case Character::Kind::valid:
      // A stray byte stands for itself, as it does to a terminal that obeys
      // 8-bit controls.
      case Character::Kind::stray_byte:
        append_character(line, character.code, bytes, character.length);
        break;
      case Character::Kind::lost:
        append_byte(line, bytes[0]);
        break;
    }
    at += static_cast<std::size_t>(character.length);
  }
}

}  // namespace junkmill
