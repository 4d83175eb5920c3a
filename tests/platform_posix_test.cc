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
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform_posix_seam.h"
#include "stand_in_files.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

// The moments of a run at which another program can act.
enum class Moment {
  status,    // the run learns what it has opened
  try_lock,  // the run tries to lock the file
  wait,      // the run waits for the lock
  stream,    // the run makes its stream
  removal,   // the run removes the file it made
};

// The system's steps, with a test's faults and another program's actions
// staged in them. The lock gives its replies in turn, each the errno of a
// failure or 0 for the system's lock, then the system's lock, and records the
// operations asked for. Another program is told each moment as it comes.
class StagedSteps final : public OutputSteps {
 public:
  std::vector<int> replies;
  std::vector<int> operations;
  std::function<void(Moment)> other_program;
  int status_error = 0;  // status fails with this errno, unless 0
  int stream_error = 0;  // and make_stream
  int empty_error = 0;   // and empty

  int lock(int fd, int operation) override {
    const std::size_t call = operations.size();
    operations.push_back(operation);
    act(operation == LOCK_EX ? Moment::wait : Moment::try_lock);
    if (call >= replies.size() || replies[call] == 0) {
      return OutputSteps::lock(fd, operation);
    }
    errno = replies[call];
    return -1;
  }
  std::FILE* make_stream(int fd, const char* mode) override {
    act(Moment::stream);
    if (stream_error == 0) return OutputSteps::make_stream(fd, mode);
    errno = stream_error;
    return nullptr;
  }
  int empty(int fd, off_t length) override {
    if (empty_error == 0) return OutputSteps::empty(fd, length);
    errno = empty_error;
    return -1;
  }
  int status(int fd, struct stat* result) override {
    act(Moment::status);
    if (status_error == 0) return OutputSteps::status(fd, result);
    errno = status_error;
    return -1;
  }
  int remove(const char* path) override {
    act(Moment::removal);
    return OutputSteps::remove(path);
  }

 private:
  void act(Moment moment) {
    if (other_program) other_program(moment);
  }
};

// Another program's step on path, taken at the first such moment only.
std::function<void(Moment)> once_at(Moment moment,
                                    void (*step)(const std::string& path),
                                    const std::string& path) {
  return [=, done = false](Moment now) mutable {
    if (now != moment || done) return;
    done = true;
    step(path);
  };
}

// Creates path, which holds older or is new, through steps.
Opened create(const std::string& path, const std::optional<std::string>& older,
              OutputSteps& steps, const CountedNotice& notice) {
  if (older) write_file(path, *older);
  FilePtr out = scratch_stream();
  return create_output(path.c_str(), {stdin, out.get(), stderr}, notice, steps);
}

TEST(PlatformPosix, FileSystemWithoutLocksIsWrittenWithoutWaiting) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const CountedNotice notice;
  StagedSteps steps;
  steps.replies.assign(100, ENOLCK);
  const Opened opened = create(path, "older", steps, notice);
  EXPECT_EQ(steps.operations.size(), 1U)
      << "a lock the file system refuses was tried again";
  EXPECT_EQ(notice.told(), 0);
  ASSERT_NE(opened.file, nullptr);
  EXPECT_EQ(std::fclose(opened.file), 0);
  EXPECT_EQ(contents(path), "") << "the file was not emptied";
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
    StagedSteps steps;
    steps.replies = c.replies;
    const Opened opened = create(path, "older", steps, notice);
    EXPECT_EQ(steps.operations, c.operations) << "the locks asked for";
    EXPECT_EQ(notice.told(), 1);
    ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
    EXPECT_EQ(std::fclose(opened.file), 0);
    EXPECT_EQ(contents(path), "") << "the file was not emptied";
  }
}

