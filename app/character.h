// A name's bytes split into characters as the system reads them: on POSIX
// as UTF-8 (character_posix.cc), on Windows as UTF-8 when they are valid
// UTF-8, else in the ANSI code page (text_win32.cc). The visible form, and
// on Windows the name opened and the console's text, all split a name
// here, so that the name shown is the name opened.
#ifndef JUNKMILL_CHARACTER_H
#define JUNKMILL_CHARACTER_H

#include <cstddef>

namespace junkmill {

// How the bytes of a whole name are read, judged once for all of them.
enum class Encoding {
  utf8,
  ansi_code_page,  // Windows: a name that is not valid UTF-8
};

struct Character {
  enum class Kind {
    valid,  // a character, whose code point is code
    // A byte of no valid UTF-8 character. A terminal that obeys 8-bit
    // controls takes it for the code point of its value, which code holds.
    stray_byte,
    // Windows: a byte that begins no character that the system reads, and
    // gives back, unchanged. Written as it is, it could join the byte after
    // it. code is what Windows would read in its place.
    lost,
  };
  Kind kind;
  unsigned code;
  int length;  // the bytes it takes: 1 to 4, and 1 unless it is valid
};

// The valid UTF-8 character that begins the length bytes at text (length
// at least 1), or a stray byte. Valid as Unicode defines it: the shortest
// form, no surrogate (U+D800 to U+DFFF) and nothing past U+10FFFF. No byte
// past length is read.
Character next_utf8(const char* text, std::size_t length);

// How the system reads a name of the length bytes at text.
Encoding encoding_of(const char* text, std::size_t length);

// The character that begins the length bytes at text (length at least 1),
// which are part of a name read with encoding. No byte past length is read.
Character next_character(const char* text, std::size_t length,
                         Encoding encoding);

}  // namespace junkmill

#endif
