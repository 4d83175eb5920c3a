/*
 * Finds a C stream's Windows handle, tells consoles apart, and picks UTF-8 or the ANSI code page
 * by a strict trial conversion.
 */
#include "text_win32.h"

#include <io.h>

namespace junkmill {
namespace {

bool is_utf8(const char* text, int length) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length,
                             nullptr, 0) > 0;
}

}  // namespace

HANDLE handle_of(std::FILE* stream) {
  // The C runtime gives a descriptor's handle as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  // The call fails for a file or pipe, which has no console mode.
  return GetConsoleMode(handle, &mode) != 0;
}

UINT code_page_of(const char* text, std::size_t length) {
  return is_utf8(text, static_cast<int>(length)) ? CP_UTF8 : CP_ACP;
}

UINT code_page_of(const char* text) {
  // -1 counts the terminating null too, so an empty text is UTF-8 here, but ANSI when passed above
  // with length 0.
  return is_utf8(text, -1) ? CP_UTF8 : CP_ACP;
}

}  // namespace junkmill
