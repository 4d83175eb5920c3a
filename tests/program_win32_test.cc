// The program on Windows as a whole process: the refusals Windows alone
// calls for, in the words the user reads, and standard output to a device.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "process.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

struct OwnStream {
  const char* stream;
  std::string name;  // as given
  Files files;
  std::string reason;
};

// Each file is held by the run's own stream, which the open would wait on
// for ever; the run refuses it at once and leaves it as it was.
TEST(ProgramWin32, FilesOfTheRunsOwnStreamsAreNamed) {
  const OwnStream cases[] = {
      {"standard output",
       "same.txt",
       {"", "same.txt", "", false},
       "it is the file standard output goes to"},
      {"standard output appending",
       ".\\SAME.TXT",
       {"", "same.txt", "", true},
       "it is the file standard output goes to"},
      {"standard error",
       "same.txt",
       {"", "", "same.txt", false},
       "it is the file standard error goes to"},
      {"standard input",
       "same.txt",
       {"same.txt", "", "", false},
       "it is the file standard input comes from"},
  };
  for (const OwnStream& c : cases) {
    SCOPED_TRACE(c.stream);
    TempDir dir;
    write_file(dir / "same.txt", "older\r\n");  // as the run's lines end
    const std::string answers = c.name + "\n5\n";
    const Outcome outcome = run_program(dir.path(), answers, c.files);
    const std::string message =
        " Cannot create " + c.name + ": " + c.reason + "\n";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(first_difference(message, outcome.err), "");
    const std::string older = c.files.append ? "older\n" : "";
    EXPECT_EQ(first_difference(older + announced(c.name, 5), outcome.out), "");
    if (!c.files.in.empty()) {
      EXPECT_EQ(contents(dir / "same.txt"), answers);
    }
  }
}

TEST(ProgramWin32, NamesWindowsWouldChangeAreNamed) {
  TempDir dir;
  write_file(dir / "keep", "precious");
  std::filesystem::create_directory(dir / "sub");
  for (const std::string name : {"keep.", "keep..", "sub.\\a.txt"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = run_program(dir.path(), name + "\n5\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(first_difference(" Cannot create " + name +
                                   ": Windows would drop the dots and spaces "
                                   "at the end of a name or folder\n",
                               outcome.err),
              "");
    EXPECT_EQ(outcome.out, announced(name, 5));
  }
  EXPECT_EQ(contents(dir / "keep"), "precious");
  EXPECT_FALSE(exists(dir / "sub\\a.txt"));
}

// NUL is a character device, as a console is, but no console: written as a
// file, it takes everything.
TEST(ProgramWin32, StandardOutputToNulIsWrittenAsAFile) {
  TempDir dir;
  const Outcome outcome =
      run_program(dir.path(), "a.txt\n5\n", {"", "NUL", "", false});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

// Another program's client has the pipe's one instance. The C library's
// errno for that is "Invalid argument", which would be no reason at all.
TEST(ProgramWin32, BusyPipeIsNamedBusy) {
  TempDir dir;
  const std::string name =
      "\\\\.\\pipe\\junkmill-busy-" + std::to_string(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  const HANDLE client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  const DWORD client_error = GetLastError();
  const Outcome outcome = run_program(dir.path(), name + "\n5\n");
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  CloseHandle(server);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << "error " << client_error;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(first_difference(
                " Cannot create " + name + ": all pipe instances are busy\n",
                outcome.err),
            "");
}

// With the \\?\ prefix Windows takes a name as it is, so a name that ends
// in dots makes the file of that very name.
TEST(ProgramWin32, VerbatimNamesKeepTheirDots) {
  TempDir dir;
  write_file(dir / "keep", "precious");
  for (const std::string base : {"keep.", "keep.."}) {
    const std::string name = "\\\\?\\" + dir.path() + "\\" + base;
    SCOPED_TRACE(name);
    const Outcome outcome = run_program(dir.path(), name + "\n5\n");
    const std::optional<std::size_t> size = size_of(name);
    // Only its own name removes such a file, not the folder's removal.
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(name), ignored);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(size, 5U) << "the name was not opened as given";
  }
  EXPECT_EQ(contents(dir / "keep"), "precious");
}

}  // namespace
}  // namespace junkmill::testing
