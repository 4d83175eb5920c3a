// The POSIX file creation with its steps made to fail and another program
// acting between them: the stream that cannot be made, the file that cannot
// be emptied, the lock that fails or is taken first, files, links and loops
// saved over the name, a new file's status changed, a dangling symbolic link
// and links followed against the system's own open, the standard
// descriptors closed under an open-file limit, and a folder that cannot be
// searched.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform_posix_seam.h"
#include "stream.h"
#include "support/child_posix.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

// The moments of a run at which another program can act.
enum class Moment {
  status,    // the run learns what it has opened
  try_lock,  // the run tries to lock the file
  wait,      // the run waits for the lock
  stream,    // the run makes its stream
  removal,   // the run removes the file it made
  link,      // the run reads a symbolic link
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
  int status_error = 0;        // status fails with this errno, unless 0,
  int statuses_given = 0;      // once it has given this many
  int named_status_error = 0;  // and status_at
  int stream_error = 0;        // and make_stream
  int empty_error = 0;         // and empty
  // Every time the clock stamped since the first status shows as it was
  // then, as where the clock moves on too seldom to tell changes made soon
  // after each other; a time set to one before shows as it is.
  bool coarse_clock = false;
  int link_error = 0;                    // read_link fails with this errno
  std::optional<std::string> link_text;  // or reads this, whatever is there
  int links_read = 0;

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
    if (status_error != 0 && statuses_given-- <= 0) {
      errno = status_error;
      return -1;
    }
    return seen(OutputSteps::status(fd, result), result);
  }
  int status_at(int folder, const char* path, struct stat* result) override {
    if (named_status_error != 0) {
      errno = named_status_error;
      return -1;
    }
    return seen(OutputSteps::status_at(folder, path, result), result);
  }
  ssize_t read_link(int folder, const char* path, char* buffer,
                    std::size_t size) override {
    ++links_read;
    act(Moment::link);
    if (link_error != 0) {
      errno = link_error;
      return -1;
    }
    if (!link_text) return OutputSteps::read_link(folder, path, buffer, size);
    // As readlink does, with no terminating NUL.
    return static_cast<ssize_t>(link_text->copy(buffer, size));
  }
  int remove(int folder, const char* path) override {
    act(Moment::removal);
    return OutputSteps::remove(folder, path);
  }

 private:
  std::optional<struct stat> first;

  void act(Moment moment) const {
    if (other_program) other_program(moment);
  }
  int seen(int got, struct stat* result) {
    if (got != 0 || !coarse_clock) return got;
    if (!first) first = *result;
    const auto since = [this](const timespec& t) {
      return t.tv_sec > first->st_ctim.tv_sec ||
             (t.tv_sec == first->st_ctim.tv_sec &&
              t.tv_nsec >= first->st_ctim.tv_nsec);
    };
    if (since(result->st_atim)) result->st_atim = first->st_atim;
    if (since(result->st_mtim)) result->st_mtim = first->st_mtim;
    result->st_ctim = first->st_ctim;
    return got;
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

// create_output on a thread of its own. A call that has not returned within
// 3 s, well within the 5 s ctest gives the test, is stuck in a loop, so the
// test process ends there and says so.
Opened create_in_time(const std::string& path, const Console& console,
                      const CountedNotice& notice, OutputSteps& steps) {
  constexpr int limit_ms = 3000;
  std::packaged_task<Opened()> task(
      [&] { return create_output(path.c_str(), console, notice, steps); });
  std::future<Opened> opened = task.get_future();
  std::thread running(std::move(task));
  if (opened.wait_for(std::chrono::milliseconds(limit_ms)) !=
      std::future_status::ready) {
    std::fprintf(stderr, "create_output of %s did not return within %d ms\n",
                 path.c_str(), limit_ms);
    std::_Exit(EXIT_FAILURE);
  }
  running.join();
  return opened.get();
}

// Creates path, which holds older or is new, through steps.
Opened create(const std::string& path, const std::optional<std::string>& older,
              OutputSteps& steps, const CountedNotice& notice) {
  if (older) write_file(path, *older);
  FilePtr out = scratch_stream();
  return create_in_time(path, {stdin, out.get(), stderr}, notice, steps);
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
  ASSERT_NE(opened.file(), nullptr);
  EXPECT_EQ(std::fclose(opened.file()), 0);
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
    ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
    EXPECT_EQ(std::fclose(opened.file()), 0);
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
  ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
  EXPECT_EQ(std::fputs("x", opened.file()), 1);
  EXPECT_EQ(std::fclose(opened.file()), 0);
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
      create_in_time(path, {stdin, out.get(), stderr}, notice, steps);
  const std::size_t during = open_descriptors();
  const bool old_file_free = flock(old_file, LOCK_EX | LOCK_NB) == 0;
  char kept[16];
  const ssize_t n = pread(old_file, kept, sizeof kept, 0);
  close(old_file);
  ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
  EXPECT_EQ(std::fputs("x", opened.file()), 1);
  EXPECT_EQ(std::fclose(opened.file()), 0);
  EXPECT_EQ(contents(path), "x") << "the new file was not the one made";
  EXPECT_EQ(std::string(kept, n > 0 ? std::size_t(n) : 0), "older")
      << "the file that lost the name was emptied";
  EXPECT_EQ(during, before + 1) << "the old file's descriptor was left open";
  EXPECT_TRUE(old_file_free) << "the old file was left locked";
  EXPECT_EQ(notice.told(), 0);
}

TEST(PlatformPosix, StandardStreamsFilesAreRefusedBeforeAnyWait) {
  // Held by another program, as by the user's own shell: the refusal needs
  // no turn at the file, and leaves it as it was, and closed. Where both
  // streams go into it (>a.txt 2>&1), standard output's reason is given.
  const struct {
    const char* what;
    bool output;  // standard output goes into the file
    bool errors;  // standard error does
    Refusal refusal;
  } cases[] = {
      {"standard output", true, false, Refusal::standard_output_file},
      {"standard error", false, true, Refusal::standard_error_file},
      {"both", true, true, Refusal::standard_output_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "a.txt";
    write_file(path, "older");
    FilePtr stream(std::fopen(path.c_str(), "a"));
    ASSERT_NE(stream, nullptr);
    FilePtr other = scratch_stream();
    const Console console{stdin, c.output ? stream.get() : other.get(),
                          c.errors ? stream.get() : other.get()};
    const std::size_t before = open_descriptors();
    const CountedNotice notice;
    StagedSteps steps;
    steps.replies = {EWOULDBLOCK};
    const Opened opened = create_in_time(path, console, notice, steps);
    EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
    if (opened.file() != nullptr) std::fclose(opened.file());
    EXPECT_EQ(opened.refusal(), c.refusal)
        << "the file was refused as the other stream's, or not at all";
    EXPECT_TRUE(steps.operations.empty())
        << "the run tried its turn at the file before it refused it";
    EXPECT_EQ(notice.told(), 0);
    EXPECT_EQ(open_descriptors(), before) << "the refused file was left open";
    EXPECT_EQ(contents(path), "older");
  }
}

TEST(PlatformPosix,
     FailureBeforeTheFirstWriteLeavesNoFileMadeAndOthersAsTheyWere) {
  // A step that fails after the open: a new file is removed again, unless
  // the run had to wait for it; an existing one is left untouched and
  // unlocked; a file another program saved over the name during the wait is
  // not the run's to remove. Whatever it finds of the name then, the failure
  // keeps its own reason.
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
      EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
      if (opened.file() != nullptr) std::fclose(opened.file());
      EXPECT_EQ(open_descriptors(), before) << "the file was left open";
      EXPECT_EQ(opened.error(), c.error) << std::strerror(opened.error());
      EXPECT_EQ(opened.refusal(), Refusal::none);
      EXPECT_EQ(notice.told(), c.replies.empty() ? 0 : 1);
      std::optional<std::string> left = older;
      // A new file the run had to wait for may be another program's now.
      if (!older && !c.replies.empty()) left = "";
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

// Makes each symbolic link of links, named in dir, to its target; a target
// that begins with a slash is taken in dir too, as an absolute path.
void make_links(const TempDir& dir,
                const std::vector<std::pair<std::string, std::string>>& links) {
  for (const auto& [name, target] : links) {
    std::filesystem::create_symlink(
        target[0] == '/' ? dir.path() + target : target, dir / name);
  }
}

// Links 0.txt to 1.txt and so on, the last to target.txt: count links.
std::vector<std::pair<std::string, std::string>> chain_of_links(int count) {
  std::vector<std::pair<std::string, std::string>> links;
  links.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    links.emplace_back(std::to_string(i) + ".txt",
                       i + 1 < count ? std::to_string(i + 1) + ".txt"
                                     : std::string("target.txt"));
  }
  return links;
}

// Whether each link of links is still there, a symbolic link.
bool links_kept(const TempDir& dir,
                const std::vector<std::pair<std::string, std::string>>& links) {
  return std::all_of(links.begin(), links.end(), [&](const auto& link) {
    return std::filesystem::is_symlink(dir / link.first);
  });
}

TEST(PlatformPosix, DanglingSymlinkGetsItsTargetMadeAndOnlyThatRemoved) {
  // The name a symbolic link to a file that does not exist yet: the file is
  // made where the link leads, as by any writer, and when a later step
  // fails, that file is removed again and the link kept.
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // name, target
    std::string made;  // where the file is made
  } cases[] = {
      {"a link", {{"a.txt", "target.txt"}}, "target.txt"},
      {"a chain of links",
       {{"a.txt", "b.txt"}, {"b.txt", "target.txt"}},
       "target.txt"},
      {"a link in a folder", {{"sub/a.txt", "target.txt"}}, "sub/target.txt"},
      {"a link out of its folder",
       {{"sub/a.txt", "../target.txt"}},
       "target.txt"},
      {"a link to an absolute path", {{"a.txt", "/target.txt"}}, "target.txt"},
      {"a chain of 40 links, as many as the system follows", chain_of_links(40),
       "target.txt"},
  };
  for (const auto& c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fails ? ", stream fails" : ""));
      TempDir dir;
      std::filesystem::create_directory(dir / "sub");
      make_links(dir, c.links);
      const CountedNotice notice;
      StagedSteps steps;
      steps.stream_error = fails ? ENOMEM : 0;
      const std::size_t before = open_descriptors();
      const Opened opened = create(dir / c.links[0].first, {}, steps, notice);
      EXPECT_TRUE(links_kept(dir, c.links)) << "a link was changed";
      if (!fails) {
        ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
        EXPECT_EQ(std::fputs("x", opened.file()), 1);
        EXPECT_EQ(std::fclose(opened.file()), 0);
        EXPECT_EQ(contents(dir / c.made), "x") << "the link's target";
        continue;
      }
      EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
      if (opened.file() != nullptr) std::fclose(opened.file());
      EXPECT_EQ(opened.error(), ENOMEM) << std::strerror(opened.error());
      EXPECT_EQ(open_descriptors(), before) << "the file was left open";
      EXPECT_EQ(contents(dir / c.made), std::nullopt)
          << "the file made through the link was left behind";
    }
  }
}

