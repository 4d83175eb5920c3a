// The POSIX file creation with its steps made to fail: the stream that
// cannot be made, the file that cannot be emptied, the lock that fails, a
// file saved over the name, and the standard descriptors closed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform_posix_seam.h"
#include "stand_in_files.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

// The seam takes plain functions, so the lock's stand-in counts in a global.
// It gives in after many calls, so that a lock tried for ever ends the test.
int lock_calls = 0;
int no_locks(int /*fd*/, int /*operation*/) {
  if (++lock_calls > 100) return 0;
  errno = ENOLCK;
  return -1;
}

std::FILE* out_of_memory(int /*fd*/, const char* /*mode*/) {
  errno = ENOMEM;
  return nullptr;
}

int cannot_empty(int /*fd*/, off_t /*length*/) {
  errno = EIO;
  return -1;
}

// Creates path, which holds older or is new, through steps.
Opened create(const std::string& path, const std::optional<std::string>& older,
              const OutputSteps& steps, const CountedNotice& notice) {
  if (older) write_file(path, *older);
  FilePtr out = scratch_stream();
  return create_output(path.c_str(), {stdin, out.get(), stderr}, notice, steps);
}

TEST(PlatformPosix, FileSystemWithoutLocksIsWrittenWithoutWaiting) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const CountedNotice notice;
  lock_calls = 0;
  const Opened opened =
      create(path, "older", {no_locks, fdopen, ftruncate}, notice);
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

TEST(PlatformPosix, WaitGoesOnThroughSignals) {
  constexpr int try_lock = LOCK_EX | LOCK_NB;
  const struct {
    std::vector<int> replies;
    std::vector<int> operations;
  } cases[] = {
      // A signal cuts the wait short: it is begun again.
      {{EWOULDBLOCK, EINTR, EINTR}, {try_lock, LOCK_EX, LOCK_EX, LOCK_EX}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.replies));
    TempDir dir;
    const std::string path = dir / "a.txt";
    const CountedNotice notice;
    script = {c.replies, {}, nullptr};
    const Opened opened =
        create(path, "older", {scripted_lock, fdopen, ftruncate}, notice);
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

// Another program removes the name.
void remove_name() { ASSERT_EQ(unlink(waited_path.c_str()), 0); }

TEST(PlatformPosix, SecondWaitForANewFileGetsNoSecondNotice) {
  TempDir dir;
  waited_path = dir / "a.txt";
  const CountedNotice notice;
  script = {{EWOULDBLOCK, 0, EWOULDBLOCK, 0}, {}, save_over};
  const Opened opened =
      create(waited_path, "older", {scripted_lock, fdopen, ftruncate}, notice);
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

TEST(PlatformPosix, FileSavedOverTheNameBeforeTheLockIsTheOneFilled) {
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
                    {lock_after_saving_over, fdopen, ftruncate});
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

TEST(PlatformPosix, StandardOutputsFileIsRefusedAndLeftClosed) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  write_file(path, "older");
  FilePtr out(std::fopen(path.c_str(), "a"));
  ASSERT_NE(out, nullptr);
  const std::size_t before = open_descriptors();
  const CountedNotice notice;
  const Opened opened = create_output(path.c_str(), {stdin, out.get(), stderr},
                                      notice, {flock, fdopen, ftruncate});
  EXPECT_EQ(opened.file, nullptr) << "the run went on with the file";
  if (opened.file != nullptr) std::fclose(opened.file);
  EXPECT_EQ(opened.refusal, Refusal::standard_output_file);
  EXPECT_EQ(open_descriptors(), before) << "the refused file was left open";
  EXPECT_EQ(contents(path), "older");
}

TEST(PlatformPosix,
     FailureBeforeTheFirstWriteLeavesNoFileMadeAndOthersAsTheyWere) {
  // A step that fails after the open: a new file is removed again, an
  // existing one is left untouched and unlocked; a file another program saved
  // over the name during the wait is not the run's to remove. Whatever it
  // finds of the name then, the failure keeps its own reason.
  const struct {
    const char* what;
    std::vector<int> replies;  // the lock's, as scripted_lock gives them
    std::FILE* (*make_stream)(int, const char*);
    int (*empty)(int, off_t);
    int error;
    void (*meanwhile)();  // another program's step during the wait
  } cases[] = {
      {"stream cannot be made", {}, out_of_memory, ftruncate, ENOMEM, nullptr},
      {"file cannot be emptied", {}, fdopen, cannot_empty, EIO, nullptr},
      {"wait for the holder fails",
       {EWOULDBLOCK, ENOLCK},
       fdopen,
       ftruncate,
       ENOLCK,
       nullptr},
      {"wait fails once the name was saved over",
       {EWOULDBLOCK, ENOLCK},
       fdopen,
       ftruncate,
       ENOLCK,
       save_over},
      {"wait fails once the name was removed",
       {EWOULDBLOCK, ENOLCK},
       fdopen,
       ftruncate,
       ENOLCK,
       remove_name},
  };
  for (const auto& c : cases) {
    for (const auto& older : {std::optional<std::string>(),
                              std::optional<std::string>("precious")}) {
      SCOPED_TRACE(std::string(c.what) +
                   (older ? ", existing file" : ", new file"));
      TempDir dir;
      waited_path = dir / "a.txt";
      const CountedNotice notice;
      script = {c.replies, {}, c.meanwhile};
      const std::size_t before = open_descriptors();
      const Opened opened = create(
          waited_path, older, {scripted_lock, c.make_stream, c.empty}, notice);
      EXPECT_EQ(opened.file, nullptr) << "the run went on with the file";
      if (opened.file != nullptr) std::fclose(opened.file);
      EXPECT_EQ(open_descriptors(), before) << "the file was left open";
      EXPECT_EQ(opened.error, c.error) << std::strerror(opened.error);
      EXPECT_EQ(opened.refusal, Refusal::none);
      EXPECT_EQ(notice.told(), c.replies.empty() ? 0 : 1);
      std::optional<std::string> left = older;
      if (c.meanwhile == save_over) left = "newer";
      if (c.meanwhile == remove_name) left.reset();
      EXPECT_EQ(contents(waited_path), left)
          << (left ? "the file was not left as it was"
                   : "the file made was left behind");
      if (!left) continue;
      // Nothing is left open: the lock is free again.
      const int fd = open(waited_path.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0)
          << "the failed run kept the lock";
      close(fd);
    }
  }
}

// Closes one of the test process's standard descriptors while in scope, as a
// run may be started with it closed, and opens it again after.
class ClosedDescriptor {
 public:
  explicit ClosedDescriptor(int fd)
      : fd_(fd), saved_(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)) {
    close(fd_);
  }
  ~ClosedDescriptor() {
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
  }
  ClosedDescriptor(const ClosedDescriptor&) = delete;
  ClosedDescriptor& operator=(const ClosedDescriptor&) = delete;

 private:
  int fd_;
  int saved_;
};

