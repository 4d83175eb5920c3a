// The console side of Windows' streams. The console's read and write sit
// behind an object that tests replace, so that a test can stage what a real
// console does only now and then: a character's two UTF-16 halves in two
// reads, a failed read, a write that takes only part of the text.
#ifndef JUNKMILL_STREAM_WIN32_SEAM_H
#define JUNKMILL_STREAM_WIN32_SEAM_H

#include <windows.h>

#include <cstddef>

namespace junkmill {

// The console's read and write, in UTF-16 units. This class makes the
// system's calls, ReadConsoleW and WriteConsoleW.
class ConsoleCalls {
 public:
  virtual ~ConsoleCalls() = default;

  virtual bool read(HANDLE console, wchar_t* units, DWORD capacity, DWORD& got);
  virtual bool write(HANDLE console, const wchar_t* units, DWORD count,
                     DWORD& written);
};

// The characters read from a console, handed out as UTF-8 bytes. The
// program reads the console only as its standard input, so one of these
// serves the whole run.
class ConsoleInput {
 public:
  explicit ConsoleInput(ConsoleCalls& calls) : calls_(calls) {}
  // The next byte, or EOF: at the end of input, which Ctrl+Z gives, or
  // when a read failed, with error set. A read that returns no characters
  // ends the run as Ctrl+C does, since only Ctrl+C cuts a read short so.
  int next(HANDLE console, int& error);

 private:
  bool refill(HANDLE console);

  static constexpr DWORD capacity = 256;
  ConsoleCalls& calls_;
  wchar_t units_[capacity] = {};
  char bytes_[3 * capacity] = {};  // no UTF-16 unit takes more than 3 bytes
  int count_ = 0;
  int at_ = 0;
  wchar_t held_ = 0;
  bool ended_ = false;
};

// Writes all of text to the console. False with errno set when a write
// fails.
bool write_console(HANDLE console, const char* text, std::size_t length,
                   ConsoleCalls& calls);

}  // namespace junkmill

#endif