// Makes dir the calling process's root folder: as root, a chroot; as
// another user, in a user namespace of its own first. False if it cannot.
bool become_rooted_in(const TempDir& dir) {
  if (geteuid() != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  return chroot(dir.path().c_str()) == 0 && chdir("/") == 0;
}

TEST(PlatformPosix, DanglingSymlinkInTheRootFolderGetsItsTargetRemoved) {
  // The root folder's path is "/", not the empty part before its slash. A
  // link there is followed from "/" as from any folder, so the file made
  // where it leads is known for the run's own and removed on a failure.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "stream fails" : "stream made");
    TempDir dir;
    make_links(dir, {{"a.txt", "target.txt"}});
    FilePtr out = scratch_stream();
    Child child([&]() -> std::string {
      if (!become_rooted_in(dir)) return "cannot make the scratch folder /";
      const CountedNotice notice;
      StagedSteps steps;
      steps.stream_error = fails ? ENOMEM : 0;
      const Opened opened =
          create_in_time("/a.txt", {stdin, out.get(), stderr}, notice, steps);
      if (!fails) {
        if (opened.file() == nullptr) {
          return std::string("not made: ") + std::strerror(opened.error());
        }
        std::fclose(opened.file());
        return access("/target.txt", F_OK) == 0 ? "" : "no file where it leads";
      }
      if (opened.file() != nullptr) return "the run went on with the file";
      if (opened.error() != ENOMEM) {
        return std::string("failed with ") + std::strerror(opened.error());
      }
      return access("/target.txt", F_OK) != 0
                 ? ""
                 : "the file made through the link in / was left behind";
    });
    EXPECT_EQ(child.report(), "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.txt")) << "the link went";
  }
}

