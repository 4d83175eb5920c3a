// Windows: at a console, text goes both ways as UTF-16 (ReadConsoleW,
// WriteConsoleW), since the console's code page cannot hold every name; the
// program itself sees UTF-8. Other streams are read and written through the
// C library, in binary, and those are never non-blocking, so there is
// nothing to wait for here.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <iterator>

#include "interrupt_win32.h"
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
  // that ends the input: only Ctrl+C ends a read with nothing.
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

namespace {

const ConsoleCalls system_console{
    [](HANDLE console, wchar_t* units, DWORD capacity, DWORD& read) {
      return ReadConsoleW(console, units, capacity, &read, nullptr) != 0;
    },
    [](HANDLE console, const wchar_t* units, DWORD count, DWORD& written) {
      return WriteConsoleW(console, units, count, &written, nullptr) != 0;
    }};

ConsoleInput console_input(system_console);

// Piped or redirected answers. They are read in binary, where the C
// library's text mode would end them at a byte 0x1A; a carriage return is
// whitespace to the readers all the same. Answers that begin with a UTF-16
// byte-order mark, as Windows PowerShell 5.1 saves text, are read as UTF-16
// and given as UTF-8; others as the bytes they are.
class PipedInput {
 public:
  void start(std::FILE* stream) {
    (void)_setmode(_fileno(stream), _O_BINARY);
    *this = PipedInput();
  }

  int next(std::FILE* stream, int& error) {
    if (at_ == count_ && !refill(stream, error)) return EOF;
    return static_cast<unsigned char>(bytes_[at_++]);
  }

 private:
  enum class Order { unknown, bytes, little_endian, big_endian };

  static int read(std::FILE* stream, int& error) {
    const int c = std::getc(stream);
    if (c == EOF && std::ferror(stream)) error = errno;
    return c;
  }

  // The first bytes, which are the mark or the start of the answers.
  void find_order(std::FILE* stream, int& error) {
    order_ = Order::bytes;
    const int first = read(stream, error);
    if (first == EOF) return;
    give(static_cast<char>(first));
    if (first != 0xFF && first != 0xFE) return;
    const int second = read(stream, error);
    if (second == EOF) return;
    if (second == (first ^ 0x01)) {  // FF FE or FE FF
      order_ = first == 0xFF ? Order::little_endian : Order::big_endian;
      count_ = 0;
    } else {
      give(static_cast<char>(second));
    }
  }

  void give(char byte) { bytes_[count_++] = byte; }

  // The next UTF-16 unit, or -1 at the end of input or a failed read; half
  // a unit at the end is no character.
  int unit(std::FILE* stream, int& error) {
    const int first = read(stream, error);
    if (first == EOF) return -1;
    const int second = read(stream, error);
    if (second == EOF) {
      if (error == 0) error = EILSEQ;
      return -1;
    }
    return order_ == Order::little_endian ? first | second << 8
                                          : first << 8 | second;
  }

  // The next character's UTF-8 bytes; false at the end or on a failure,
  // as a lone half of a surrogate pair is.
  bool refill(std::FILE* stream, int& error) {
    count_ = 0;
    at_ = 0;
    if (order_ == Order::unknown) {
      find_order(stream, error);
      if (count_ > 0) return true;
    }
    if (order_ == Order::bytes) {
      const int c = read(stream, error);
      if (c == EOF) return false;
      give(static_cast<char>(c));
      return true;
    }
    const int first = unit(stream, error);
    if (first < 0) return false;
    wchar_t units[2] = {static_cast<wchar_t>(first)};
    int count = 1;
    if (IS_HIGH_SURROGATE(units[0])) {
      const int second = unit(stream, error);
      if (second >= 0) units[count++] = static_cast<wchar_t>(second);
    }
    // A lone half of a surrogate pair is no character.
    count_ = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units, count,
                                 bytes_, sizeof bytes_, nullptr, nullptr);
    if (count_ > 0) return true;
    count_ = 0;
    if (error == 0) error = EILSEQ;
    return false;
  }

  Order order_ = Order::unknown;
  char bytes_[4] = {};
  int count_ = 0;
  int at_ = 0;
};

PipedInput piped_input;

}  // namespace

// The text's characters, in UTF-8 when it is valid UTF-8, else in the ANSI
// code page, as the name they show was given to the system.
bool write_console(HANDLE console, const char* text, std::size_t length,
                   const ConsoleCalls& calls) {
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

namespace {

struct Watch {
  HANDLE console;
  HANDLE ready;  // set once what was typed before is read
};

DWORD WINAPI watch(void* argument) {
  const Watch watched = *static_cast<const Watch*>(argument);
  INPUT_RECORD record{};
  DWORD count = 0;
  // What is typed meanwhile is no answer: the run has both of its answers.
  while (GetNumberOfConsoleInputEvents(watched.console, &count) != 0 &&
         count > 0 &&
         ReadConsoleInputW(watched.console, &record, 1, &count) != 0) {
  }
  SetEvent(watched.ready);
  while (ReadConsoleInputW(watched.console, &record, 1, &count) != 0) {
    if (count == 0) end_as_interrupted();
  }
  return 0;  // the console has gone
}

}  // namespace

void end_as_interrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

void watch_for_interrupt(std::FILE* in) {
  static Watch watched{};  // the thread's, for as long as the run lasts
  watched.console = handle_of(in);
  if (!is_console(watched.console)) return;
  watched.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watched.ready == nullptr) return;
  const HANDLE watcher = CreateThread(nullptr, 0, watch, &watched, 0, nullptr);
  if (watcher == nullptr) return;
  CloseHandle(watcher);
  // Wine's console drops a Ctrl+C that comes while no read waits for it,
  // so the notice that invites one waits, for a while, for the read.
  (void)WaitForSingleObject(watched.ready, 1000);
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
