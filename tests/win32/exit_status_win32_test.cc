// The program's whole exit status as a Windows parent sees it, through
// GetExitCodeProcess. Wine gives a Linux parent only the status's low byte,
// in which STATUS_CONTROL_C_EXIT, 0xC000013A, is 0x3A, so the console test
// cannot tell it from 0x13A.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "built_program_win32.h"
#include "console_event_win32.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

// How long the program has to show the notice, and to end once it should.
constexpr DWORD limit_ms = 10000;

std::string hex(DWORD status) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX",
                static_cast<unsigned long>(status));
  return text;
}

class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const {
    return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
  }
  void reset(HANDLE handle = nullptr) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// The milliseconds left until deadline, a GetTickCount value.
DWORD left_until(DWORD deadline) {
  const auto left = static_cast<LONG>(deadline - GetTickCount());
  return left > 0 ? static_cast<DWORD>(left) : 0;
}

// The program, started in dir with the answers through a pipe that is
// closed then, and with its output and errors through one other pipe. One
// still running at the end of the scope is killed.
class Started {
 public:
  Started(const std::string& dir, const std::string& answers) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    if (!CreatePipe(&in_read, &in_write, &inherited, 0)) {
      start_error_ = GetLastError();
      return;
    }
    Handle child_in(in_read);
    Handle answers_end(in_write);
    if (!CreatePipe(&out_read, &out_write, &inherited, 0)) {
      start_error_ = GetLastError();
      return;
    }
    Handle child_out(out_write);
    output_.reset(out_read);
    SetHandleInformation(answers_end.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0);
    DWORD written = 0;
    if (!WriteFile(answers_end.get(), answers.data(),
                   static_cast<DWORD>(answers.size()), &written, nullptr)) {
      start_error_ = GetLastError();
      return;
    }
    answers_end.reset();

    const std::wstring program = built_program();
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in.get();
    startup.hStdOutput = child_out.get();
    startup.hStdError = child_out.get();
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr,
                        TRUE, 0, nullptr,
                        std::filesystem::u8path(dir).wstring().c_str(),
                        &startup, &child)) {
      start_error_ = GetLastError();
      return;
    }
    CloseHandle(child.hThread);
    process_.reset(child.hProcess);
  }

  ~Started() {
    if (process_.valid() &&
        WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_.get(), 128 + 9);  // as if killed
      WaitForSingleObject(process_.get(), limit_ms);
    }
  }

  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  ::testing::AssertionResult started() const {
    if (process_.valid()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the program did not start: error " << start_error_;
  }

  // Reads the output until it holds text, for at most limit_ms.
  ::testing::AssertionResult shows(const std::string& text) {
    const DWORD deadline = GetTickCount() + limit_ms;
    while (shown_.find(text) == std::string::npos) {
      if (left_until(deadline) == 0 || !read_some()) {
        return ::testing::AssertionFailure()
               << "never showed \"" << text << "\", but \"" << escaped(shown_)
               << "\"";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // Reads the output to its end and waits for the program, for at most
  // limit_ms; its whole exit status then.
  ::testing::AssertionResult ends(DWORD& status) {
    const DWORD deadline = GetTickCount() + limit_ms;
    while (left_until(deadline) > 0 && read_some()) {
    }
    if (WaitForSingleObject(process_.get(), left_until(deadline)) !=
        WAIT_OBJECT_0) {
      return ::testing::AssertionFailure()
             << "the program did not end within " << limit_ms
             << " ms; it showed \"" << escaped(shown_) << "\"";
    }
    if (!GetExitCodeProcess(process_.get(), &status)) {
      return ::testing::AssertionFailure()
             << "no exit status: error " << GetLastError();
    }
    return ::testing::AssertionSuccess();
  }

  HANDLE process() const { return process_.get(); }
  const std::string& shown() const { return shown_; }

 private:
  // What has come; false once the output has closed.
  bool read_some() {
    DWORD available = 0;
    if (!PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available,
                       nullptr)) {
      return false;
    }
    if (available == 0) {
      Sleep(10);
      return true;
    }
    char block[4096];
    DWORD got = 0;
    if (!ReadFile(output_.get(), block, sizeof block, &got, nullptr)) {
      return false;
    }
    shown_.append(block, got);
    return true;
  }

  Handle process_;
  Handle output_;
  DWORD start_error_ = 0;
  std::string shown_;
};

struct StatusCase {
  const char* what;
  std::string answers;
  DWORD expected;
};

TEST(ExitStatusWin32, RunsEndWithTheirWholeStatus) {
  const StatusCase cases[] = {
      {"a file made", "made.txt 5\n", 0},
      {"a size that is no number", "refused.txt abc\n", 1},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Started run(dir.path(), c.answers);
    ASSERT_TRUE(run.started());
    DWORD status = 0;
    ASSERT_TRUE(run.ends(status));
    EXPECT_EQ(hex(status), hex(c.expected))
        << "the whole exit status; the program showed \""
        << escaped(run.shown()) << "\"";
  }
}

// Ctrl+C's or Ctrl+Break's event while the run waits for another program
// that holds the file, sent once, as Windows' console sends it.
TEST(ExitStatusWin32, AnEventDuringTheWaitEndsWithControlCExit) {
  const std::pair<const char*, DWORD> events[] = {
      {"Ctrl+C", CTRL_C_EVENT}, {"Ctrl+Break", CTRL_BREAK_EVENT}};
  for (const auto& [key, event] : events) {
    SCOPED_TRACE(key);
    TempDir dir;
    write_file(dir / "held.txt", "precious");
    // As another program busy with it holds it: writing denied to others.
    const Handle held(
        CreateFileW(std::filesystem::u8path(dir / "held.txt").wstring().c_str(),
                    GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid())
        << "cannot hold the file: error " << GetLastError();
    Started run(dir.path(), "held.txt 5\n");
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(
        run.shows(" Waiting for another program to finish with held.txt..."));
    ASSERT_TRUE(send_console_event(run.process(), event))
        << key << "'s event could not be sent: error " << GetLastError();
    DWORD status = 0;
    ASSERT_TRUE(run.ends(status)) << "after one " << key;
    EXPECT_EQ(hex(status), hex(STATUS_CONTROL_C_EXIT))
        << "the whole exit status after " << key
        << ", not STATUS_CONTROL_C_EXIT; the program showed \""
        << escaped(run.shown()) << "\"";
    EXPECT_EQ(contents(dir / "held.txt"), "precious");
  }
}

}  // namespace
}  // namespace junkmill::testing