// A relative path of exactly length bytes, at least tail's and 5 more when
// the difference is odd, that leads to tail in the folder it starts from by
// way of its folder d, as d/../d/../tail does.
std::string roundabout(std::size_t length, const std::string& tail) {
  const std::size_t room = length - tail.size();
  std::size_t ups = room / 5;  // d/../, with ./ for the rest
  if (ups % 2 != room % 2) --ups;
  std::string path;
  for (std::size_t i = 0; i < ups; ++i) path += "d/../";
  for (std::size_t i = 0; i < (room - 5 * ups) / 2; ++i) path += "./";
  return path + tail;
}

// What an open of a name made of links did: errno, or 0 when the file was
// made and "x" written, and then every file and link in its folder, by path,
// with what the file holds or the length of the link's text.
struct Opening {
  int error;
  std::map<std::string, std::string> entries;
};

std::string reason(int error) {
  return error == 0 ? "made" : std::strerror(error);
}

Opening after_opening(const std::string& folder, int error) {
  Opening opening{error, {}};
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(folder)) {
    const std::string path = entry.path().lexically_relative(folder).string();
    if (entry.is_symlink()) {
      opening.entries[path] =
          "link of " +
          std::to_string(read_symlink(entry.path()).string().size()) + " bytes";
    } else if (entry.is_regular_file()) {
      opening.entries[path] = "file of " + contents(entry.path()).value_or("?");
    }
  }
  return opening;
}

// The name opened as the shell's `: > name` opens it, then x written.
Opening shell_opening(const std::string& folder, const std::string& name) {
  const int fd =
      open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    EXPECT_EQ(write(fd, "x", 1), 1);
    close(fd);
  }
  return after_opening(folder, error);
}

// The name opened by the run, then x written.
Opening run_opening(const std::string& folder, const std::string& name) {
  OutputSteps system;
  const CountedNotice notice;
  FilePtr out = scratch_stream();
  const Opened opened =
      create_in_time(name, {stdin, out.get(), stderr}, notice, system);
  if (opened.file() != nullptr) {
    EXPECT_EQ(std::fputs("x", opened.file()), 1);
    EXPECT_EQ(std::fclose(opened.file()), 0);
  }
  return after_opening(folder, opened.file() != nullptr ? 0 : opened.error());
}

// Links 1 to count in folder, each named l and its number, each leading to
// the next through a text of length bytes, the last to the missing t.txt.
std::string long_chain(const std::string& folder, int count,
                       std::size_t length) {
  for (int i = 1; i <= count; ++i) {
    std::filesystem::create_symlink(
        roundabout(length, i < count ? "l" + std::to_string(i + 1) : "t.txt"),
        folder + "/l" + std::to_string(i));
  }
  return folder + "/l1";
}

// Makes the name l in a folder, a symbolic link with text.
std::function<std::string(const std::string& folder)> one_link(
    const std::string& text) {
  return [text](const std::string& folder) {
    std::filesystem::create_symlink(text, folder + "/l");
    return folder + "/l";
  };
}

// Makes a symbolic link l with text in a folder, and gives a name of length
// bytes that leads to it by way of the folder's d.
std::function<std::string(const std::string& folder)> link_reached_by(
    std::size_t length, const std::string& text) {
  return [length, text](const std::string& folder) {
    std::filesystem::create_symlink(text, folder + "/l");
    return folder + "/" + roundabout(length - folder.size() - 1, "l");
  };
}

// Whatever the shell's open of a name made of links creates, the run
// creates, and whatever it refuses, the run refuses with the same reason.
void expect_opened_as_by_the_shell(
    const std::function<std::string(const std::string& folder)>& build,
    int system_error) {
  TempDir dir;
  std::filesystem::create_directories(dir / "shell/d");
  std::filesystem::create_directories(dir / "run/d");
  const Opening shell = shell_opening(dir / "shell", build(dir / "shell"));
  ASSERT_EQ(reason(shell.error), reason(system_error))
      << "the case is not the one meant";
  const Opening by_run = run_opening(dir / "run", build(dir / "run"));
  EXPECT_EQ(reason(by_run.error), reason(shell.error))
      << "the run's open ended otherwise than the system's";
  EXPECT_EQ(by_run.entries, shell.entries)
      << "the run left other files than the system's open";
}