// Another program saves a new file over the name, and holds that one too.
void save_over(const std::string& path) {
  write_file(path + ".new", "newer");
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

// Another program removes the name.
void remove_name(const std::string& path) {
  ASSERT_EQ(unlink(path.c_str()), 0);
}

TEST(PlatformPosix, SecondWaitForANewFileGetsNoSecondNotice) {
  TempDir dir;
  const std::string path = dir / "a.txt";
  const CountedNotice notice;
  StagedSteps steps;
  steps.replies = {EWOULDBLOCK, 0, EWOULDBLOCK, 0};
  steps.other_program = once_at(Moment::wait, save_over, path);
  const Opened opened = create(path, "older", steps, notice);
  EXPECT_EQ(steps.operations.size(), 4U) << "the new file was not waited for";
  EXPECT_EQ(notice.told(), 1) << "the notice was given for each wait";
  ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
  EXPECT_EQ(std::fputs("x", opened.file), 1);
  EXPECT_EQ(std::fclose(opened.file), 0);
  EXPECT_EQ(contents(path), "x") << "the new file was not the one made";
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

TEST(PlatformPosix, FileSavedOverTheNameBeforeTheLockIsTheOneFilled) {
  // The lock, free at once, is taken only after another program has saved a
  // new file over the name the run has just opened.
  TempDir dir;
  const std::string path = dir / "a.txt";
  write_file(path, "older");
  const int old_file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0);
  FilePtr out = scratch_stream();
  const std::size_t before = open_descriptors();
  const CountedNotice notice;
  StagedSteps steps;
  steps.other_program = once_at(Moment::try_lock, save_over, path);
  const Opened opened =
      create_output(path.c_str(), {stdin, out.get(), stderr}, notice, steps);
  const std::size_t during = open_descriptors();
  const bool old_file_free = flock(old_file, LOCK_EX | LOCK_NB) == 0;
  char kept[16];
  const ssize_t n = pread(old_file, kept, sizeof kept, 0);
  close(old_file);
  ASSERT_NE(opened.file, nullptr) << std::strerror(opened.error);
  EXPECT_EQ(std::fputs("x", opened.file), 1);
  EXPECT_EQ(std::fclose(opened.file), 0);
  EXPECT_EQ(contents(path), "x") << "the new file was not the one made";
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
  const Opened opened =
      create_output(path.c_str(), {stdin, out.get(), stderr}, notice);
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
    std::vector<int> replies;  // the lock's, as StagedSteps gives them
    int stream_error;
    int empty_error;
    int error;
    void (*meanwhile)(const std::string&);  // another program's, in the wait
  } cases[] = {
      {"stream cannot be made", {}, ENOMEM, 0, ENOMEM, nullptr},
      {"file cannot be emptied", {}, 0, EIO, EIO, nullptr},
      {"wait for the holder fails",
       {EWOULDBLOCK, ENOLCK},
       0,
       0,
       ENOLCK,
       nullptr},
      {"wait fails once the name was saved over",
       {EWOULDBLOCK, ENOLCK},
       0,
       0,
       ENOLCK,
       save_over},
      {"wait fails once the name was removed",
       {EWOULDBLOCK, ENOLCK},
       0,
       0,
       ENOLCK,
       remove_name},
  };
  for (const auto& c : cases) {
    for (const auto& older : {std::optional<std::string>(),
                              std::optional<std::string>("precious")}) {
      SCOPED_TRACE(std::string(c.what) +
                   (older ? ", existing file" : ", new file"));
      TempDir dir;
      const std::string path = dir / "a.txt";
      const CountedNotice notice;
      StagedSteps steps;
      steps.replies = c.replies;
      if (c.meanwhile != nullptr) {
        steps.other_program = once_at(Moment::wait, c.meanwhile, path);
      }
      steps.stream_error = c.stream_error;
      steps.empty_error = c.empty_error;
      const std::size_t before = open_descriptors();
      const Opened opened = create(path, older, steps, notice);
      EXPECT_EQ(opened.file, nullptr) << "the run went on with the file";
      if (opened.file != nullptr) std::fclose(opened.file);
      EXPECT_EQ(open_descriptors(), before) << "the file was left open";
      EXPECT_EQ(opened.error, c.error) << std::strerror(opened.error);
      EXPECT_EQ(opened.refusal, Refusal::none);
      EXPECT_EQ(notice.told(), c.replies.empty() ? 0 : 1);
      std::optional<std::string> left = older;
      if (c.meanwhile == save_over) left = "newer";
      if (c.meanwhile == remove_name) left.reset();
      EXPECT_EQ(contents(path), left)
          << (left ? "the file was not left as it was"
                   : "the file made was left behind");
      if (!left) continue;
      // Nothing is left open: the lock is free again.
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        opened =
            create_output(path.c_str(), {stdin, out.get(), stderr}, notice);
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
      opened = create_output(path.c_str(), {stdin, out.get(), stderr}, notice);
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
