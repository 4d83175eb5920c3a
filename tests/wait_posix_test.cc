// The program's turn at a file, as a whole process: a lock held by another
// program, the wait and its notice, a name or a link given to another file
// while the run waits, and files of like number on two file systems, which
// only the device tells apart.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "support/process.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

// The notice of the wait comes on standard error, amid what the run shows.
const Redirections errors_in_output = [] {
  Redirections through;
  through.err = Stream::same_as_output();
  return through;
}();

const std::string waiting_line =
    " Waiting for another program to finish with a.txt...\n";

// A lock on a file, held by the test as another program would hold it.
struct Held {
  int fd;
  Held(const std::string& path, int operation)
      : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd < 0 || flock(fd, operation) != 0) {
      throw std::runtime_error("cannot lock " + path);
    }
  }
  ~Held() { release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// Saves a symbolic link with text over name, as another program would.
void save_link_over(const std::string& name, const std::string& text) {
  std::filesystem::create_symlink(text, name + ".new");
  ASSERT_EQ(rename((name + ".new").c_str(), name.c_str()), 0);
}

TEST(WaitPosix, FileHeldByAnotherProgramIsWaitedForWithANotice) {
  // Held for writing, or by a reader; once freed, or with the wait cut
  // short by a signal, when the file must still be as it was.
  const struct {
    const char* what;
    int operation;
    int signal;  // 0: the lock is released instead
  } cases[] = {
      {"exclusive lock", LOCK_EX, 0},
      {"shared lock", LOCK_SH, 0},
      {"interrupted", LOCK_EX, SIGINT},
      {"terminated", LOCK_SH, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "a.txt", "precious");
    Held held(dir / "a.txt", c.operation);
    Conversation run(dir.path(), errors_in_output);
    run.type("a.txt\n5\n");
    ASSERT_TRUE(run.shows(announced("a.txt", 5) + waiting_line));
    EXPECT_EQ(escaped(run.arriving(settle_ms)), "")
        << "the run went on while the file was held";
    EXPECT_EQ(contents(dir / "a.txt"), "precious");
    if (c.signal != 0) {
      run.interrupt(c.signal);
      EXPECT_EQ(run.finish(), 128 + c.signal);
      EXPECT_EQ(contents(dir / "a.txt"), "precious");
      continue;
    }
    held.release();
    EXPECT_TRUE(run.shows(" Done."));
    EXPECT_EQ(run.finish(), 0);
    // The notice is told once, and nothing else.
    EXPECT_EQ(escaped(run.shown()),
              escaped(announced("a.txt", 5) + waiting_line + " Done."));
    EXPECT_EQ(size_of(dir / "a.txt"), 5U);
  }
}

#ifdef __linux__
TEST(WaitPosix, DescriptorsAndThreadsStayAsTheyWereWhileTheRunWaits) {
  // A run that opened a descriptor, or started a thread, at each try for
  // its turn would hold more and more of them the longer it waited: counted
  // twice, a second apart, they stay as they were.
  TempDir dir;
  write_file(dir / "a.txt", "precious");
  Held held(dir / "a.txt", LOCK_EX);
  Conversation run(dir.path(), errors_in_output);
  run.type("a.txt\n5\n");
  ASSERT_TRUE(run.shows(announced("a.txt", 5) + waiting_line));
  const std::string proc = "/proc/" + std::to_string(run.pid());
  const auto count = [](const std::string& folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    const auto n = std::distance(entries, {});
    return error ? -1 : static_cast<int>(n);
  };
  const int descriptors = count(proc + "/fd");
  const int threads = count(proc + "/task");
  ASSERT_GT(descriptors, 0) << "cannot list " << proc << "/fd";
  ASSERT_GT(threads, 0) << "cannot list " << proc << "/task";
  EXPECT_EQ(escaped(run.arriving(1000)), "")
      << "the run went on while the file was held";
  EXPECT_EQ(count(proc + "/fd"), descriptors)
      << "the run's open descriptors changed while it waited";
  EXPECT_EQ(count(proc + "/task"), threads)
      << "the run's threads changed while it waited";
  held.release();
  EXPECT_TRUE(run.shows(" Done."));
  EXPECT_EQ(run.finish(), 0);
}
#endif

TEST(WaitPosix, FileFreeAtOnceGetsNoNotice) {
  TempDir dir;
  write_file(dir / "a.txt", "older");
  const Outcome outcome = run_program(dir.path(), "a.txt\n5\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

TEST(WaitPosix, StandardOutputIntoAHeldFileIsRefusedWithoutWaiting) {
  // As in junkmill >>a.txt while another program holds a.txt: the refusal
  // needs no turn at the file. A run that waited anyway is let go after a
  // while, and then shows its notice.
  TempDir dir;
  write_file(dir / "a.txt", "older\n");
  Held held(dir / "a.txt", LOCK_EX);
  std::promise<void> ended;
  std::thread freeing([&held, run_ended = ended.get_future()] {
    (void)run_ended.wait_for(std::chrono::seconds(2));
    held.release();
  });
  Redirections appending;
  appending.out = Stream::file("a.txt", true);
  const Outcome outcome = run_program(dir.path(), "a.txt\n5\n", appending);
  ended.set_value();
  freeing.join();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            " Cannot create a.txt: it is the file standard output goes to\n")
      << "the run waited for its turn before it refused the file";
  EXPECT_EQ(outcome.out, "older\n" + announced("a.txt", 5));
}

TEST(WaitPosix, NameGivenToAnotherFileDuringTheWaitIsTheOneFilled) {
  // As an editor saves, by renaming a new file over the name, or with the
  // name removed: the file the name leads to at the end is the one filled.
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed over" : "removed");
    TempDir dir;
    write_file(dir / "a.txt", "old");
    Held held(dir / "a.txt", LOCK_EX);
    Conversation run(dir.path(), errors_in_output);
    run.type("a.txt\n5\n");
    ASSERT_TRUE(run.shows(announced("a.txt", 5) + waiting_line));
    // Opened apart from the lock, so that it outlives the lock's release.
    const int old_file = open((dir / "a.txt").c_str(), O_RDONLY | O_CLOEXEC);
    if (renamed) {
      write_file(dir / "new.txt", "new");
      ASSERT_EQ(rename((dir / "new.txt").c_str(), (dir / "a.txt").c_str()), 0);
    } else {
      ASSERT_EQ(unlink((dir / "a.txt").c_str()), 0);
    }
    held.release();
    EXPECT_TRUE(run.shows(" Done."));
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(size_of(dir / "a.txt"), 5U) << "the name's file was not filled";
    char kept[16];
    const ssize_t n = pread(old_file, kept, sizeof kept, 0);
    close(old_file);
    EXPECT_EQ(std::string(kept, n > 0 ? std::size_t(n) : 0), "old")
        << "the file that lost the name was written";
  }
}

TEST(WaitPosix, LinkPointedElsewhereDuringTheWaitLeadsToTheFileFilled) {
  // a.txt is a link to t.txt, which another program holds; while the run
  // waits, the link is pointed at a missing file, or at another file.
  for (const bool missing : {true, false}) {
    SCOPED_TRACE(missing ? "to a missing file" : "to a file");
    TempDir dir;
    write_file(dir / "t.txt", "old");
    if (!missing) write_file(dir / "u.txt", "new");
    std::filesystem::create_symlink("t.txt", dir / "a.txt");
    Held held(dir / "t.txt", LOCK_EX);
    Conversation run(dir.path(), errors_in_output);
    run.type("a.txt\n5\n");
    ASSERT_TRUE(run.shows(announced("a.txt", 5) + waiting_line));
    save_link_over(dir / "a.txt", "u.txt");
    held.release();
    EXPECT_TRUE(run.shows(" Done."));
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(size_of(dir / "u.txt"), 5U) << "the link's new file not filled";
    EXPECT_EQ(contents(dir / "t.txt"), "old")
        << "the file the link no longer leads to was written";
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.txt"));
  }
}

TEST(WaitPosix, ClosedStandardErrorNeverLetsTheNoticeIntoTheFile) {
  // The file opened on descriptor 2 would take in the waiting notice, over
  // the bytes of the program that holds it, and the fill would start where
  // the notice ended.
  TempDir dir;
  write_file(dir / "a.txt", "precious");
  Held held(dir / "a.txt", LOCK_EX);
  Redirections errors_closed;
  errors_closed.err = Stream::closed();
  Conversation run(dir.path(), errors_closed);
  run.type("a.txt\n20\n");
  ASSERT_TRUE(run.shows(announced("a.txt", 20)));
  EXPECT_EQ(escaped(run.arriving(settle_ms)), "")
      << "the run went on while the file was held";
  EXPECT_EQ(contents(dir / "a.txt"), "precious")
      << "the run wrote into the file while another program held it";
  held.release();
  EXPECT_TRUE(run.shows(" Done."));
  EXPECT_EQ(run.finish(), 0);
  const std::string filled = contents(dir / "a.txt").value_or("");
  EXPECT_EQ(filled.size(), 20U)
      << "the file holds more than the run's characters: " << escaped(filled);
  EXPECT_EQ(filled.find_first_not_of(letter_table), std::string::npos)
      << escaped(filled);
}

#ifdef __linux__
// A memory file system mounted for one test, gone with it.
struct Mounted {
  std::string path;
  bool ok;
  explicit Mounted(std::string at)
      : path(std::move(at)),
        ok(std::filesystem::create_directory(path) &&
           mount("none", path.c_str(), "tmpfs", 0, nullptr) == 0) {}
  ~Mounted() {
    if (ok) umount2(path.c_str(), MNT_DETACH);
  }
  Mounted(const Mounted&) = delete;
  Mounted& operator=(const Mounted&) = delete;
};

// Two fresh memory file systems at a and b in dir, which number their first
// files alike: a_file and b_file, written there first, share an inode number.
// The mounts live in this process's own namespace, which ends with it, and
// are seen by the programs it starts.
struct LikeNumberedFiles {
  std::string why_not;  // why they cannot be made here; empty when made
  std::optional<Mounted> a;
  std::optional<Mounted> b;
  LikeNumberedFiles(const TempDir& dir, const std::string& a_file,
                    const std::string& a_text, const std::string& b_file,
                    const std::string& b_text) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why_not = "no mount namespace of its own here";
      return;
    }
    a.emplace(dir / "a");
    b.emplace(dir / "b");
    if (!a->ok || !b->ok) {
      why_not = "cannot mount a memory file system";
      return;
    }
    write_file(dir / a_file, a_text);
    write_file(dir / b_file, b_text);
    struct stat in_a {};
    struct stat in_b {};
    if (stat((dir / a_file).c_str(), &in_a) != 0 ||
        stat((dir / b_file).c_str(), &in_b) != 0 ||
        in_a.st_ino != in_b.st_ino) {
      why_not = "the inode numbers differ";
    }
  }
};