TEST(PlatformPosix, LinksAreFollowedAsTheSystemFollowsThem) {
  // From the folder that holds each, however long the path that reached it.
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> build;  // gives the name
    int system_error;  // what the shell's open gives
  } cases[] = {
      {"20 links of 252 bytes each",
       [](const std::string& folder) { return long_chain(folder, 20, 252); },
       0},
      {"a link of 254 bytes reached by a name of 3857",
       link_reached_by(3857, roundabout(254, "t.txt")), 0},
      {"41 links counting the folder link passed each time",
       [](const std::string& folder) {
         std::filesystem::create_symlink(".", folder + "/s");
         for (int i = 0; i < 20; ++i) {
           std::filesystem::create_symlink(
               i < 19 ? "s/l" + std::to_string(i + 1) : "s/t.txt",
               folder + "/l" + std::to_string(i));
         }
         return folder + "/s/l0";
       },
       ELOOP},
      {"a link into a missing folder", one_link("none/t.txt"), ENOENT},
      {"a link to a name of 256 bytes", one_link(std::string(256, 't')),
       ENAMETOOLONG},
      {"a link that ends in a slash", one_link("t.txt/"), EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_opened_as_by_the_shell(c.build, c.system_error);
  }
}

TEST(PlatformPosix, LinksAtThePathLimitAreFollowedAsTheSystemFollowsThem) {
  // The longest link texts the system makes, and the name's folder and a
  // link's text together about the path limit, which the system never adds
  // up: made, or refused with the system's reason. Under the sanitizers a
  // byte written past a buffer of the path fails here.
  constexpr std::size_t limit = PATH_MAX;
  const std::string too_long(256, 't');
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> build;  // gives the name
    int system_error;
  } cases[] = {
      {"a link one byte shorter than the longest",
       one_link(roundabout(limit - 2, "t.txt")), 0},
      {"a link as long as the system makes them",
       one_link(roundabout(limit - 1, "t.txt")), 0},
      {"as long, with a last part too long",
       one_link(roundabout(limit - 1, too_long)), ENAMETOOLONG},
      {"the longest name to the longest link",
       link_reached_by(limit - 1, roundabout(limit - 1, "t.txt")), 0},
      {"the name's folder and the link one byte under the limit",
       link_reached_by(2048, roundabout(limit - 1 - 2047, "t.txt")), 0},
      {"the name's folder and the link at the limit",
       link_reached_by(2048, roundabout(limit - 2047, "t.txt")), 0},
      {"the name's folder and the link one byte over the limit",
       link_reached_by(2048, roundabout(limit + 1 - 2047, "t.txt")), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_opened_as_by_the_shell(c.build, c.system_error);
  }
}

TEST(PlatformPosix, LinkThatKeepsChangingAsItIsFollowedIsFollowedNoFurther) {
  // a.txt is a link to the missing t.txt, but each read of it finds it
  // changed. The run reads it a few times, then opens the name as any
  // writer would; a link that leads to a link at every read ends where the
  // system's links end; a read that fails gives its reason at once.
  const struct {
    const char* what;
    int link_error;
    std::optional<std::string> link_text;
    int error;  // 0: t.txt is made by the name's open
    int most_reads;
  } cases[] = {
      {"no longer a link", EINVAL, std::nullopt, 0, 20},
      {"gone", ENOENT, std::nullopt, 0, 20},
      {"a link to itself", 0, "a.txt", ELOOP, 41},
      {"unreadable", EIO, std::nullopt, EIO, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_symlink("t.txt", dir / "a.txt");
    StagedSteps steps;
    steps.link_error = c.link_error;
    steps.link_text = c.link_text;
    const CountedNotice notice;
    const std::size_t before = open_descriptors();
    const Opened opened = create(dir / "a.txt", {}, steps, notice);
    EXPECT_LE(steps.links_read, c.most_reads) << "the link was read on and on";
    if (c.error == 0) {
      ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
      EXPECT_EQ(std::fputs("x", opened.file()), 1);
      EXPECT_EQ(std::fclose(opened.file()), 0);
      EXPECT_EQ(contents(dir / "t.txt"), "x") << "not the name's own file";
    } else {
      EXPECT_EQ(opened.file(), nullptr) << "the run went on with a file";
      if (opened.file() != nullptr) std::fclose(opened.file());
      EXPECT_EQ(reason(opened.error()), reason(c.error));
      EXPECT_EQ(contents(dir / "t.txt"), std::nullopt) << "a file was made";
    }
    EXPECT_EQ(open_descriptors(), before) << "a descriptor was left open";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.txt"));
  }
}

TEST(PlatformPosix, FileMadeIsRemovedOnlyWhereItsStatusProvesItTheRuns) {
  // A status that cannot be read: right after the making, the run cannot
  // tell the file it opened from another program's at the name, so keeps
  // it. Before a removal, the name's status is the proof, whatever the open
  // file's gives.
  const struct {
    const char* what;
    int status_error;  // the steps' faults, as StagedSteps takes them
    int statuses_given;
    int named_status_error;
    int stream_error;
    int error;  // the run's
    bool kept;
  } cases[] = {
      {"the file's right after the making", EIO, 0, 0, 0, EIO, true},
      {"the file's before the removal", EIO, 1, 0, ENOMEM, ENOMEM, false},
      {"the name's before the removal", 0, 0, EIO, ENOMEM, ENOMEM, true},
  };
  for (const auto& c : cases) {
    for (const bool linked : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (linked ? ", through a link" : ""));
      TempDir dir;
      if (linked) std::filesystem::create_symlink("t.txt", dir / "a.txt");
      const std::string made = dir / (linked ? "t.txt" : "a.txt");
      StagedSteps steps;
      steps.status_error = c.status_error;
      steps.statuses_given = c.statuses_given;
      steps.named_status_error = c.named_status_error;
      steps.stream_error = c.stream_error;
      const CountedNotice notice;
      const std::size_t before = open_descriptors();
      const Opened opened = create(dir / "a.txt", {}, steps, notice);
      EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
      if (opened.file() != nullptr) std::fclose(opened.file());
      EXPECT_EQ(reason(opened.error()), reason(c.error));
      EXPECT_EQ(open_descriptors(), before) << "a descriptor was left open";
      EXPECT_EQ(contents(made),
                c.kept ? std::optional<std::string>("") : std::nullopt)
          << (c.kept ? "a file the run cannot prove its own was removed"
                     : "the file made was left behind");
      EXPECT_EQ(std::filesystem::is_symlink(dir / "a.txt"), linked);
    }
  }
}

