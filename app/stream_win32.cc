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

// Writes count units, as many writes as the console takes to take them.
bool write_units(HANDLE console, const wchar_t* units, std::size_t count,
                 ConsoleCalls& calls) {
  DWORD written = 0;
  for (std::size_t at = 0; at < count; at += written) {
    if (!calls.write(console, units + at, static_cast<DWORD>(count - at),
                     written) ||
        written == 0) {
      errno = EIO;
      return false;
    }
  }
  return true;
}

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

// Each character goes to the console as the UTF-16 of what the system
// reads it as, split as the visible form and the open split a name.
bool write_console(HANDLE console, const char* text, std::size_t length,
                   Encoding encoding, ConsoleCalls& calls) {
  static wchar_t units[4096];
  std::size_t count = 0;
  for (std::size_t at = 0; at < length;) {
    const Character character =
        next_character(text + at, length - at, encoding);
    count += static_cast<std::size_t>(to_utf16(character.code, units + count));
    at += static_cast<std::size_t>(character.length);
    // A piece ends between two characters, with room kept for a pair.
    if (at == length || count + 2 > std::size(units)) {
      if (!write_units(console, units, count, calls)) return false;
      count = 0;
    }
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

bool write_all(std::FILE* stream, const char* text, std::size_t length,
               Encoding encoding) {
  const HANDLE handle = handle_of(stream);
  if (is_console(handle)) {
    return std::fflush(stream) == 0 &&
           write_console(handle, text, length, encoding, system_console);
  }
  return std::fwrite(text, 1, length, stream) == length;
}

}  // namespace junkmill
