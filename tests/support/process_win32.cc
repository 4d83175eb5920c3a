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

// The program's handle of an output's file at path, open as stream says.
HANDLE open_output(const std::string& path, const Stream& stream) {
  switch (stream.access) {
    case Stream::Access::read:
      return open_handle(path, GENERIC_READ, OPEN_EXISTING);
    case Stream::Access::read_write:
      return open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    case Stream::Access::read_denying_writers:
      return open_handle(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    case Stream::Access::usual:
      break;
  }
  return stream.append ? open_handle(path, FILE_APPEND_DATA, OPEN_ALWAYS)
                       : open_handle(path, GENERIC_WRITE, CREATE_ALWAYS);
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

// Only files here: the answers from one, the way `< file` would give them.
Outcome run_program(const std::string& dir, const std::string& answers,
                    const Redirections& redirections) {
  const Stream in = redirections.in.value_or(Stream::file());
  const Stream out = redirections.out.value_or(Stream::file());
  const Stream err = redirections.err.value_or(Stream::file());
  const char* const names[] = {"standard input", "standard output",
                               "standard error"};
  const Stream* const streams[] = {&in, &out, &err};
  for (int i = 0; i < 3; ++i) {
    if (streams[i]->kind != Stream::Kind::file) {
      no_such_stream("run_program", names[i]);
    }
  }
  if (in.access != Stream::Access::usual) {
    no_such_stream("run_program", names[0]);
  }
  TempDir capture;
  auto path = [&](const Stream& stream, const char* own) {
    return stream.name.empty() ? capture / own : path_in(dir, stream.name);
  };
  write_file(path(in, "in"), answers);
  HANDLE process = start(
      dir, open_handle(path(in, "in"), GENERIC_READ, OPEN_EXISTING),
      open_output(path(out, "out"), out), open_output(path(err, "err"), err));
  Outcome outcome;
  const int limit_ms = allowed_ms(run_limit_ms);
  const bool ended =
      WaitForSingleObject(process, static_cast<DWORD>(limit_ms)) ==
      WAIT_OBJECT_0;
  if (!ended) TerminateProcess(process, 128 + 9);  // as if killed
  outcome.status = wait_for(process);
  outcome.out = from_console(contents(path(out, "out")).value_or(""));
  outcome.err = from_console(contents(path(err, "err")).value_or(""));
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

// Pipes for the answers and what it shows, a file for standard error.
Conversation::Conversation(const std::string& dir,
                           const Redirections& redirections)
    : child_(std::make_unique<Child>()) {
  const Stream err = redirections.err.value_or(Stream::file(null_device));
  if (redirections.in.value_or(Stream::pipe()).kind != Stream::Kind::pipe) {
    no_such_stream("a Conversation", "standard input");
  }
  if (redirections.out.value_or(Stream::pipe()).kind != Stream::Kind::pipe) {
    no_such_stream("a Conversation", "standard output");
  }
  if (err.kind != Stream::Kind::file || err.name.empty()) {
    no_such_stream("a Conversation", "standard error");
  }
  HANDLE child_in = nullptr;
  HANDLE child_out = nullptr;
  make_pipe(child_in, child_->to, true);
  make_pipe(child_->from, child_out, false);
  child_->process =
      start(dir, child_in, child_out, open_output(path_in(dir, err.name), err));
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
