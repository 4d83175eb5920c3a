// Starting the program on POSIX systems: fork and exec with pipes, files or
// a pseudo-terminal as its standard streams.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "process.h"
#include "test_support.h"

#ifndef JUNKMILL_EMULATOR
#define JUNKMILL_EMULATOR ""
#endif

namespace junkmill::testing {
namespace {

// Writing to a program that has already gone must fail the write, not end
// the test process. The program itself starts with SIGPIPE at its default.
const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot pipe");
  return {ends[0], ends[1]};
}

int open_or_throw(const std::string& path, int flags) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

void set_nonblocking(int fd) {
  (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void close_if_open(int fd) {
  if (fd >= 0) close(fd);
}

// Writes all of text to fd; false once the reader has gone.
bool send(int fd, const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

void feed(int fd, std::size_t filler_name_bytes, const std::string& answers,
          int late_ms) {
  if (late_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(late_ms));
  const std::string block(1 << 16, 'n');
  bool open = true;
  for (; open && filler_name_bytes >= block.size();
       filler_name_bytes -= block.size()) {
    open = send(fd, block);
  }
  if (open && send(fd, std::string(filler_name_bytes, 'n'))) {
    send(fd, answers);
  }
  close(fd);
}

// Everything fd gives until it ends, a page at a time with a pause after
// each, so that a writer with much to say finds the pipe full again and
// again.
std::string drain_slowly(int fd) {
  std::string text;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
    text.append(block, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return text;
}

// What the child is started with. Its descriptors are the parent's, opened
// close-on-exec; the child gets copies in place of its standard ones, and -1
// leaves one closed.
struct Start {
  std::string dir;
  int in;
  int out;
  int err;
  bool terminal = false;  // in is a pseudo-terminal, to be the controlling one
  bool background = false;  // and the program in its background
  // The program, its limits and its user.
  Options options = {};
};

// The user nobody's, and its group's, number on Debian.
constexpr uid_t nobody = 65534;

void set_limit(int resource, long bytes) {
  if (bytes < 0) return;
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  setrlimit(resource, &limit);
}

// Gives the terminal's foreground to a group of a child's, which then ends.
// The caller's own group has no parent in its session, so it is orphaned:
// its reads from the terminal fail with EIO rather than stop it.
bool hand_terminal_to_another_group() {
  const pid_t other = fork();
  if (other < 0) return false;
  if (other == 0) {
    (void)setpgid(0, 0);
    for (;;) pause();
  }
  const bool handed = setpgid(other, other) == 0 && tcsetpgrp(0, other) == 0;
  kill(other, SIGKILL);
  int status = 0;
  return waitpid(other, &status, 0) == other && handed;
}

// Everything the child needs that takes memory, made before the fork, since
// the child may call only async-signal-safe functions.
struct Exec {
  const char* program;
  std::string environment;  // one variable, with a stack limit
};

[[noreturn]] void become_program(const Start& start, const Exec& exec) {
  // As a shell starts a program: every signal at its default, none blocked.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    sigaction(signal, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (chdir(start.dir.c_str()) != 0) _exit(126);
  // Moved out of the way first, in case one of them already is 0, 1 or 2.
  int moved[] = {start.in, start.out, start.err};
  for (int& fd : moved) {
    if (fd >= 0) fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (moved[fd] < 0) {
      close(fd);
    } else {
      dup2(moved[fd], fd);
    }
  }
  if (start.terminal && (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0)) {
    _exit(125);
  }
  if (start.background && !hand_terminal_to_another_group()) _exit(125);
  const Options& options = start.options;
  set_limit(RLIMIT_FSIZE, options.file_size_limit);
  set_limit(RLIMIT_STACK, options.stack_limit);
  if (options.fixed_layout && personality(ADDR_NO_RANDOMIZE) < 0) _exit(124);
  if (options.unprivileged && geteuid() == 0 &&
      (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 ||
       setuid(nobody) != 0)) {
    _exit(124);
  }
  const char* emulator = JUNKMILL_EMULATOR;
  if (*emulator != '\0') {
    execl(emulator, emulator, exec.program, static_cast<char*>(nullptr));
  } else {
    // The environment takes stack room before main; under a small stack
    // limit, one of the test's own choosing makes that room the same
    // wherever tests run.
    char* const chosen[] = {const_cast<char*>(exec.environment.c_str()),
                            nullptr};
    char* const* const environment = options.stack_limit < 0    ? environ
                                     : exec.environment.empty() ? chosen + 1
                                                                : chosen;
    execle(exec.program, exec.program, static_cast<char*>(nullptr),
           environment);
  }
  _exit(127);
}

pid_t start_program(const Start& start) {
  const Options& options = start.options;
  Exec exec{
      options.program.empty() ? JUNKMILL_PROGRAM : options.program.c_str(), ""};
  if (options.environment_bytes > 0) {
    exec.environment = "E=" + std::string(options.environment_bytes, 'e');
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) become_program(start, exec);
  return pid;
}

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int wait_for(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  if (wait4(pid, &status, 0, usage) != pid) {
    throw std::runtime_error("cannot wait for the program");
  }
  return exit_status(status);
}

// The program's exit status once it has ended, or nothing once it has run
// for limit_ms, when it is killed.
std::optional<int> wait_within(pid_t pid, int limit_ms, rusage& usage) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  // Most runs end within milliseconds; longer ones are looked at less often.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t ended = wait4(pid, &status, WNOHANG, &usage);
    if (ended == pid) return exit_status(status);
    if (ended < 0) throw std::runtime_error("cannot wait for the program");
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      (void)wait_for(pid, &usage);
      return std::nullopt;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

long milliseconds(const timeval& time) {
  return time.tv_sec * 1000L + time.tv_usec / 1000;
}

// A pipe that is full before the program starts, so that its first write
// finds no room, and that is read only after a while.
struct SlowPipe {
  Pipe pipe = make_pipe();
  std::size_t filled = 0;

  SlowPipe() {
    set_nonblocking(pipe.write);
    const std::string block(4096, 'x');
    for (ssize_t n; (n = write(pipe.write, block.data(), block.size())) > 0;) {
      filled += static_cast<std::size_t>(n);
    }
  }
};

// Changes the terminal's modes as stty would, word by word.
void set_modes(int terminal, const std::string& words) {
  struct Flag {
    const char* word;
    tcflag_t termios::*field;
    tcflag_t flag;
  };
  static const Flag flags[] = {
      {"icanon", &termios::c_lflag, ICANON},
      {"echo", &termios::c_lflag, ECHO},
      {"echonl", &termios::c_lflag, ECHONL},
      {"echoctl", &termios::c_lflag, ECHOCTL},
      {"icrnl", &termios::c_iflag, ICRNL},
      {"inlcr", &termios::c_iflag, INLCR},
      {"opost", &termios::c_oflag, OPOST},
      {"onlcr", &termios::c_oflag, ONLCR},
  };
  termios modes{};
  if (tcgetattr(terminal, &modes) != 0) {
    throw std::runtime_error("cannot read the terminal's modes");
  }
  std::istringstream stream(words);
  for (std::string word; stream >> word;) {
    const bool off = word[0] == '-';
    const std::string name = off ? word.substr(1) : word;
    const auto* const known =
        std::find_if(std::begin(flags), std::end(flags),
                     [&](const Flag& f) { return name == f.word; });
    if (known == std::end(flags)) {
      throw std::runtime_error("no terminal mode " + word);
    }
    tcflag_t& field = modes.*(known->field);
    field = off ? field & ~known->flag : field | known->flag;
  }
  if (tcsetattr(terminal, TCSANOW, &modes) != 0) {
    throw std::runtime_error("cannot set the terminal's modes " + words);
  }
}

// Types keys at the terminal, from its other side, and waits until the
// terminal holds them, and so has shown them: where it reads by lines, it
// counts those up to the last line feed alone.
void type_ahead(int ours, int terminal, const std::string& keys) {
  if (keys.empty()) return;
  termios modes{};
  if (tcgetattr(terminal, &modes) != 0 || !send(ours, keys)) {
    throw std::runtime_error("cannot type ahead");
  }
  const auto expected = static_cast<int>(
      (modes.c_lflag & ICANON) != 0 ? keys.rfind('\n') + 1 : keys.size());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (int held = 0; held < expected;) {
    if (ioctl(terminal, FIONREAD, &held) != 0) {
      throw std::runtime_error("cannot count the keys typed ahead");
    }
    if (held < expected && std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the terminal holds " + std::to_string(held) +
                               " of the " + std::to_string(expected) +
                               " bytes typed ahead after 5 s");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

using Kind = Stream::Kind;

using Access = Stream::Access;

// An output's existing file at path, open for what access says.
int open_existing(const std::string& path, Access access, const char* who,
                  const char* which) {
  int flags = O_CLOEXEC;
  if (access == Access::read) {
    flags |= O_RDONLY;
  } else if (access == Access::read_write) {
    flags |= O_RDWR;
  } else {
    no_such_stream(who, which);
  }
  const int fd = open(path.c_str(), flags);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// The program's end of an output stream that the test does not read as it
// comes: a file at path, /dev/full, a pipe with no reader, or -1 for a
// closed one.
int open_output(const Stream& stream, const std::string& path, const char* who,
                const char* which) {
  switch (stream.kind) {
    case Kind::file:
      if (stream.access != Access::usual) {
        return open_existing(path, stream.access, who, which);
      }
      return open_or_throw(path, stream.append ? O_APPEND : O_TRUNC);
    case Kind::closed:
      return -1;
    case Kind::full:
      return open_or_throw("/dev/full", 0);
    case Kind::broken_pipe: {
      const Pipe pipe = make_pipe();
      close(pipe.read);  // the reader is gone before the start
      return pipe.write;
    }
    default:
      no_such_stream(who, which);
  }
}

}  // namespace

std::string console_text(const std::string& text) { return text; }

Outcome run_program(const std::string& dir, const std::string& answers,
                    const Redirections& redirections, const Options& options) {
  const Stream in = redirections.in.value_or(Stream::pipe());
  const Stream out = redirections.out.value_or(Stream::file());
  const Stream err = redirections.err.value_or(Stream::file());
  TempDir capture;
  const auto path = [&](const Stream& stream, const char* own) {
    return stream.name.empty() ? capture / own : path_in(dir, stream.name);
  };
  Pipe input;
  int in_fd = -1;
  switch (in.kind) {
    case Kind::pipe:
    case Kind::slow:
      input = make_pipe();
      if (in.kind == Kind::slow) set_nonblocking(input.read);
      in_fd = input.read;
      break;
    case Kind::file: {
      if (in.access != Access::usual) {
        no_such_stream("run_program", "standard input");
      }
      const std::string from = path(in, "in");
      write_file(from, answers);
      in_fd = open(from.c_str(), O_RDONLY | O_CLOEXEC);
      if (in_fd < 0) throw std::runtime_error("cannot open " + from);
      break;
    }
    case Kind::closed:
      break;
    default:
      no_such_stream("run_program", "standard input");
  }
  std::optional<SlowPipe> slow;
  int out_fd = -1;
  if (out.kind == Kind::slow) {
    slow.emplace();
    out_fd = slow->pipe.write;
    slow->pipe.write = -1;
  } else {
    out_fd =
        open_output(out, path(out, "out"), "run_program", "standard output");
  }
  const int err_fd =
      err.kind == Kind::same_as_output
          ? (out_fd < 0 ? -1 : fcntl(out_fd, F_DUPFD_CLOEXEC, 3))
          : open_output(err, path(err, "err"), "run_program", "standard error");
  Start start{dir, in_fd, out_fd, err_fd};
  start.options = options;
  const pid_t pid = start_program(start);
  for (const int fd : {in_fd, out_fd, err_fd}) close_if_open(fd);
  std::thread feeder;
  if (input.write >= 0) {
    feeder = std::thread(feed, input.write, options.filler_name_bytes, answers,
                         in.kind == Kind::slow ? in.late_ms : 0);
  }
  std::string slowly_read;
  std::thread reader;
  if (slow) {
    reader = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(out.late_ms));
      slowly_read = drain_slowly(slow->pipe.read);
    });
  }

  rusage usage{};
  Outcome outcome;
  const int limit_ms = allowed_ms(run_limit_ms);
  const std::optional<int> status = wait_within(pid, limit_ms, usage);
  outcome.status = status.value_or(128 + SIGKILL);
  if (feeder.joinable()) feeder.join();
  if (slow) {
    reader.join();
    close(slow->pipe.read);
  }
  outcome.peak_kib = usage.ru_maxrss;
  outcome.cpu_ms = milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
  if (out.kind == Kind::file) {
    outcome.out = contents(path(out, "out")).value_or("");
  } else if (slow) {
    outcome.out = slowly_read.substr(slow->filled);
  }
  if (err.kind == Kind::file) {
    outcome.err = contents(path(err, "err")).value_or("");
  }
  if (!status) {
    fail_unended(limit_ms, "\"" + escaped(outcome.out) +
                               "\" and on standard error \"" +
                               escaped(outcome.err) + "\"");
  }
  return outcome;
}

struct Conversation::Child {
  pid_t pid = -1;
  int to = -1;        // the program's input
  int from = -1;      // what it shows
  int terminal = -1;  // the pseudo-terminal's side of ours, if any
  int answers = -1;   // a reader of the answers' pipe, for what is left
};

Conversation::Conversation(const std::string& dir,
                           const Redirections& redirections)
    : child_(std::make_unique<Child>()) {
  const Stream in = redirections.in.value_or(Stream::pipe());
  const Stream out = redirections.out.value_or(Stream::pipe());
  const Stream err = redirections.err.value_or(Stream::file(null_device));
  const Terminal& terminal = redirections.terminal;
  int slave = -1;
  if (in.kind == Kind::terminal || out.kind == Kind::terminal ||
      err.kind == Kind::terminal) {
    if (openpty(&child_->terminal, &slave, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("cannot open a pseudo-terminal");
    }
    (void)fcntl(child_->terminal, F_SETFD, FD_CLOEXEC);
    (void)fcntl(slave, F_SETFD, FD_CLOEXEC);
    if (terminal.echo != Terminal::Echo::all) {
      termios modes{};
      (void)tcgetattr(slave, &modes);
      modes.c_lflag &= ~ECHO;
      if (terminal.echo != Terminal::Echo::none) modes.c_lflag |= ECHONL;
      if (terminal.echo == Terminal::Echo::line_ends_unread) {
        modes.c_lflag &= ~ICANON;
      }
      (void)tcsetattr(slave, TCSANOW, &modes);
    }
    if (terminal.nonblocking) set_nonblocking(slave);
    try {
      set_modes(slave, terminal.stty);
      type_ahead(child_->terminal, slave, terminal.typed_ahead);
    } catch (...) {
      for (const int fd : {slave, child_->terminal}) close_if_open(fd);
      throw;
    }
  }
  Pipe input;
  Pipe output;
  Start start{dir, slave, slave, -1};
  if (in.kind == Kind::pipe || in.kind == Kind::slow) {
    input = make_pipe();
    if (in.kind == Kind::slow) set_nonblocking(input.read);
    start.in = input.read;
    child_->answers = fcntl(input.read, F_DUPFD_CLOEXEC, 3);
  } else if (in.kind != Kind::terminal) {
    no_such_stream("a Conversation", "standard input");
  }
  if (out.kind == Kind::pipe) {
    output = make_pipe();
    start.out = output.write;
  } else if (out.kind != Kind::terminal) {
    no_such_stream("a Conversation", "standard output");
  }
  int own_err = -1;
  if (err.kind == Kind::same_as_output) {
    start.err = start.out;
  } else if (err.kind != Kind::terminal) {
    if (err.kind == Kind::file && err.name.empty()) {
      no_such_stream("a Conversation", "standard error file without a name");
    }
    own_err = open_output(err, path_in(dir, err.name), "a Conversation",
                          "standard error");
    start.err = own_err;
  }
  start.terminal = in.kind == Kind::terminal;
  start.background = terminal.background;
  child_->pid = start_program(start);
  for (const int fd : {slave, input.read, output.write, own_err}) {
    close_if_open(fd);
  }
  child_->to = in.kind == Kind::terminal ? child_->terminal : input.write;
  child_->from = out.kind == Kind::terminal ? child_->terminal : output.read;
}

Conversation::~Conversation() {
  if (child_->to != child_->terminal) close_if_open(child_->to);
  if (child_->pid > 0) {
    kill(child_->pid, SIGKILL);
    int status = 0;
    (void)waitpid(child_->pid, &status, 0);
  }
  if (child_->from != child_->terminal) close_if_open(child_->from);
  close_if_open(child_->terminal);
  close_if_open(child_->answers);
}

void Conversation::type(const std::string& text) {
  if (child_->to >= 0) send(child_->to, text);
}

void Conversation::interrupt(int signal) {
  if (child_->pid > 0) kill(child_->pid, signal);
}

int Conversation::pid() const { return child_->pid; }

std::string Conversation::left_unread() {
  // The terminal keeps its input while our side is open, so a new reader
  // of its own, which leaves the session as it is, finds what is left.
  int reader = child_->answers;
  if (reader < 0 && child_->terminal >= 0) {
    char name[64];
    if (ptsname_r(child_->terminal, name, sizeof name) != 0) {
      throw std::runtime_error("cannot name the pseudo-terminal");
    }
    reader = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (reader < 0) throw std::runtime_error("cannot open the terminal");
  }
  std::string left;
  char block[4096];
  pollfd poller{reader, POLLIN, 0};
  for (ssize_t n = 1; n > 0 && poll(&poller, 1, 0) > 0;) {
    n = read(reader, block, sizeof block);
    if (n > 0) left.append(block, static_cast<std::size_t>(n));
  }
  if (reader != child_->answers) close(reader);
  return left;
}

bool Conversation::read_some(int wait_ms) {
  pollfd poller{child_->from, POLLIN, 0};
  if (poll(&poller, 1, wait_ms) <= 0) return true;  // nothing yet
  char block[4096];
  const ssize_t n = read(child_->from, block, sizeof block);
  if (n <= 0) return false;  // a terminal gives EIO once the program has gone
  shown_.append(block, static_cast<std::size_t>(n));
  return true;
}

int Conversation::finish() {
  if (child_->to != child_->terminal) close_if_open(child_->to);
  child_->to = -1;
  // A program that still runs, for whatever reason, is not waited for long.
  const int limit_ms = allowed_ms(10000);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  const auto left_ms = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
  };
  while (left_ms() > 0 && read_some(std::min(left_ms(), 100))) {
  }
  rusage usage{};
  const std::optional<int> status = wait_within(child_->pid, left_ms(), usage);
  child_->pid = -1;
  if (!status) fail_unended(limit_ms, "\"" + escaped(shown_) + "\"");
  return status.value_or(128 + SIGKILL);
}

}  // namespace junkmill::testing
