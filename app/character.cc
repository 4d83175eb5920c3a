#include "character.h"

namespace junkmill {

Character next_utf8(const char* text, std::size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = bytes[0];
  const Character stray{Character::Kind::stray_byte, lead, 1};
  if (lead < 0x80) return {Character::Kind::valid, lead, 1};
  unsigned char low = 0x80;  // the second byte's range
  unsigned char high = 0xBF;
  std::size_t size = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    if (lead == 0xE0) low = 0xA0;   // else overlong
    if (lead == 0xED) high = 0x9F;  // else a surrogate
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    if (lead == 0xF0) low = 0x90;   // else overlong
    if (lead == 0xF4) high = 0x8F;  // else past U+10FFFF
  } else {
    return stray;
  }
  if (length < 2 || bytes[1] < low || bytes[1] > high) return stray;
  unsigned code = lead & (0x7FU >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if (i == length || bytes[i] < 0x80 || bytes[i] > 0xBF) return stray;
    code = code << 6 | (bytes[i] & 0x3FU);
  }
  return {Character::Kind::valid, code, static_cast<int>(size)};
}

}  // namespace junkmill
