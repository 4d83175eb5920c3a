// Runs the built program as a separate process, the way a shell would: with
// default signal dispositions, an empty signal mask, and the standard streams
// a test chooses. process_posix.cc and process_win32.cc do the starting.
#ifndef JUNKMILL_PROCESS_H
#define JUNKMILL_PROCESS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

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

// Runs the program in folder dir with answers on its standard input, and
// its output and errors captured.
Outcome run_program(const std::string& dir, const std::string& answers);

#ifndef _WIN32
// What only a POSIX system can stage: faults of the standard streams and
// limits on the run.
enum class Output {
  captured,     // a file the test reads afterwards
  closed,       // the descriptor is not open at all
  broken_pipe,  // a pipe whose reader has already gone
  full,         // /dev/full, where every write fails
  slow_pipe,    // a non-blocking pipe, full at the start, drained late
};

struct Options {
  bool stdin_open = true;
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
  Output stdout_mode = Output::captured;
  // Standard output into this file (in the run's folder) instead, opened for
  // appending when append is set; the outcome's out is what it holds.
  std::string stdout_file;
  bool append = false;
  // Standard error on this file (in the run's folder) instead, open for
  // reading alone, as with 2<file, or also for writing when writable is set,
  // as with 2<>file; the outcome's err is what the file holds.
  std::string stderr_file;
  bool stderr_writable = false;
  // Standard input a non-blocking pipe, its answers sent only once the
  // program has had time to find it empty.
  bool late_stdin = false;
  // How late the late answers come, and how late the slow pipe is drained.
  int late_ms = 200;
  long file_size_limit = -1;  // bytes, for RLIMIT_FSIZE; -1 leaves it unset
  long stack_limit = -1;      // bytes, for RLIMIT_STACK; -1 leaves it unset
  // Bytes of 'n' fed before the answers, the start of a name too long to
  // hold, made as they are sent so that the test itself never holds them.
  std::size_t filler_name_bytes = 0;
};

// With the faults and limits options stage.
Outcome run_program(const std::string& dir, const std::string& answers,
                    const Options& options);
#else
// Windows: a standard stream into or from a file of the run's folder
// instead, where one is named, as the refusals of the run's own files need;
// standard input's then holds the answers, standard output's is appended to
// when append is set, and standard error's is open for reading alone when
// err_read_only is set, sharing the reading alone when err_denies_writers is
// set too.
struct Files {
  std::string in;
  std::string out;
  std::string err;
  bool append = false;
  bool err_read_only = false;
  bool err_denies_writers = false;
};

Outcome run_program(const std::string& dir, const std::string& answers,
                    const Files& files);
#endif

// The program started for tests that answer only once a prompt has shown,
// as a person would. The answers' pipe stays open until finish.
class Conversation {
 public:
  // Answers through a pipe, output through another, standard error
  // discarded.
  explicit Conversation(const std::string& dir);
#ifndef _WIN32
  // Each stream's own way, where POSIX offers more than pipes.
  struct Through {
    // A pseudo-terminal in place of the answers' pipe, of the output's, or
    // both; the one terminal then.
    bool terminal_input = false;
    bool terminal_output = false;
    bool nonblocking_input = false;
    // Standard error where standard output goes, as with 2>&1; closed, as
    // with 2>&-; on the pseudo-terminal while standard output is not, as
    // with >out at a terminal; or into this file, as with 2>log.
    bool errors_in_output = false;
    bool errors_closed = false;
    bool errors_on_terminal = false;
    std::string errors_file;
    // With terminal input: the program's process group is not the
    // terminal's foreground one, and has no parent in its session, as when
    // its shell has gone, so its reads of the terminal fail.
    bool background = false;
    // What the terminal shows of what is typed: all of it, nothing, as
    // after stty -echo, or the line ends alone, as after stty -echo echonl.
    // The line ends are echoed only where input is read by lines: after
    // stty -echo -icanon echonl, nothing is.
    enum class Echo { all, none, line_ends, line_ends_unread };
    Echo echo = Echo::all;
    // Then more of the terminal's modes, in stty's words: "-icanon -echoctl"
    // clears those two flags, "inlcr" sets one. Each word must be one that
    // process_posix.cc knows.
    std::string stty;
    // Keys typed at the terminal before the program starts, which then waits
    // until the terminal holds their lines.
    std::string typed_ahead;
  };
  Conversation(const std::string& dir, const Through& through);
#endif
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

}  // namespace junkmill::testing

#endif
