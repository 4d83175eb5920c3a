// Starting the program on Windows: CreateProcess with files or pipes as its
// standard handles. Windows has no fork, no pseudo-terminal and none of the
// POSIX faults, so process.h offers none of those here.
#include <windows.h>

#include <cstdio>
#include <stdexcept>

#include "process.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

// Windows consoles write each line feed as CR LF. Read back as LF only where
// every line feed came so, so that a stray CR still fails a comparison.
std::string from_console(const std::string& text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      lf += '\n';
      ++i;
    } else if (text[i] == '\n') {
      return text;
    } else {
      lf += text[i];
    }
  }
  return lf;
}

SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

HANDLE open_handle(const std::string& path, DWORD access, DWORD disposition,
                   DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
  HANDLE handle = CreateFileA(path.c_str(), access, share, &inherited,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open " + path + ": error " +
                             std::to_string(GetLastError()));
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

std::string console_text(const std::string& text) {
  std::string console;
  for (const char c : text) {
    if (c == '\n') console += '\r';
    console += c;
  }
  return console;
}

// The answers come from a file, the way `< file` would give them.
Outcome run_program(const std::string& dir, const std::string& answers) {
  return run_program(dir, answers, Files{});
}

Outcome run_program(const std::string& dir, const std::string& answers,
                    const Files& files) {
  TempDir capture;
  auto path = [&](const std::string& file, const char* captured) {
    return file.empty() ? capture / captured : dir + "\\" + file;
  };
  const std::string in = path(files.in, "in");
  const std::string out = path(files.out, "out");
  const std::string err = path(files.err, "err");
  write_file(in, answers);
  HANDLE process =
      start(dir, open_handle(in, GENERIC_READ, OPEN_EXISTING),
            files.append ? open_handle(out, FILE_APPEND_DATA, OPEN_ALWAYS)
                         : open_handle(out, GENERIC_WRITE, CREATE_ALWAYS),
            files.err_read_only
                ? open_handle(err, GENERIC_READ, OPEN_EXISTING,
                              files.err_denies_writers
                                  ? FILE_SHARE_READ
                                  : FILE_SHARE_READ | FILE_SHARE_WRITE)
                : open_handle(err, GENERIC_WRITE, CREATE_ALWAYS));
  Outcome outcome;
  const int limit_ms = allowed_ms(run_limit_ms);
  const bool ended =
      WaitForSingleObject(process, static_cast<DWORD>(limit_ms)) ==
      WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process, 128 + 9);  // as if killed
  outcome.status = wait_for(process);
  outcome.out = from_console(contents(out).value_or(""));
  outcome.err = from_console(contents(err).value_or(""));
  if (!ended) {
    fail_unended(limit_ms, "\"" + escaped(outcome.out) +
                               "\" and on standard error \"" +
                               escaped(outcome.err) + "\"");
  }
  return outcome;
}

struct Conversation::Child {
  HANDLE process = nullptr;
  HANDLE to = nullptr;
  HANDLE from = nullptr;
};

Conversation::Conversation(const std::string& dir)
    : child_(std::make_unique<Child>()) {
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  make_pipe(child_in, child_->to, true);
  make_pipe(child_->from, child_out, false);
  child_->process = start(dir, child_in, child_out,
                          open_handle("NUL", GENERIC_WRITE, OPEN_EXISTING));
}

Conversation::~Conversation() {
  if (child_->to != nullptr) CloseHandle(child_->to);
  if (child_->process != nullptr) {
    TerminateProcess(child_->process, 128 + 9);  // as if killed
    (void)wait_for(child_->process);
  }
  if (child_->from != nullptr) CloseHandle(child_->from);
}

void Conversation::type(const std::string& text) {
  if (child_->to == nullptr) return;
  DWORD written = 0;
  WriteFile(child_->to, text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

bool Conversation::read_some(int wait_ms) {
  DWORD available = 0;
  if (!PeekNamedPipe(child_->from, nullptr, 0, nullptr, &available, nullptr)) {
    return false;
  }
  if (available == 0) {
    Sleep(static_cast<DWORD>(wait_ms < 10 ? wait_ms : 10));
    return true;
  }
  char block[4096];
  DWORD got = 0;
  if (!ReadFile(child_->from, block, sizeof block, &got, nullptr)) {
    return false;
  }
  shown_.append(block, got);
  return true;
}

int Conversation::finish() {
  if (child_->to != nullptr) CloseHandle(child_->to);
  child_->to = nullptr;
  // A program that still runs, for whatever reason, is not waited for long.
  const int limit_ms = allowed_ms(10000);
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(limit_ms);
  const auto left_ms = [deadline] {
    const auto left = static_cast<LONG>(deadline - GetTickCount());
    return left > 0 ? static_cast<DWORD>(left) : DWORD{0};
  };
  while (left_ms() > 0 && read_some(100)) {
  }
  const bool ended =
      WaitForSingleObject(child_->process, left_ms()) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(child_->process, 128 + 9);  // as if killed
  const int status = wait_for(child_->process);
  child_->process = nullptr;
  if (!ended) fail_unended(limit_ms, "\"" + escaped(shown_) + "\"");
  return status;
}

}  // namespace junkmill::testing
