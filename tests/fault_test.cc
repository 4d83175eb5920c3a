// Faults only a POSIX system can stage: a full disk, a file size limit, closed
// or broken standard streams, file permissions, and the child's peak memory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "process.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

TEST(Fault, PermissionDeniedIsReported) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  write_file(dir / "ro.txt", "keep");
  // Mode 0400 denies writing even to the owner, and the kept text shows that the refusal came
  // before anything was emptied.
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0400), 0);
  const Outcome outcome = run_program(dir.path(), "ro.txt\n5\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, " Cannot create ro.txt: Permission denied\n");
  EXPECT_EQ(contents(dir / "ro.txt"), "keep");
}

TEST(Fault, FullDiskIsAFailure) {
  TempDir dir;
  // /dev/full can be opened but refuses every write with ENOSPC. A single byte may sit in a
  // stream's buffer until a flush or close, so the small count catches an error that shows only
  // there.
  for (const char* count : {"1", "32767"}) {
    SCOPED_TRACE(count);
    const Outcome outcome =
        run_program(dir.path(), std::string("/dev/full\n") + count + "\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out.find(" Done."), std::string::npos);
    EXPECT_EQ(outcome.err,
              " Cannot write /dev/full: No space left on device\n");
  }
}

TEST(Fault, WriteFailingAtTheLastBlockIsAFailure) {
  // The file size limit lets every block but the last one through.
  TempDir dir;
  Options options;
  // With blocks of 4096 bytes, for example, seven end at 28672, below the limit, and the last
  // would end at 32767, past it. Crossing it also raises SIGXFSZ, which kills a process by
  // default, so status 1 needs that signal ignored or caught.
  options.file_size_limit = 32000;
  const Outcome outcome = run_program(dir.path(), "a.txt\n32767\n", options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, announced("a.txt", 32767));
  EXPECT_EQ(outcome.err, " Cannot write a.txt: File too large\n");
}

TEST(Fault, UnusableConsoleIsAFailure) {
  TempDir dir;
  Options closed_in;
  closed_in.stdin_open = false;
  Outcome outcome = run_program(dir.path(), "a.txt\n5\n", closed_in);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, " Cannot read standard input: Bad file descriptor\n");

  const std::pair<Output, std::string> outputs[] = {
      {Output::closed, "Bad file descriptor"},
      {Output::broken_pipe, "Broken pipe"},
      {Output::full, "No space left on device"},
  };
  for (const auto& [mode, reason] : outputs) {
    SCOPED_TRACE(reason);
    Options options;
    options.stdout_mode = mode;
    outcome = run_program(dir.path(), "a.txt\n5\n", options);
    EXPECT_EQ(outcome.status, 1);  // and no file, since nothing was asked
    EXPECT_EQ(outcome.err,
              " Cannot write to standard output: " + reason + "\n");
  }
  // One folder served all four runs, so this single check covers each of them.
  EXPECT_FALSE(exists(dir / "a.txt"));
}

TEST(Fault, HugeNameIsRefusedInLittleMemory) {
  TempDir dir;
  // An ordinary run gives the baseline, which keeps the memory check independent of what the
  // program needs on this machine anyway.
  const long usual_kib = run_program(dir.path(), "a.txt\n5\n").peak_kib;
  Options options;
  options.token_bytes = std::size_t{64} << 20;
  const Outcome outcome = run_program(dir.path(), "\n5\n", options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, " File name is longer than 4095 bytes.\n");
  // The margin of 2 MiB is a 32nd of the 64 MiB set in token_bytes, so a run that stored the whole
  // name would exceed it.
  EXPECT_LT(outcome.peak_kib, usual_kib + 2048);
}

}  // namespace
}  // namespace junkmill::testing
