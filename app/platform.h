// What the program asks of its operating system beyond its streams (see
// stream.h): platform_posix.cc for POSIX systems, platform_win32.cc for
// Windows. Both refuse the files that standard output and standard error
// go to; Windows also refuses standard input's file, and the names that
// Windows would change on their way to a file.
#ifndef JUNKMILL_PLATFORM_H
#define JUNKMILL_PLATFORM_H

#include <cstddef>
#include <cstdio>

namespace junkmill {

// The run's own reasons for refusing a file that the system would open.
enum class Refusal {
  // The run refuses nothing; errno's reason stands.
  none,
  // The file is standard output's: emptying it would destroy the
  // transcript, and filling it would mix the two.
  standard_output_file,
  // The file is standard error's, which would take in the run's notice and
  // messages. Refused on every system, as standard output's file is.
  standard_error_file,
  // Windows only: the file is standard input's. The run holds it open
  // itself, so its open would wait for ever.
  standard_input_file,
  // Windows only: Windows would drop the dots and spaces that end the name
  // or a folder in it, and so open another file.
  name_would_change,
  // Windows only: other clients have taken every instance of the pipe
  // named, which the C library's errno would call an invalid argument.
  pipe_busy,
  // Windows only: the name is not UTF-8, and the ANSI code page cannot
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
// Only its named constructors make one, so it holds one of the three.
class Opened {
 public:
  static Opened made(std::FILE* file) { return {file, 0, Refusal::none}; }
  static Opened failed(int error) { return {nullptr, error, Refusal::none}; }
  static Opened refused(Refusal refusal) { return {nullptr, 0, refusal}; }

  std::FILE* file() const { return file_; }     // nullptr when there is none
  int error() const { return error_; }          // then errno's reason,
  Refusal refusal() const { return refusal_; }  // unless the run refused it

 private:
  Opened(std::FILE* file, int error, Refusal refusal)
      : file_(file), error_(error), refusal_(refusal) {}

  std::FILE* file_;
  int error_;
  Refusal refusal_;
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

// What the terminal that the answers are typed at shows of them, as the run
// must know it to tell where the cursor stands when it refuses one.
struct Typing {
  bool terminal = false;  // the answers come from a terminal, or a console
  bool by_lines = true;   // it gives the run a line once it is ended
  // Enter moves the cursor to a new line, as the terminal shows every line
  // end the run reads: it shows what is typed, or the line ends alone (`stty
  // -echo echonl`). Not after `stty -icanon`, where a Ctrl-J shows as ^J and
  // the run reads it as Enter; nor at a Windows console whose echo is off.
  bool enter_shown = false;
};

// Looks at the terminal that stream reads, before the run's first read of
// it. A terminal that gives keys as they come is read a byte at a time from
// then on, so that what the run has not taken stays where keys_waiting
// counts it. On POSIX, a stream that is no terminal gets a static buffer.
Typing watch_typing(std::FILE* stream);

// How many bytes typed at stream's terminal wait for the run to read them,
// shown already: only those of whole lines where the terminal reads by
// lines. 0 when it cannot tell, and at a Windows console, which shows a line
// typed ahead only once the run reads it.
std::size_t keys_waiting(std::FILE* stream);

}  // namespace junkmill

#endif
