// The console side of Windows' streams with the console's read and write
// given as parameters, so that tests can stage what no real console does on
// demand: a character's two UTF-16 halves in two reads, a failed read, a
// write that takes only part of the text.
#ifndef JUNKMILL_STREAM_WIN32_SEAM_H
#define JUNKMILL_STREAM_WIN32_SEAM_H

#include <windows.h>

#include <cstddef>

namespace junkmill {

struct ConsoleCalls {
  // As ReadConsoleW and WriteConsoleW, in UTF-16 units.
  bool (*read)(HANDLE console, wchar_t* units, DWORD capacity, DWORD& read);
  bool (*write)(HANDLE console, const wchar_t* units, DWORD count,
                DWORD& written);
};

// The console's characters, as UTF-8 bytes still to be given. Only standard
// input is read, so the program has one.
class ConsoleInput {
 public:
  explicit ConsoleInput(const ConsoleCalls& calls) : calls_(calls) {}
  // The next byte, or EOF: at the end of input, which Ctrl+Z gives, or
  // when a read failed, with error set. A read that gives nothing, as only
  // Ctrl+C makes one, ends the run.
  int next(HANDLE console, int& error);

 private:
  bool refill(HANDLE console);

  static constexpr DWORD capacity = 256;
  const ConsoleCalls& calls_;
  wchar_t units_[capacity] = {};
  char bytes_[3 * capacity] = {};  // no UTF-16 unit takes more than 3 bytes
  int count_ = 0;
  int at_ = 0;
  wchar_t held_ = 0;
  bool ended_ = false;
};

// Writes all of text to the console; false with errno set when a write
// fails.
bool write_console(HANDLE console, const char* text, std::size_t length,
                   const ConsoleCalls& calls);

}  // namespace junkmill

#endif
