#include "process.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <thread>
#endif

namespace junkmill::testing {
namespace {

#ifdef _WIN32
constexpr const char* line_end = "\r\n";
#else
constexpr const char* line_end = "\n";
#endif

// Windows consoles write each line feed as CR LF. Read back as LF only where
// every line feed came so, so that a stray CR still fails a comparison.
std::string from_console(const std::string& text) {
  const std::string end = line_end;
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, end.size(), end) == 0) {
      lf += '\n';
      i += end.size() - 1;
    } else if (text[i] == '\n') {
      return text;
    } else {
      lf += text[i];
    }
  }
  return lf;
}

std::string to_console(const std::string& text) {
  std::string console;
  for (const char c : text) {
    if (c == '\n') {
      console += line_end;
    } else {
      console += c;
    }
  }
  return console;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

const std::string banner = "\n Junkmill v1.0 By: O-BRIX\n\n File: ";
const std::string prompts = banner + " Size: ";

std::string announced(const std::string& name, int count) {
  return prompts + "\n Creating " + name + " with " + std::to_string(count) +
         " bytes...\n";
}

#ifdef _WIN32

namespace {

SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE handle =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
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

// Starts the program in dir with the given standard handles, which it
// inherits, and closes the parent's copies of them.
HANDLE start(const std::string& dir, HANDLE in, HANDLE out, HANDLE err) {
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
  CloseHandle(child.hThread);
  return child.hProcess;
}

int wait_for(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

// A pipe whose one end, the child's, is inherited.
void make_pipe(HANDLE& read_end, HANDLE& write_end, bool child_reads) {
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
    throw std::runtime_error("cannot make a pipe");
  }
  SetHandleInformation(child_reads ? write_end : read_end, HANDLE_FLAG_INHERIT,
                       0);
}

}  // namespace

// Windows has no fork; the answers come from a file, the way `< file` would
// give them.
Outcome run_program(const std::string& dir, const std::string& answers) {
  TempDir capture;
  write_file(capture / "in", answers);
  HANDLE process =
      start(dir, open_handle(capture / "in", GENERIC_READ, OPEN_EXISTING),
            open_handle(capture / "out", GENERIC_WRITE, CREATE_ALWAYS),
            open_handle(capture / "err", GENERIC_WRITE, CREATE_ALWAYS));
  Outcome outcome;
  outcome.status = wait_for(process);
  outcome.out = from_console(contents(capture / "out"));
  outcome.err = from_console(contents(capture / "err"));
  return outcome;
}

Conversation::Conversation(const std::string& dir) {
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  make_pipe(child_in, to_child_, true);
  make_pipe(from_child_, child_out, false);
  process_ = start(dir, child_in, child_out,
                   open_handle("NUL", GENERIC_WRITE, OPEN_EXISTING));
}

Conversation::~Conversation() {
  if (process_ != nullptr) finish();
  if (from_child_ != nullptr) CloseHandle(from_child_);
}

void Conversation::type(const std::string& text) const {
  DWORD written = 0;
  WriteFile(to_child_, text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

bool Conversation::read_some(int wait_ms) {
  DWORD available = 0;
  if (!PeekNamedPipe(from_child_, nullptr, 0, nullptr, &available, nullptr)) {
    return false;
  }
  if (available == 0) {
    Sleep(static_cast<DWORD>(wait_ms < 10 ? wait_ms : 10));
    return true;
  }
  char block[4096];
  DWORD got = 0;
  if (!ReadFile(from_child_, block, sizeof block, &got, nullptr)) return false;
  shown_.append(block, got);
  return true;
}

int Conversation::finish() {
  if (to_child_ != nullptr) CloseHandle(to_child_);
  to_child_ = nullptr;
  const int status = wait_for(process_);
  process_ = nullptr;
  return status;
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

// What the child's standard descriptors become; -1 leaves one closed.
struct Streams {
  int in;
  int out;
  int err;
};

// Starts the program in dir. The descriptors given are the parent's, opened
// close-on-exec; the child gets copies in place of its standard ones.
pid_t start(const std::string& dir, const Streams& streams,
            long file_size_limit = -1) {
  // A program that leaves input unread must not take the test down with it.
  std::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid > 0) return pid;
  // Only calls that are safe between fork and exec from here on.
  if (chdir(dir.c_str()) != 0) _exit(126);
  // Moved out of the way first, in case one of them already is 0, 1 or 2.
  int moved[] = {streams.in, streams.out, streams.err};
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
  if (file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(file_size_limit),
                       static_cast<rlim_t>(file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  execl(JUNKMILL_PROGRAM, JUNKMILL_PROGRAM, static_cast<char*>(nullptr));
  _exit(127);
}

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot pipe");
}

}  // namespace

Outcome run_program(const std::string& dir, const std::string& answers) {
  return run_program(dir, answers, Options{});
}

Outcome run_program(const std::string& dir, const std::string& answers,
                    const Options& options) {
  TempDir capture;
  int in_pipe[2];
  int out_pipe[2];
  make_pipe(in_pipe);
  make_pipe(out_pipe);
  close(out_pipe[0]);  // the broken pipe's reader is gone before the start
  int out = -1;
  switch (options.stdout_mode) {
    case Output::captured:
      out = open_or_throw(capture / "out");
      break;
    case Output::closed:
      break;
    case Output::broken_pipe:
      out = out_pipe[1];
      break;
    case Output::full:
      out = open("/dev/full", O_WRONLY | O_CLOEXEC);
      break;
  }
  const int err = open_or_throw(capture / "err");
  const pid_t pid = start(dir, {options.stdin_open ? in_pipe[0] : -1, out, err},
                          options.file_size_limit);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (out != out_pipe[1] && out >= 0) close(out);
  close(err);
  std::thread feeder(feed, in_pipe[1], options.token_bytes, answers);

  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    throw std::runtime_error("cannot wait for the program");
  }
  feeder.join();
  Outcome outcome;
  outcome.status = exit_status(status);
  outcome.peak_kib = usage.ru_maxrss;
  if (options.stdout_mode == Output::captured) {
    outcome.out = from_console(contents(capture / "out"));
  }
  outcome.err = from_console(contents(capture / "err"));
  return outcome;
}

Conversation::Conversation(const std::string& dir) {
  int in_pipe[2];
  int out_pipe[2];
  make_pipe(in_pipe);
  make_pipe(out_pipe);
  pid_ = start(dir, {in_pipe[0], out_pipe[1], 2});
  close(in_pipe[0]);
  close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
}

Conversation::~Conversation() {
  if (pid_ > 0) finish();
  close(from_child_);
}

void Conversation::type(const std::string& text) const {
  send(to_child_, text);
}

bool Conversation::read_some(int wait_ms) {
  pollfd poller{from_child_, POLLIN, 0};
  if (poll(&poller, 1, wait_ms) <= 0) return true;  // nothing yet
  char block[4096];
  const ssize_t n = read(from_child_, block, sizeof block);
  if (n <= 0) return false;
  shown_.append(block, static_cast<std::size_t>(n));
  return true;
}

int Conversation::finish() {
  if (to_child_ >= 0) close(to_child_);
  to_child_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return exit_status(status);
}

#endif

bool Conversation::shows(const std::string& text, int limit_ms) {
  const std::string expected = to_console(text);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!ends_with(shown_, expected)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !read_some(static_cast<int>(left))) return false;
  }
  return true;
}

}  // namespace junkmill::testing