// Other programs' changes of a file's status alone, each on the file at
// path; undone, each puts back what it changed.
void change_mode(const std::string& path, bool undone) {
  struct stat now {};
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  ASSERT_EQ(chmod(path.c_str(), (now.st_mode ^ S_IXUSR) & 07777), 0);
  if (undone) {
    ASSERT_EQ(chmod(path.c_str(), now.st_mode & 07777), 0);
  }
}

void add_link(const std::string& path, bool undone) {
  ASSERT_EQ(link(path.c_str(), (path + ".2").c_str()), 0);
  if (undone) {
    ASSERT_EQ(unlink((path + ".2").c_str()), 0);
  }
}

// Sets the access time, or the modification time, to the first second of
// 1970, or undone to what it is.
void set_time(const std::string& path, bool undone, bool access) {
  struct stat now {};
  ASSERT_EQ(stat(path.c_str(), &now), 0);
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  times[access ? 0 : 1] =
      undone ? (access ? now.st_atim : now.st_mtim) : timespec{1, 0};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void set_access_time(const std::string& path, bool undone) {
  set_time(path, undone, true);
}

void set_modification_time(const std::string& path, bool undone) {
  set_time(path, undone, false);
}

TEST(PlatformPosix, FileMadeIsKeptOnceAnotherProgramChangedItsStatus) {
  // Another program changes only the new file's mode, link count or times
  // before a later step fails. It may have used the file, so the file is
  // kept. Where the clock is too coarse to show the change, what changed
  // tells; where the change is undone, only the status change time does.
  const struct {
    const char* what;
    void (*change)(const std::string& path, bool undone);
    bool undone;
    bool coarse_clock;
  } cases[] = {
      {"mode changed", change_mode, false, true},
      {"a second link made", add_link, false, true},
      {"access time set", set_access_time, false, true},
      {"modification time set", set_modification_time, false, true},
      {"mode changed and back", change_mode, true, false},
      {"a second link made and removed", add_link, true, false},
      {"access time set to what it was", set_access_time, true, false},
      {"modification time set to what it was", set_modification_time, true,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) +
                 (c.coarse_clock ? ", coarse clock" : ", fine clock"));
    TempDir dir;
    const std::string path = dir / "a.txt";
    StagedSteps steps;
    steps.stream_error = ENOMEM;
    steps.coarse_clock = c.coarse_clock;
    bool moved = false;  // the change time, by an undone change
    steps.other_program = [&, done = false](Moment now) mutable {
      if (now != Moment::stream || done) return;
      done = true;
      if (!c.undone) {
        c.change(path, false);
        return;
      }
      // Made again until the clock has moved on from the file's making.
      struct stat made {};
      ASSERT_EQ(stat(path.c_str(), &made), 0);
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!moved && std::chrono::steady_clock::now() < deadline) {
        c.change(path, true);
        struct stat changed {};
        ASSERT_EQ(stat(path.c_str(), &changed), 0);
        moved = changed.st_ctim.tv_sec != made.st_ctim.tv_sec ||
                changed.st_ctim.tv_nsec != made.st_ctim.tv_nsec;
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    const CountedNotice notice;
    const Opened opened = create(path, {}, steps, notice);
    EXPECT_TRUE(moved || !c.undone) << "the clock did not move in 2 s";
    EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
    if (opened.file() != nullptr) std::fclose(opened.file());
    EXPECT_EQ(reason(opened.error()), reason(ENOMEM));
    EXPECT_EQ(contents(path), "")
        << "the file whose status another program changed was removed";
  }
}

// Another program points the link at the name to u.txt, which is missing.
void repoint(const std::string& path) {
  ASSERT_EQ(unlink(path.c_str()), 0);
  std::filesystem::create_symlink("u.txt", path);
}

// Another program writes u.txt beside the name, then points the link at the
// name to it.
void repoint_to_a_file(const std::string& path) {
  write_file(std::filesystem::path(path).replace_filename("u.txt"), "theirs");
  repoint(path);
}

TEST(PlatformPosix, FileHeldThenLeftForAnotherDuringTheWaitIsNotTheOneFilled) {
  // The run makes its file, at the name or where its link leads; another
  // program locks it first, and during the wait points the link elsewhere
  // or saves its own file over the name. The file the name leads to at the
  // end is the one filled, and nothing of the other program's is removed:
  // the file it held is kept, and so is what it put there when a later
  // step fails.
  const struct {
    const char* what;
    bool linked;  // a.txt a link to the missing t.txt
    void (*meanwhile)(const std::string&);
    const char* last;                   // where the name leads at the end
    std::optional<std::string> theirs;  // what it held there
    bool fails;                         // the stream, once the run goes on
  } cases[] = {
      {"a link pointed at a missing file", true, repoint, "u.txt", {}, false},
      {"and the stream fails", true, repoint, "u.txt", {}, true},
      {"a link pointed at a file", true, repoint_to_a_file, "u.txt", "theirs",
       false},
      {"and the stream fails", true, repoint_to_a_file, "u.txt", "theirs",
       true},
      {"a file saved over the name", false, save_over, "a.txt", "newer", false},
      {"and the stream fails", false, save_over, "a.txt", "newer", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.linked) std::filesystem::create_symlink("t.txt", dir / "a.txt");
    const std::string made = dir / (c.linked ? "t.txt" : "a.txt");
    int held = -1;  // the other program's lock, until -2 once let go
    struct stat held_file {};
    struct stat put {};  // what the other program put at the end of the name
    StagedSteps steps;
    steps.stream_error = c.fails ? ENOMEM : 0;
    steps.other_program = [&](Moment now) {
      if (now == Moment::try_lock && held == -1) {
        held = open(made.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        ASSERT_EQ(fstat(held, &held_file), 0);
      } else if (now == Moment::wait && held >= 0) {
        c.meanwhile(dir / "a.txt");
        (void)stat((dir / c.last).c_str(), &put);
        close(held);
        held = -2;  // let go, once
      }
    };
    const CountedNotice notice;
    const std::size_t before = open_descriptors();
    const Opened opened = create(dir / "a.txt", {}, steps, notice);
    if (held >= 0) close(held);
    EXPECT_EQ(held, -2) << "the run never waited for the other program";
    EXPECT_EQ(notice.told(), 1);
    if (c.fails) {
      EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
      if (opened.file() != nullptr) std::fclose(opened.file());
      EXPECT_EQ(reason(opened.error()), reason(ENOMEM));
      EXPECT_EQ(contents(dir / c.last), c.theirs)
          << (c.theirs ? "the other program's file was changed"
                       : "the file made after the wait was left behind");
    } else {
      ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
      EXPECT_EQ(std::fputs("x", opened.file()), 1);
      EXPECT_EQ(std::fclose(opened.file()), 0);
      EXPECT_EQ(contents(dir / c.last), "x")
          << "the file the name leads to at the end was not filled";
    }
    EXPECT_EQ(open_descriptors(), before) << "a descriptor was left open";
    struct stat last {};
    if (c.theirs) {
      EXPECT_TRUE(stat((dir / c.last).c_str(), &last) == 0 &&
                  last.st_ino == put.st_ino)
          << "the file the other program put there was removed";
    }
    if (c.linked) {
      EXPECT_TRUE(stat(made.c_str(), &last) == 0 &&
                  last.st_ino == held_file.st_ino && last.st_size == 0)
          << "the file the other program held was removed or filled";
    }
  }
}

TEST(PlatformPosix, FileMadeThroughALinkChangedBeforeTheLockGoesOnRestart) {
  // The run makes the link's target, then finds before its lock that the
  // name leads elsewhere. It starts over and fills what the name holds now;
  // the file it made, which nobody else can have used, goes.
  const struct {
    const char* what;
    void (*meanwhile)(const std::string&);
    const char* filled;  // the file the name leads to at the end
  } cases[] = {
      {"pointed elsewhere", repoint, "u.txt"},
      {"removed", remove_name, "a.txt"},
      {"a plain file put at the name", save_over, "a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_symlink("t.txt", dir / "a.txt");
    StagedSteps steps;
    steps.other_program = once_at(Moment::try_lock, c.meanwhile, dir / "a.txt");
    const CountedNotice notice;
    const std::size_t before = open_descriptors();
    const Opened opened = create(dir / "a.txt", {}, steps, notice);
    ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
    EXPECT_EQ(std::fputs("x", opened.file()), 1);
    EXPECT_EQ(std::fclose(opened.file()), 0);
    EXPECT_EQ(open_descriptors(), before) << "a file was left open";
    EXPECT_EQ(contents(dir / c.filled), "x") << "the name's file at the end";
    EXPECT_EQ(contents(dir / "t.txt"), std::nullopt)
        << "the file made before the restart was left behind";
    EXPECT_EQ(notice.told(), 0);
  }
}

TEST(PlatformPosix, FileMadeIsKeptOnceAnotherProgramMayHaveUsedIt) {
  // Another program opens the run's new file before the run locks it. Once
  // it may have used it, the file is no longer the run's to remove when a
  // later step fails: the run had to wait for it, it is no longer empty, or
  // its status change time has moved on.
  const struct {
    const char* what;
    bool locks;          // and holds the lock until the run waits
    std::string writes;  // into the file
    bool empties;        // the file again, so that only its change time tells
    bool coarse_clock;   // so that only its size tells
  } cases[] = {
      {"locked first and written", true, "theirs", false, false},
      {"locked first", true, "", false, false},
      {"written without a lock", false, "theirs", false, true},
      {"one byte written without a lock", false, "t", false, true},
      {"written and emptied again", false, "theirs", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "a.txt";
    const std::size_t before = open_descriptors();
    int theirs = -1;
    bool opened_theirs = false;
    bool changed = false;
    StagedSteps steps;
    steps.stream_error = ENOMEM;
    steps.coarse_clock = c.coarse_clock;
    steps.other_program = [&](Moment moment) {
      if (moment == Moment::wait && theirs >= 0) {
        close(theirs);
        theirs = -1;
      }
      if (moment != Moment::try_lock || opened_theirs) return;
      opened_theirs = true;
      theirs = open(path.c_str(), O_WRONLY | O_CLOEXEC);
      struct stat made {};
      (void)fstat(theirs, &made);
      if (c.locks) (void)flock(theirs, LOCK_EX);
      (void)!write(theirs, c.writes.data(), c.writes.size());
      if (c.empties) {
        (void)!ftruncate(theirs, 0);
        // Touched until the clock has moved on from the file's making.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!changed && std::chrono::steady_clock::now() < deadline) {
          struct stat touched {};
          changed = futimens(theirs, nullptr) == 0 &&
                    fstat(theirs, &touched) == 0 &&
                    (touched.st_ctim.tv_sec != made.st_ctim.tv_sec ||
                     touched.st_ctim.tv_nsec != made.st_ctim.tv_nsec);
        }
      }
      if (!c.locks) {
        close(theirs);
        theirs = -1;
      }
    };
    const CountedNotice notice;
    const Opened opened = create(path, {}, steps, notice);
    if (theirs >= 0) close(theirs);
    EXPECT_TRUE(opened_theirs) << "the run never tried to lock the file";
    EXPECT_TRUE(changed || !c.empties) << "the clock did not move in 2 s";
    EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
    if (opened.file() != nullptr) std::fclose(opened.file());
    EXPECT_EQ(opened.error(), ENOMEM) << std::strerror(opened.error());
    EXPECT_EQ(open_descriptors(), before) << "the file was left open";
    EXPECT_EQ(contents(path), c.empties ? "" : c.writes)
        << "the file another program may have used was removed";
  }
}

// Another program saves a symbolic link that leads to itself over the name.
void loop_over(const std::string& path) {
  std::filesystem::create_symlink(std::filesystem::path(path).filename(),
                                  path + ".new");
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

// Another program gives the run's file a second name, and saves a symbolic
// link to that over the first.
void link_over(const std::string& path) {
  ASSERT_EQ(link(path.c_str(), (path + ".own").c_str()), 0);
  std::filesystem::create_symlink(
      std::filesystem::path(path).filename().string() + ".own", path + ".new");
  ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(PlatformPosix, FileMadeIsRemovedOnlyWhileTheNameIsThatFile) {
  // A later step fails after another program has put something else at the
  // name: the run cannot know the name for its own file, so it keeps what
  // is there. The clock is too coarse to show the changes, so that only the
  // name tells.
  const struct {
    const char* what;
    Moment moment;
    void (*meanwhile)(const std::string&);
    int status_error;  // the steps' faults, as StagedSteps takes them
    int stream_error;
    bool link_left;  // a symbolic link at the name; otherwise the file saved
  } cases[] = {
      {"saved over, and what the run opened cannot be looked at",
       Moment::status, save_over, EIO, 0, false},
      {"a link to itself saved over", Moment::stream, loop_over, 0, ENOMEM,
       true},
      {"a link to the run's own file saved over", Moment::stream, link_over, 0,
       ENOMEM, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir / "a.txt";
    const std::size_t before = open_descriptors();
    StagedSteps steps;
    steps.other_program = once_at(c.moment, c.meanwhile, path);
    steps.status_error = c.status_error;
    steps.stream_error = c.stream_error;
    steps.coarse_clock = true;
    const CountedNotice notice;
    const Opened opened = create(path, {}, steps, notice);
    EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
    if (opened.file() != nullptr) std::fclose(opened.file());
    EXPECT_EQ(opened.error(), c.status_error + c.stream_error)
        << std::strerror(opened.error());
    EXPECT_EQ(open_descriptors(), before) << "the file was left open";
    if (c.link_left) {
      EXPECT_TRUE(std::filesystem::is_symlink(path))
          << "the link saved over the name was removed";
    } else {
      EXPECT_EQ(contents(path), "newer")
          << "the file saved over the name was removed";
    }
  }
}

TEST(PlatformPosix, FileMadeIsRemovedBeforeItsLockIsLetGo) {
  // Let go first, the file could be locked by another run, which would then
  // fill a file that is about to lose its name.
  for (const bool stream_fails : {true, false}) {
    SCOPED_TRACE(stream_fails ? "stream fails" : "emptying fails");
    TempDir dir;
    const std::string path = dir / "a.txt";
    bool removed = false;
    bool taken = false;
    StagedSteps steps;
    (stream_fails ? steps.stream_error : steps.empty_error) = EIO;
    steps.other_program = [&](Moment now) {
      if (now != Moment::removal) return;
      removed = true;
      const int other_run = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      taken = other_run >= 0 && flock(other_run, LOCK_EX | LOCK_NB) == 0;
      if (other_run >= 0) close(other_run);
    };
    const CountedNotice notice;
    const Opened opened = create(path, {}, steps, notice);
    EXPECT_EQ(opened.file(), nullptr) << "the run went on with the file";
    if (opened.file() != nullptr) std::fclose(opened.file());
    EXPECT_TRUE(removed) << "the new file was not removed";
    EXPECT_FALSE(taken) << "the run let its lock go before it removed the file";
    EXPECT_EQ(contents(path), std::nullopt);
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
      int taken = -1;
      bool still_closed = false;
      bool written = false;
      const Opened opened = [&] {
        const ClosedDescriptor closed(fd);
        OutputSteps system_steps;
        const Opened made = create_in_time(path, {stdin, out.get(), stderr},
                                           notice, system_steps);
        if (made.file() != nullptr) {
          taken = fileno(made.file());
          still_closed = fcntl(fd, F_GETFD) < 0;
          written = std::fputs("x", made.file()) != EOF;
          written = std::fclose(made.file()) == 0 && written;
        }
        return made;
      }();
      // The stream is closed by now: only whether there was one is asked.
      ASSERT_TRUE(opened.file() != nullptr) << std::strerror(opened.error());
      EXPECT_GT(taken, STDERR_FILENO)
          << "the file took the place of closed descriptor " << fd;
      EXPECT_TRUE(still_closed) << "descriptor " << fd << " was left open";
      EXPECT_TRUE(written);
      EXPECT_EQ(contents(path), "x");
    }
  }
}

TEST(PlatformPosix, FileOnClosedStandardErrorUnderAnOpenFileLimit) {
  // Standard error closed, so the file opens on descriptor 2, in a child
  // with only its standard descriptors open. Under a limit of 4 the file
  // moves to descriptor 3 and is made. With no descriptor above 2 allowed,
  // or none free, it cannot be moved off, so the run fails with the
  // system's reason: a file it made, also through a dangling symbolic link,
  // is removed again, and an existing one is as it was. Through a link, the
  // folder it is followed from takes the one descriptor below the limit.
  const struct {
    const char* what;
    std::optional<std::string> older;
    bool linked;  // the name a symbolic link to target.txt, which is made
  } files[] = {
      {"new file", std::nullopt, false},
      {"existing file", "older", false},
      {"existing empty file", "", false},
      {"new file through a link", std::nullopt, true},
  };
  const struct {
    int limit;
    bool taken;  // descriptor 3 is in use
    int error;   // 0: the file is made
  } limits[] = {{4, false, 0}, {4, true, EMFILE}, {3, false, EINVAL}};
  for (const auto& f : files) {
    for (const auto& l : limits) {
      SCOPED_TRACE(std::string(f.what) + ", limit " + std::to_string(l.limit) +
                   (l.taken ? ", descriptor 3 in use" : ""));
      TempDir dir;
      const std::string path = dir / "a.txt";
      const std::string target = f.linked ? dir / "target.txt" : path;
      if (f.linked) std::filesystem::create_symlink("target.txt", path);
      if (f.older) write_file(path, *f.older);
      Child child([&]() -> std::string {
        open_standard_descriptors();
        close(STDERR_FILENO + 1);
        if (l.taken) (void)dup2(STDIN_FILENO, STDERR_FILENO + 1);
        close(STDERR_FILENO);
        rlimit few{};
        (void)getrlimit(RLIMIT_NOFILE, &few);
        few.rlim_cur = static_cast<rlim_t>(l.limit);
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) return "no limit set";
        const CountedNotice notice;
        const Opened opened =
            create_output(path.c_str(), {stdin, stdout, stderr}, notice);
        const int error = f.linked && l.limit == 3 ? EMFILE : l.error;
        if (error != 0) {
          if (opened.file() != nullptr) return "the file took standard error's";
          if (opened.error() == error) return "";
          return std::string("failed with ") + std::strerror(opened.error());
        }
        if (opened.file() == nullptr) {
          return std::string("not made: ") + std::strerror(opened.error());
        }
        const int taken = fileno(opened.file());
        const bool written = std::fputs("x", opened.file()) != EOF;
        if (std::fclose(opened.file()) != 0 || !written) return "not written";
        if (taken != 3)
          return "the file took descriptor " + std::to_string(taken);
        if (fcntl(STDERR_FILENO, F_GETFD) >= 0) return "standard error opened";
        return "";
      });
      // A child that fails may have looped: the next would too.
      ASSERT_EQ(child.report(), "");
      if (f.linked) {
        EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the link was lost";
      }
      if (l.error == 0) {
        EXPECT_EQ(contents(target), "x");
      } else {
        EXPECT_EQ(contents(target), f.older)
            << (f.older ? "the file was changed" : "the file made was left");
      }
    }
  }
}

// The user nobody's, and its group's, number on Debian.
constexpr uid_t nobody = 65534;

// Drops the calling process, a child, to the user nobody where it runs as
// root, which may search any folder; false if it cannot.
bool become_nobody() {
  return geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(nobody) == 0 &&
                            setuid(nobody) == 0);
}

TEST(PlatformPosix, NameThatCannotBeLookedAtAfterTheWaitKeepsTheFileHeld) {
  // While the run waits, its folder loses its search permission, so the
  // name can no longer be looked at. That is no sign that the name went to
  // another file: the file the run holds is the one filled.
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir / "d";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string path = folder + "/a.txt";
    if (existing) write_file(path, "older");
    if (geteuid() == 0) {
      ASSERT_EQ(chown(folder.c_str(), nobody, nobody), 0);
      ASSERT_TRUE(!existing || chown(path.c_str(), nobody, nobody) == 0);
    }
    FilePtr out = scratch_stream();
    Child child([&]() -> std::string {
      if (!become_nobody()) return "cannot become the user nobody";
      StagedSteps steps;
      steps.replies = {EWOULDBLOCK};
      steps.other_program = [&](Moment now) {
        if (now == Moment::wait) (void)chmod(folder.c_str(), 0600);
      };
      const CountedNotice notice;
      const Opened opened = create_output(
          path.c_str(), {stdin, out.get(), stderr}, notice, steps);
      if (opened.file() == nullptr) {
        return std::string("the run gave its file up: ") +
               std::strerror(opened.error());
      }
      const bool written = std::fputs("x", opened.file()) != EOF;
      if (std::fclose(opened.file()) != 0 || !written) return "not written";
      struct stat named {};
      if (stat(path.c_str(), &named) == 0) return "the name could be looked at";
      return "";
    });
    EXPECT_EQ(child.report(), "");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(contents(path), "x") << "the file the run held was not filled";
  }
}

}  // namespace
}  // namespace junkmill::testing
