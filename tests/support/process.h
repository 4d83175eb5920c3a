// Runs the built program as a separate process, the way a shell would: with
// default signal dispositions, an empty signal mask, and the standard streams
// a test chooses. process_posix.cc and process_win32.cc do the starting.
#ifndef JUNKMILL_PROCESS_H
#define JUNKMILL_PROCESS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace junkmill::testing {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // with the console's CR LF line ends read as LF
  std::string err;
  // The child's peak resident memory (POSIX only), which counts the test
  // process's own pages that the child inherited before it started the
  // program.
  long peak_kib = 0;
  long cpu_ms = 0;  // the child's processor time, user and system (POSIX only)
};

// How long a run may take; one still running then is killed, and the test
// fails with what it showed.
inline constexpr int run_limit_ms = 10000;

// Long enough for a program that would go on, or answer, to have done so:
// Conversation::arriving(settle_ms) is empty for a program that waits.
inline constexpr int settle_ms = 300;

// Where one of the program's standard streams goes, or comes from, as a
// shell's redirection says it. The kinds marked POSIX are made there alone.
struct Stream {
  enum class Kind {
    pipe,         // a pipe from the test's answers, or to the test
    file,         // a file; standard input's holds the answers
    terminal,     // the one pseudo-terminal of the run (POSIX)
    closed,       // not open at all, as with 2>&- (POSIX)
    full,         // /dev/full, where every write fails (POSIX)
    broken_pipe,  // a pipe whose reader has already gone (POSIX)
    // A non-blocking pipe: the answers come only once the program has had
    // time to find it empty, or it is full at the start and read late
    // (POSIX).
    slow,
    // Standard error where standard output goes, as with 2>&1 (POSIX).
    same_as_output,
  };

  // How a file is open. As usual, standard input's for reading, and an
  // output's for writing, made or emptied first. The others open an
  // output's file that must exist, neither making nor emptying it: for
  // reading alone, as with 2<file; for reading and writing, as with
  // 2<>file; or for reading alone while others may only read it too, as a
  // Windows program may open it (Windows).
  enum class Access { usual, read, read_write, read_denying_writers };

  static Stream pipe() { return Stream(Kind::pipe); }
  // A file in the run's folder, or at an absolute path; with no name, one
  // of the test's own. An output's file is appended to with append, and
  // the outcome's out or err is what it holds after the run.
  static Stream file(std::string name = "", bool append = false) {
    return Stream(Kind::file, std::move(name), append);
  }
  static Stream file(std::string name, Access access) {
    Stream stream(Kind::file, std::move(name));
    stream.access = access;
    return stream;
  }
#ifndef _WIN32
  static Stream terminal() { return Stream(Kind::terminal); }
  static Stream closed() { return Stream(Kind::closed); }
  static Stream full() { return Stream(Kind::full); }
  static Stream broken_pipe() { return Stream(Kind::broken_pipe); }
  // How late the answers come, or how late the output is read.
  static Stream slow(int late_ms = 200) {
    return Stream(Kind::slow, "", false, late_ms);
  }
  static Stream same_as_output() { return Stream(Kind::same_as_output); }
#endif

  Kind kind;
  std::string name;  // the file's
  bool append;
  Access access = Access::usual;
  int late_ms;

 private:
  explicit Stream(Kind kind, std::string name = "", bool append = false,
                  int late_ms = 0)
      : kind(kind), name(std::move(name)), append(append), late_ms(late_ms) {}
};

// The null device, where what is written is dropped.
#ifdef _WIN32
inline constexpr char null_device[] = "NUL";
#else
inline constexpr char null_device[] = "/dev/null";
#endif

#ifndef _WIN32
// The pseudo-terminal, for the streams that are on it.
struct Terminal {
  // Non-blocking, for every stream on it alike, as they share it.
  bool nonblocking = false;
  // The program's process group is not the terminal's foreground one, and
  // has no parent in its session, as when its shell has gone, so its reads
  // of the terminal fail.
  bool background = false;
  // What the terminal shows of what is typed: all of it, nothing, as after
  // stty -echo, or the line ends alone, as after stty -echo echonl. The
  // line ends are echoed only where input is read by lines: after stty
  // -echo -icanon echonl, nothing is.
  enum class Echo { all, none, line_ends, line_ends_unread };
  Echo echo = Echo::all;
  // Then more of its modes, in stty's words: "-icanon -echoctl" clears
  // those two flags, "inlcr" sets one. Each word must be one that
  // process_posix.cc knows.
  std::string stty;
  // Keys typed at the terminal before the program starts, which then waits
  // until the terminal holds their lines.
  std::string typed_ahead;
};
#endif

