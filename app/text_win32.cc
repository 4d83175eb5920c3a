#include "text_win32.h"

#include <io.h>

#include <cstring>

namespace junkmill {
namespace {

bool is_utf8(const char* text, std::size_t length) {
  for (std::size_t at = 0; at < length;) {
    const Character character = next_utf8(text + at, length - at);
    if (character.kind != Character::Kind::valid) return false;
    at += static_cast<std::size_t>(character.length);
  }
  return true;
}

// Whether the code page writes units back as the size bytes they came
// from, with no default character and no best fit standing in for one.
bool gives_back(const wchar_t* units, int count, const char* bytes, int size) {
  char back[8];
  BOOL defaulted = FALSE;
  const int made =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, units, count, back,
                          static_cast<int>(sizeof back), nullptr, &defaulted);
  return made == size && defaulted == FALSE &&
         std::memcmp(back, bytes, static_cast<std::size_t>(size)) == 0;
}

// The ANSI code page's character at text. Its lead bytes begin characters
// of two bytes; a lead byte that ends the text, or whose pair the page
// leaves undefined, is lost by itself, and the byte after it is judged
// anew, so that what follows it is never taken into it.
Character next_in_code_page(const char* text, std::size_t length) {
  const auto lead = static_cast<unsigned char>(text[0]);
  // Every ANSI code page reads ASCII as ASCII.
  if (lead < 0x80) return {Character::Kind::valid, lead, 1};
  const int size = IsDBCSLeadByteEx(CP_ACP, lead) != 0 ? 2 : 1;
  wchar_t units[2] = {};
  if (static_cast<std::size_t>(size) <= length) {
    const int count =
        MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, size, units, 2);
    const bool surrogate = units[0] >= 0xD800 && units[0] <= 0xDFFF;
    if (count == 1 && !surrogate && gives_back(units, count, text, size)) {
      return {Character::Kind::valid, units[0], size};
    }
    if (count == 2 && IS_SURROGATE_PAIR(units[0], units[1]) &&
        gives_back(units, count, text, size)) {
      const unsigned code =
          0x10000U + ((units[0] - 0xD800U) << 10 | (units[1] - 0xDC00U));
      return {Character::Kind::valid, code, size};
    }
  }
  // What Windows reads for the byte when it is not told to refuse it.
  wchar_t stand_in = 0;
  if (MultiByteToWideChar(CP_ACP, 0, text, 1, &stand_in, 1) != 1) {
    stand_in = 0xFFFD;
  }
  return {Character::Kind::lost, stand_in, 1};
}

}  // namespace

HANDLE handle_of(std::FILE* stream) {
  // The C runtime gives a descriptor's handle as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Valid UTF-8 is read as UTF-8, as every name typed at a console is. Other
// piped bytes keep the ANSI code page that the narrow file functions
// always read them in.
Encoding encoding_of(const char* text, std::size_t length) {
  return is_utf8(text, length) ? Encoding::utf8 : Encoding::ansi_code_page;
}

Character next_character(const char* text, std::size_t length,
                         Encoding encoding) {
  if (encoding == Encoding::ansi_code_page) {
    return next_in_code_page(text, length);
  }
  const Character character = next_utf8(text, length);
  // Windows reads U+FFFD for a stray byte of UTF-8.
  if (character.kind == Character::Kind::stray_byte) {
    return {Character::Kind::lost, 0xFFFD, 1};
  }
  return character;
}

int to_utf16(unsigned code, wchar_t* units) {
  if (code < 0x10000) {
    units[0] = static_cast<wchar_t>(code);
    return 1;
  }
  code -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (code >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
  return 2;
}

long name_to_utf16(const char* text, std::size_t length, wchar_t* units,
                   std::size_t room) {
  const Encoding encoding = encoding_of(text, length);
  std::size_t count = 0;
  for (std::size_t at = 0; at < length;) {
    const Character character =
        next_character(text + at, length - at, encoding);
    if (character.kind != Character::Kind::valid) return -1;
    wchar_t pair[2];
    const int taken = to_utf16(character.code, pair);
    for (int i = 0; i < taken; ++i, ++count) {
      if (count < room) units[count] = pair[i];
    }
    at += static_cast<std::size_t>(character.length);
  }
  return static_cast<long>(count);
}

}  // namespace junkmill
