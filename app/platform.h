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
  // Windows alone: the files of the other two streams, which the run would
  // wait on for ever, and a name Windows would change (a trailing dot or
  // space).
  standard_error_file,
  standard_input_file,
  name_would_change,
  // Windows alone: other clients have taken every instance of the pipe
  // named, which the C library's errno would call an invalid argument.
  pipe_busy,
};

// The program's standard streams.
struct Console {
  std::FILE* in;
  std::FILE* out;  // unbuffered, so that every prompt shows before a read
  std::FILE* err;
};

// Told when the file is held by another program, once, before the run
// starts to wait for it, so that the wait is not taken for a hang.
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
// then empties it. The name is the bytes the user gave.
Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice);

bool is_terminal(std::FILE* stream);

}  // namespace junkmill

#endif
