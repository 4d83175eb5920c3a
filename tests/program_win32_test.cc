// The program on Windows as a whole process: the refusals Windows alone
// calls for, in the words the user reads, and standard output to a device.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace junkmill::testing
