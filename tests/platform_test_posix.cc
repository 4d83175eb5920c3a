// The POSIX file creation with its steps made to fail: the stream that
// cannot be made, the file system without locks, a file saved over the name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform_posix_seam.h"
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

// A lock that gives its replies in turn, 0 or the errno of a failure, and
// succeeds past them. It records the operations asked for, and can run a
// step of another program's the first time the run waits.
struct ScriptedLock {
  std::vector<int> replies;
  std::vector<int> operations;
  void (*while_waiting)() = nullptr;
};
ScriptedLock script;

int scripted_lock(int /*fd*/, int operation) {
  const std::size_t call = script.operations.size();
  script.operations.push_back(operation);
  if (operation == LOCK_EX && script.while_waiting != nullptr) {
    std::exchange(script.while_waiting, nullptr)();
  }
  if (call >= script.replies.size() || script.replies[call] == 0) return 0;
  errno = script.replies[call];
  return -1;
}

TEST(CreateOutput, WaitGoesOnThroughSignalsButNotOtherFailures) {
  constexpr int try_lock = LOCK_EX | LOCK_NB;
  const struct {
    std::vector<int> replies;
    std::vector<int> operations;
  } cases[] = {
      // A signal cuts the wait short: it is begun again.
      {{EWOULDBLOCK, EINTR, EINTR}, {try_lock, LOCK_EX, LOCK_EX, LOCK_EX}},
      // Any other failure of the wait is a file system without locks.
      {{EWOULDBLOCK, ENOLCK}, {try_lock, LOCK_EX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.replies));
    TempDir dir;
    const std::string path = dir / "a.txt";
    const CountedNotice notice;
    script = {c.replies, {}, nullptr};
    const Opened opened =
        create(path, "older", {scripted_lock, fdopen}, notice);
    EXPECT_EQ(script.operations, c.operations) << "the locks asked for";
    EXPECT_EQ(notice.told(), 1);
    ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
    EXPECT_EQ(std::fclose(opened.file), 0);
    EXPECT_EQ(contents(path), "") << "the file was not emptied";
  }
}

std::string waited_path;

// Another program saves a new file over the name, and holds that one too.
void save_over() {
  write_file(waited_path + ".new", "newer");
  ASSERT_EQ(rename((waited_path + ".new").c_str(), waited_path.c_str()), 0);
}

TEST(CreateOutput, SecondWaitForANewFileGetsNoSecondNotice) {
  TempDir dir;
  waited_path = dir / "a.txt";
  const CountedNotice notice;
  script = {{EWOULDBLOCK, 0, EWOULDBLOCK, 0}, {}, save_over};
  const Opened opened =
      create(waited_path, "older", {scripted_lock, fdopen}, notice);
  EXPECT_EQ(script.operations.size(), 4U) << "the new file was not waited for";
  EXPECT_EQ(notice.told(), 1) << "the notice was given for each wait";
  ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
  EXPECT_EQ(std::fputs("x", opened.file), 1);
  EXPECT_EQ(std::fclose(opened.file), 0);
  EXPECT_EQ(contents(waited_path), "x") << "the new file was not the one made";
}

// The descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// The lock, free at once, is taken only after another program has saved a
// new file over the name the run has just opened.
int lock_after_saving_over(int fd, int operation) {
  if (lock_calls++ == 0) save_over();
  return flock(fd, operation);
}

TEST(CreateOutput, FileSavedOverTheNameBeforeTheLockIsTheOneFilled) {
  TempDir dir;
  waited_path = dir / "a.txt";
  write_file(waited_path, "older");
  const int old_file = open(waited_path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0);
  FilePtr out = scratch_stream();
  const std::size_t before = open_descriptors();
  const CountedNotice notice;
  lock_calls = 0;
  const Opened opened =
      create_output(waited_path.c_str(), {stdin, out.get(), stderr}, notice,
                    {lock_after_saving_over, fdopen});
  const std::size_t during = open_descriptors();
  const bool old_file_free = flock(old_file, LOCK_EX | LOCK_NB) == 0;
  char kept[16];
  const ssize_t n = pread(old_file, kept, sizeof kept, 0);
  close(old_file);
  ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
  EXPECT_EQ(std::fputs("x", opened.file), 1);
  EXPECT_EQ(std::fclose(opened.file), 0);
  EXPECT_EQ(contents(waited_path), "x") << "the new file was not the one made";
  EXPECT_EQ(std::string(kept, n > 0 ? std::size_t(n) : 0), "older")
      << "the file that lost the name was emptied";
  EXPECT_EQ(during, before + 1) << "the old file's descriptor was left open";
  EXPECT_TRUE(old_file_free) << "the old file was left locked";
  EXPECT_EQ(notice.told(), 0);
}

}  // namespace
}  // namespace junkmill::testing