TEST(WaitPosix, SameInodeOnAnotherFileSystemIsAnotherFile) {
  // Only the device tells the name from standard output's file.
  TempDir dir;
  const LikeNumberedFiles files(dir, "a/out", "", "b/x", "older");
  if (!files.why_not.empty()) GTEST_SKIP() << files.why_not;
  Redirections into_a;
  into_a.out = Stream::file("a/out");
  const Outcome outcome = run_program(dir.path(), "b/x\n5\n", into_a);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, announced("b/x", 5) + " Done.");
  EXPECT_EQ(size_of(dir / "b/x"), 5U);
}

TEST(WaitPosix, NameGivenToAFileOfLikeNumberElsewhereIsTheOneFilled) {
  // The file saved over the name is on a file system of its own, where it
  // has the held file's inode number: only the device tells them apart.
  TempDir dir;
  const LikeNumberedFiles files(dir, "a/x", "old", "b/x", "new");
  if (!files.why_not.empty()) GTEST_SKIP() << files.why_not;
  Held held(dir / "a/x", LOCK_EX);
  Conversation run(dir.path(), errors_in_output);
  run.type("a/x\n5\n");
  ASSERT_TRUE(
      run.shows(announced("a/x", 5) +
                " Waiting for another program to finish with a/x...\n"));
  save_link_over(dir / "a/x", "../b/x");
  held.release();
  EXPECT_TRUE(run.shows(" Done."));
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(size_of(dir / "b/x"), 5U) << "the name's new file was not filled";
}
#endif

}  // namespace
}  // namespace junkmill::testing