// Opens whichever of descriptors 0 to 2 this test started without, so that
// the one a test closes is the only free one below 3.
void open_standard_descriptors() {
  for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) (void)open("/dev/null", O_RDWR | O_CLOEXEC);
  }
}

TEST(PlatformPosix, FileNeverTakesAClosedStandardDescriptor) {
  // The file on descriptor 2 would take in the run's notice and messages,
  // written there while another program holds it.
  open_standard_descriptors();
  for (const bool existing : {false, true}) {
    for (int fd = 0; fd <= STDERR_FILENO; ++fd) {
      SCOPED_TRACE("descriptor " + std::to_string(fd) +
                   (existing ? " closed, existing file" : " closed, new file"));
      TempDir dir;
      const std::string path = dir / "a.txt";
      if (existing) write_file(path, "older");
      FilePtr out = scratch_stream();
      const CountedNotice notice;
      // Written and closed before the descriptor is restored, over what
      // may be the file's.
      Opened opened = Opened::failed(0);
      int taken = -1;
      bool still_closed = false;
      bool written = false;
      {
        const ClosedDescriptor closed(fd);
        opened = create_output(path.c_str(), {stdin, out.get(), stderr}, notice,
                               {flock, fdopen, ftruncate});
        if (opened.file != nullptr) {
          taken = fileno(opened.file);
          still_closed = fcntl(fd, F_GETFD) < 0;
          written = std::fputs("x", opened.file) != EOF;
          written = std::fclose(opened.file) == 0 && written;
        }
      }
      ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
      EXPECT_GT(taken, STDERR_FILENO)
          << "the file took the place of closed descriptor " << fd;
      EXPECT_TRUE(still_closed) << "descriptor " << fd << " was left open";
      EXPECT_TRUE(written);
      EXPECT_EQ(contents(path), "x");
    }
  }
}

TEST(PlatformPosix, FileStuckOnAStandardDescriptorIsNotMade) {
  // Standard error closed, and no descriptor free above it: the file opens
  // on descriptor 2 and cannot be moved off it, so the run fails, with a new
  // file removed again and an existing one as it was.
  open_standard_descriptors();
  for (const auto& older :
       {std::optional<std::string>(), std::optional<std::string>("older")}) {
    SCOPED_TRACE(older ? "existing file" : "new file");
    TempDir dir;
    const std::string path = dir / "a.txt";
    if (older) write_file(path, *older);
    FilePtr out = scratch_stream();
    const CountedNotice notice;
    Opened opened = Opened::failed(0);
    {
      const ClosedDescriptor closed(STDERR_FILENO);
      // Every descriptor from 3 up to the first free one is taken: that one
      // becomes the limit.
      const int first_free = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
      ASSERT_GT(first_free, 3);
      close(first_free);
      rlimit saved{};
      ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
      rlimit few = saved;
      few.rlim_cur = static_cast<rlim_t>(first_free);
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
      opened = create_output(path.c_str(), {stdin, out.get(), stderr}, notice,
                             {flock, fdopen, ftruncate});
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
      if (opened.file != nullptr) std::fclose(opened.file);
    }
    EXPECT_EQ(opened.file, nullptr) << "the file took standard error's place";
    EXPECT_EQ(opened.error, EMFILE) << std::strerror(opened.error);
    EXPECT_EQ(contents(path), older)
        << (older ? "the file was changed" : "the file made was left");
  }
}

}  // namespace
}  // namespace junkmill::testing