// Where each standard stream of the program goes. A stream left unset is
// as run_program or the Conversation gives it unless told otherwise.
struct Redirections {
  std::optional<Stream> in;
  std::optional<Stream> out;
  std::optional<Stream> err;
#ifndef _WIN32
  Terminal terminal;
#endif
};

#ifndef _WIN32
// What else only a POSIX system can stage: another program, limits on the
// run and its user, and a name too long to hold.
struct Options {
  // Another program started in junkmill's place, as a measure to compare it
  // with; empty for junkmill.
  std::string program;
  // Address randomisation off, so that the stack begins at the same place in
  // every run of every program, and with a stack limit, an environment of a
  // variable of this many bytes, which moves the stack's use down as much.
  bool fixed_layout = false;
  std::size_t environment_bytes = 0;
  // As root, the run drops to the unprivileged user nobody, since root may
  // write any file; the run's folder must let nobody in.
  bool unprivileged = false;
  long file_size_limit = -1;  // bytes, for RLIMIT_FSIZE; -1 leaves it unset
  long stack_limit = -1;      // bytes, for RLIMIT_STACK; -1 leaves it unset
  // Bytes of 'n' fed through the answers' pipe before the answers, the
  // start of a name too long to hold, made as they are sent so that the
  // test itself never holds them.
  std::size_t filler_name_bytes = 0;
};
#endif

// Runs the program in folder dir with answers on its standard input, and
// waits for it. Unless redirected, the answers come through a pipe (on
// Windows from a file, as `< file`), and standard output and error go into
// files of the test's own.
#ifndef _WIN32
Outcome run_program(const std::string& dir, const std::string& answers,
                    const Redirections& redirections = {},
                    const Options& options = {});
#else
Outcome run_program(const std::string& dir, const std::string& answers,
                    const Redirections& redirections = {});
#endif

// The program started for tests that answer only once a prompt has shown,
// as a person would. The answers' pipe stays open until finish.
class Conversation {
 public:
  // Unless redirected, the answers go through a pipe, what it shows comes
  // through another, and standard error goes to the null device.
  explicit Conversation(const std::string& dir,
                        const Redirections& redirections = {});
  ~Conversation();
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // Reads what the program shows until it ends with text, whose line feeds
  // stand for the console's line ends. A failure says what was shown.
  ::testing::AssertionResult shows(const std::string& text,
                                   int limit_ms = 5000);
  // What the program shows within wait_ms: nothing, if it waits for input.
  std::string arriving(int wait_ms);
  void type(const std::string& text);
  // Ends the input (a terminal's stays open), reads what is left to show
  // and waits for the program; its exit status. One still running after 10
  // seconds is killed, and the test fails. A conversation that ends without
  // finish, as when an assertion has failed, kills the program at once.
  int finish();
#ifndef _WIN32
  // Sends the program a signal, as a user's Ctrl-C or a kill would.
  void interrupt(int signal);
  // What the program left of its input for the next program to read, once
  // finish has waited for it: the keys still held by the terminal, or the
  // bytes still in the answers' pipe.
  std::string left_unread();
  // The program's process id, to look at it through /proc; -1 once it has
  // been waited for.
  int pid() const;
#endif
  // All shown so far, as the console gave it.
  const std::string& shown() const { return shown_; }

 private:
  // Reads what arrives within wait_ms; false once the program's output has
  // closed.
  bool read_some(int wait_ms);

  struct Child;  // the platform's handles
  std::unique_ptr<Child> child_;
  std::string shown_;
};

// The console's form of text: its line feeds as the console writes them.
std::string console_text(const std::string& text);

// For process_posix.cc and process_win32.cc. Once a wait of a test has run
// out, the fault is seen: the test's later waits get no time, so that it
// ends at once rather than at ctest's limit. allowed_ms is what a wait of
// limit_ms gets now.
int allowed_ms(int limit_ms);
// Fails the test for a program killed when it had not ended within
// limit_ms, with what it showed, already escaped and quoted.
void fail_unended(int limit_ms, const std::string& showed);
// The path of a stream's file: its name in the run's folder dir, or the
// name itself when it is absolute.
std::string path_in(const std::string& dir, const std::string& name);
// For a stream that who (run_program or a Conversation) cannot give as
// which (standard input, output or error), on this system or at all.
[[noreturn]] void no_such_stream(const char* who, const char* which);

}  // namespace junkmill::testing

#endif
