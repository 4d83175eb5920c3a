// Windows: at a console, text goes both ways as UTF-16 (ReadConsoleW,
// WriteConsoleW), since the console's code page cannot hold every name; the
// program itself sees UTF-8. Other streams are read and written through the
// C library as they are, and those are never non-blocking, so there is
// nothing to wait for here.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <iterator>

#include "stream.h"

namespace junkmill {
namespace {

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// Ctrl+Z, with which a line typed at a console ends the input, as Ctrl-D
// does at a terminal.
constexpr wchar_t end_of_input = 0x1A;

// The console's characters, as UTF-8 bytes still to be given. Only standard
// input is read, so one state serves.
class ConsoleInput {
 public:
  int next(HANDLE console, int& error) {
    while (at_ == count_) {
      if (ended_) return EOF;
      if (!refill(console)) {
        error = EIO;
        return EOF;
      }
    }
    return static_cast<unsigned char>(bytes_[at_++]);
  }

 private:
  bool refill(HANDLE console) {
    // A pair's first half waits for the second, which the next read brings.
    DWORD got = held_ != 0 ? 1 : 0;
    units_[0] = held_;
    held_ = 0;
    DWORD read = 0;
    if (ReadConsoleW(console, units_ + got, capacity - got, &read, nullptr) ==
        0) {
      return false;
    }
    got += read;
    if (read == 0) ended_ = true;
    for (DWORD i = 0; i < got; ++i) {
      if (units_[i] == end_of_input) {
        // What came before it on the line still counts, and the Enter that
        // sent it has moved the cursor to a line of its own.
        units_[i++] = L'\n';
        got = i;
        ended_ = true;
      }
    }
    if (!ended_ && got > 0 && IS_HIGH_SURROGATE(units_[got - 1])) {
      held_ = units_[--got];
    }
    count_ = got == 0 ? 0
                      : WideCharToMultiByte(CP_UTF8, 0, units_,
                                            static_cast<int>(got), bytes_,
                                            sizeof bytes_, nullptr, nullptr);
    at_ = 0;
    return true;
  }

  static constexpr DWORD capacity = 256;
  wchar_t units_[capacity] = {};
  char bytes_[3 * capacity] = {};  // no UTF-16 unit takes more than 3 bytes
  int count_ = 0;
  int at_ = 0;
  wchar_t held_ = 0;
  bool ended_ = false;
};

ConsoleInput console_input;

// The text's characters, in UTF-8 when it is valid UTF-8, else in the ANSI
// code page, as the name they show was given to the system.
bool write_console(HANDLE console, const char* text, std::size_t length) {
  static wchar_t units[4096];
  const bool utf8 =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text,
                          static_cast<int>(length), nullptr, 0) > 0;
  const UINT page = utf8 ? CP_UTF8 : CP_ACP;
  while (length > 0) {
    std::size_t piece = length < std::size(units) ? length : std::size(units);
    // A piece ends between two characters.
    while (utf8 && piece < length && (text[piece] & 0xC0) == 0x80) --piece;
    const int count =
        MultiByteToWideChar(page, 0, text, static_cast<int>(piece), units,
                            static_cast<int>(std::size(units)));
    DWORD written = 0;
    for (int at = 0; at < count; at += static_cast<int>(written)) {
      if (WriteConsoleW(console, units + at, static_cast<DWORD>(count - at),
                        &written, nullptr) == 0 ||
          written == 0) {
        errno = EIO;
        return false;
      }
    }
    text += piece;
    length -= piece;
  }
  return true;
}

}  // namespace

int read_byte(std::FILE* stream, int& error) {
  static std::FILE* checked = nullptr;
  static bool console = false;
  if (stream != checked) {
    checked = stream;
    console = is_console(handle_of(stream));
  }
  if (console) return console_input.next(handle_of(stream), error);
  const int c = std::getc(stream);
  if (c == EOF && std::ferror(stream)) error = errno;
  return c;
}

bool write_all(std::FILE* stream, const char* text, std::size_t length) {
  const HANDLE handle = handle_of(stream);
  if (is_console(handle)) {
    return std::fflush(stream) == 0 && write_console(handle, text, length);
  }
  return std::fwrite(text, 1, length, stream) == length;
}

}  // namespace junkmill
