// POSIX: a name is bytes, which the terminal that shows it reads as UTF-8.
#include "character.h"

namespace junkmill {

Encoding encoding_of(const char* /*text*/, std::size_t /*length*/) {
  return Encoding::utf8;
}

Character next_character(const char* text, std::size_t length,
                         Encoding /*encoding*/) {
  return next_utf8(text, length);
}

}  // namespace junkmill
