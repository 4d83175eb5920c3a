// What the program asks of its operating system beyond its streams (see
// stream.h): platform_posix.cc for POSIX systems, platform_win32.cc for
// Windows.
#ifndef JUNKMILL_PLATFORM_H
#define JUNKMILL_PLATFORM_H

#include <cstdio>

namespace junkmill {

// The run's own reasons for refusing a file that the system would open.
enum class Refusal {
  none,
  // Emptying standard output's file would destroy the transcript, and
  // filling it would mix the two.
  standard_output_file,
  // Standard error's file would take in the run's notice and messages.
  // Windows only: the run would wait for ever on standard input's file,
  // which it holds open itself, and Windows would change a name that ends
  // in a dot or a space.
  standard_error_file,
  standard_input_file,
  name_would_change,
  // Windows alone: other clients have taken every instance of the pipe
  // named, which the C library's errno would call an invalid argument.
  pipe_busy,
  // Windows alone: the name is not UTF-8, and the ANSI code page cannot
  // read it back unchanged, so the file would get another name than the
  // one shown.
  name_not_in_code_page,
};

// The program's standard streams.
struct Console {
  std::FILE* in;
  std::FILE* out;  // unbuffered, so that every prompt shows before a read
  std::FILE* err;
};

// Tells the user that another program holds the file. The platform calls
// waiting once, before the wait begins, so that the wait does not look like
// a hang.
class WaitNotice {
 public:
  virtual void waiting() const = 0;

 protected:
  ~WaitNotice() = default;
};

// The run's file, or why there is none: errno's reason, or the run's own.
struct Opened {
  static Opened made(std::FILE* file) { return {file, 0, Refusal::none}; }
  static Opened failed(int error) { return {nullptr, error, Refusal::none}; }
  static Opened refused(Refusal refusal) { return {nullptr, 0, refusal}; }

  std::FILE* file;  // nullptr when the file cannot be written
  int error;        // then errno's reason, unless the run refused it
  Refusal refusal;

 private:
  Opened(std::FILE* file, int error, Refusal refusal)
      : file(file), error(error), refusal(refusal) {}
};

// Opens the named file for writing, waits while another program holds it,
// then empties it; pipes and devices are written as they are. The name is
// the bytes the user gave.
//
// On success returns Opened::made with the file open; the caller closes it.
// On failure returns Opened::failed with errno's reason, or Opened::refused
// with the run's own, and leaves nothing open. A file this run made is
// removed again, but only while no other program can have used it and its
// name still leads to it. A file that was there before is left as it was.
Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice);

// Whether stream is a terminal. On Windows any character device counts, the
// console among them.
bool is_terminal(std::FILE* stream);

// Whether stream is a terminal that shows what is typed, so that Enter
// moves the cursor to a new line. After `stty -echo` it does not, unless the
// terminal still shows the line ends (`stty echonl`). A Windows console
// does not when its echo is turned off.
bool echoes_input(std::FILE* stream);

}  // namespace junkmill

#endif
