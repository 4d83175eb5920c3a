#include "process.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

namespace junkmill::testing {
namespace {

// Windows consoles write each line feed as CR LF. Read back as LF only where
// every line feed came so, so that a stray CR still fails a comparison.
std::string from_console(std::string text) {
#ifdef _WIN32
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return text;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    lf += text[i];
  }
  return lf;
#else
  return text;
#endif
}

}  // namespace

#ifdef _WIN32

namespace {

HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE handle = CreateFileA(path.c_str(), access, FILE_SHARE_READ, &inherited,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path);
  }
  return handle;
}

// The program is built beside the folder of the test executables.
std::string program_path() {
  char self[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string path(self, length);
  path.erase(path.find_last_of("\\/"));
  return path.substr(0, path.find_last_of("\\/")) + "\\junkmill.exe";
}

}  // namespace

// Windows has no fork; the answers come from a file, the way `< file` would
// give them.
Outcome run_program(const std::string& dir, const std::string& answers) {
  TempDir capture;
  write_file(capture / "in", answers);
  HANDLE in = open_handle(capture / "in", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = open_handle(capture / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = open_handle(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  const std::string program = program_path();
  std::string command_line = "\"" + program + "\"";
  // Under wine a start can fail now and then while the machine is busy, so
  // a failed start is tried again before it fails the test.
  DWORD start_error = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr,
                       TRUE, 0, nullptr, dir.c_str(), &startup, &child)) {
      start_error = 0;
      break;
    }
    start_error = GetLastError();
    std::fprintf(stderr, "starting %s failed with error %lu\n", program.c_str(),
                 static_cast<unsigned long>(start_error));
    Sleep(200);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (start_error != 0) {
    throw std::runtime_error("cannot start " + program + ": error " +
                             std::to_string(start_error));
  }
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);

  Outcome outcome;
  outcome.status = static_cast<int>(code);
  outcome.out = from_console(contents(capture / "out"));
  outcome.err = from_console(contents(capture / "err"));
  return outcome;
}

#else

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

Outcome run_program(const std::string& dir, const std::string& answers) {
  return run_program(dir, answers, Options{});
}

Outcome run_program(const std::string& dir, const std::string& answers,
                    const Options& options) {
  // A program that leaves input unread must not take the test down with it.
  std::signal(SIGPIPE, SIG_IGN);
  TempDir capture;
  const int out_fd = options.stdout_mode == Output::full
                         ? open("/dev/full", O_WRONLY | O_CLOEXEC)
                         : open_or_throw(capture / "out");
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
      case Output::full:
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
  if (options.stdout_mode == Output::captured) {
    outcome.out = from_console(contents(capture / "out"));
  }
  outcome.err = from_console(contents(capture / "err"));
  return outcome;
}

#endif

}  // namespace junkmill::testing
