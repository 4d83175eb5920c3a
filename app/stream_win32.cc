// Windows: the program sees UTF-8, and a console is read and written in
// UTF-16 (ReadConsoleW, WriteConsoleW), since the console's code page cannot
// hold every name. Other streams are read by piped_input_win32.cc and
// written through the C library. Windows has no non-blocking standard
// streams, so nothing waits here.
#include <windows.h>

#include <cerrno>
#include <iterator>

#include "interrupt_win32.h"
#include "piped_input_win32.h"
#include "stream.h"
#include "stream_win32_seam.h"
#include "text_win32.h"

namespace junkmill {
namespace {

// Ctrl+Z, with which a line typed at a console ends the input, as Ctrl-D
// does at a terminal.
constexpr wchar_t end_of_input = 0x1A;

}  // namespace

int ConsoleInput::next(HANDLE console, int& error) {
  while (at_ == count_) {
    if (ended_) return EOF;
    if (!refill(console)) {
      error = EIO;
      return EOF;
    }
  }
  return static_cast<unsigned char>(bytes_[at_++]);
}

bool ConsoleInput::refill(HANDLE console) {
  // A pair's first half waits for the second, which the next read brings.
  DWORD got = held_ != 0 ? 1 : 0;
  units_[0] = held_;
  held_ = 0;
  DWORD read = 0;
  if (!calls_.read(console, units_ + got, capacity - got, read)) return false;
  // A line read at a console always holds its line end, or the Ctrl+Z
  // that ends the input. Only Ctrl+C ends a read with nothing.
  if (read == 0) end_as_interrupted();
  got += read;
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
  count_ = got == 0
               ? 0
               : WideCharToMultiByte(CP_UTF8, 0, units_, static_cast<int>(got),
                                     bytes_, sizeof bytes_, nullptr, nullptr);
  at_ = 0;
  return true;
}

bool ConsoleCalls::read(HANDLE console, wchar_t* units, DWORD capacity,
                        DWORD& got) {
  return ReadConsoleW(console, units, capacity, &got, nullptr) != 0;
}

bool ConsoleCalls::write(HANDLE console, const wchar_t* units, DWORD count,
                         DWORD& written) {
  return WriteConsoleW(console, units, count, &written, nullptr) != 0;
}

namespace {

ConsoleCalls system_console;
ConsoleInput console_input(system_console);
PipedInput piped_input;

}  // namespace

// The text is read as UTF-8 when it is valid UTF-8, else in the ANSI code
// page, as the name it shows was given to the system.
bool write_console(HANDLE console, const char* text, std::size_t length,
                   ConsoleCalls& calls) {
  static wchar_t units[4096];
  const UINT page = code_page_of(text, length);
  const bool utf8 = page == CP_UTF8;
  while (length > 0) {
    std::size_t piece = length < std::size(units) ? length : std::size(units);
    // A piece ends between two characters.
    while (utf8 && piece < length && (text[piece] & 0xC0) == 0x80) --piece;
    const int count =
        MultiByteToWideChar(page, 0, text, static_cast<int>(piece), units,
                            static_cast<int>(std::size(units)));
    DWORD written = 0;
    for (int at = 0; at < count; at += static_cast<int>(written)) {
      if (!calls.write(console, units + at, static_cast<DWORD>(count - at),
                       written) ||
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

int read_byte(std::FILE* stream, int& error) {
  static std::FILE* checked = nullptr;
  static bool console = false;
  if (stream != checked) {
    checked = stream;
    console = is_console(handle_of(stream));
    if (!console) piped_input.start(stream);
  }
  if (console) return console_input.next(handle_of(stream), error);
  return piped_input.next(stream, error);
}

bool write_all(std::FILE* stream, const char* text, std::size_t length) {
  const HANDLE handle = handle_of(stream);
  if (is_console(handle)) {
    return std::fflush(stream) == 0 &&
           write_console(handle, text, length, system_console);
  }
  return std::fwrite(text, 1, length, stream) == length;
}

}  // namespace junkmill
