#include "process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace junkmill::testing {
namespace {

int open_or_throw(const std::string& path) {
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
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

void feed(int fd, std::size_t token_bytes, const std::string& answers) {
  const std::string block(1 << 16, 'n');
  bool open = true;
  for (; open && token_bytes >= block.size(); token_bytes -= block.size()) {
    open = send(fd, block);
  }
  if (open && send(fd, std::string(token_bytes, 'n'))) send(fd, answers);
  close(fd);
}

}  // namespace

Outcome run_program(const std::string& dir, const std::string& answers,
                    const Options& options) {
  // A program that leaves input unread must not take the test down with it.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir capture;
  const int out_fd = open_or_throw(capture / "out");
  const int err_fd = open_or_throw(capture / "err");
  int in_pipe[2];
  int out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make a pipe");
  }
  close(out_pipe[0]);  // the broken pipe's reader is gone before the start

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    // Only calls that are safe between fork and exec from here on.
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (options.stdin_open) {
      dup2(in_pipe[0], 0);
    } else {
      close(0);
    }
    switch (options.stdout_mode) {
      case Output::captured:
        dup2(out_fd, 1);
        break;
      case Output::closed:
        close(1);
        break;
      case Output::broken_pipe:
        dup2(out_pipe[1], 1);
        break;
    }
    dup2(err_fd, 2);
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execl(JUNKMILL_PROGRAM, JUNKMILL_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(out_fd);
  close(err_fd);
  std::thread feeder(feed, in_pipe[1], options.token_bytes, answers);

  Outcome outcome;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    throw std::runtime_error("cannot wait for the program");
  }
  feeder.join();
  outcome.status =
      WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peak_kib = usage.ru_maxrss;
  outcome.out = contents(capture / "out");
  outcome.err = contents(capture / "err");
  return outcome;
}

}  // namespace junkmill::testing
