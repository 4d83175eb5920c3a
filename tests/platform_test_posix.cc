// The POSIX file creation with its steps made to fail: the stream that
// cannot be made, the file system without locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform_posix.h"
#include "stand_in_files.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

std::FILE* out_of_memory(int /*fd*/, const char* /*mode*/) {
  errno = ENOMEM;
  return nullptr;
}

// The seam takes plain functions, so the lock's stand-in counts in a global.
// It gives in after many calls, so that a lock tried for ever ends the test.
int lock_calls = 0;
int no_locks(int /*fd*/, int /*operation*/) {
  if (++lock_calls > 100) return 0;
  errno = ENOLCK;
  return -1;
}

// Creates path, which holds older, through steps.
Opened create(const std::string& path, const std::string& older,
              const OutputSteps& steps, const CountedNotice& notice) {
  write_file(path, older);
  FilePtr out = scratch_stream();
  return create_output(path.c_str(), {stdin, out.get(), stderr}, notice, steps);
}

TEST(CreateOutput, StreamThatCannotBeMadeLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const CountedNotice notice;
  const Opened opened =
      create(path, "precious", {flock, out_of_memory}, notice);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_EQ(opened.error, ENOMEM);
  EXPECT_EQ(contents(path), "precious")
      << "the file was emptied before its stream was made";
  // Nothing is left open: the lock is free again.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the failed run kept the lock";
  close(fd);
}

TEST(CreateOutput, FileSystemWithoutLocksIsWrittenWithoutWaiting) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const CountedNotice notice;
  lock_calls = 0;
  const Opened opened = create(path, "older", {no_locks, fdopen}, notice);
  EXPECT_EQ(lock_calls, 1) << "a lock the file system refuses was tried again";
  EXPECT_EQ(notice.told(), 0);
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(std::fclose(opened.file), 0);
  EXPECT_EQ(contents(path), "") << "the file was not emptied";
}

}  // namespace
}  // namespace junkmill::testing
