// The program as a whole process, in what only a POSIX system can stage: a
// full disk, a file size limit, closed, broken, slow or redirected standard
// streams, piped answers read in blocks, file permissions and the umask, a
// FIFO, a sparse file past 2 GiB, a small stack, and the child's peak
// memory. wait_posix_test.cc holds the program's turn at a file another
// program holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ios>
#include <limits>
#include <string>
#include <utility>

#include "support/process.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

TEST(ProgramPosix, PermissionDeniedIsReported) {
  TempDir dir;
  write_file(dir / "ro.txt", "keep");
  ASSERT_EQ(chmod((dir / "ro.txt").c_str(), 0400), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  // The build's own folder may be closed to other users, so the program
  // runs from a copy where nobody may reach it.
  TempDir bin;
  ASSERT_EQ(chmod(bin.path().c_str(), 0755), 0);
  std::filesystem::copy_file(JUNKMILL_PROGRAM, bin / "junkmill");
  Options options;
  options.program = bin / "junkmill";
  options.unprivileged = true;
  const Outcome outcome = run_program(dir.path(), "ro.txt\n5\n", {}, options);
  EXPECT_EQ(outcome.status, 1) << "124: the run could not drop to nobody";
  EXPECT_EQ(outcome.err, " Cannot create ro.txt: Permission denied\n");
  EXPECT_EQ(contents(dir / "ro.txt"), "keep");
}

TEST(ProgramPosix, NewFileTakesItsModeFromTheUmask) {
  // As any writer makes a file: 0666 less the umask the program inherits.
  for (const mode_t mask : {022, 0, 077, 027}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    TempDir dir;
    const mode_t saved = umask(mask);
    const Outcome outcome = run_program(dir.path(), "a.txt\n5\n");
    umask(saved);
    EXPECT_EQ(outcome.status, 0);
    struct stat made {};
    ASSERT_EQ(stat((dir / "a.txt").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0666U & ~mask)
        << "mode " << std::oct << (made.st_mode & 07777);
  }
}

#ifdef __linux__
TEST(ProgramPosix, FileThatCannotBeEmptiedIsNotWritten) {
  // A memory file sealed against shrinking opens for writing but refuses to
  // be emptied; the run inherits it and names it through /proc.
  const int fd = memfd_create("sealed", MFD_ALLOW_SEALING);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "keep", 4), 4);
  ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  TempDir dir;
  const Outcome outcome = run_program(dir.path(), name + "\n5\n");
  char kept[8] = {};
  const ssize_t n = pread(fd, kept, sizeof kept, 0);
  close(fd);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, announced(name, 5));
  EXPECT_EQ(outcome.err,
            " Cannot create " + name + ": " + std::strerror(EPERM) + "\n");
  EXPECT_EQ(std::string(kept, n > 0 ? std::size_t(n) : 0), "keep");
}
#endif

TEST(ProgramPosix, FilePastTwoGibibytesIsEmptiedAndRewritten) {
  // Sparse, so it takes no room, and past what a 32-bit off_t holds.
  constexpr long long size = 3LL << 30;
  ASSERT_LE(size, std::numeric_limits<off_t>::max())
      << "off_t is " << sizeof(off_t) * 8 << " bits in this build";
  TempDir dir;
  const std::string path = dir / "huge.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const int made = ftruncate(fd, static_cast<off_t>(size));
  const int reason = errno;
  close(fd);
  if (made != 0) {
    GTEST_SKIP() << "no 3 GiB file here: " << std::strerror(reason);
  }
  const Outcome outcome = run_program(dir.path(), "huge.bin\n5\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, announced("huge.bin", 5) + " Done.");
  EXPECT_EQ(outcome.err, "");
  struct stat left {};
  ASSERT_EQ(stat(path.c_str(), &left), 0);
  EXPECT_EQ(left.st_size, 5);
}

TEST(ProgramPosix, FullDiskIsAFailure) {
  TempDir dir;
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

TEST(ProgramPosix, WriteFailingAtTheLastBlockIsAFailure) {
  // The file size limit lets every block but the last one through.
  TempDir dir;
  Options options;
  options.file_size_limit = 32000;
  const Outcome outcome =
      run_program(dir.path(), "a.txt\n32767\n", {}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, announced("a.txt", 32767));
  EXPECT_EQ(outcome.err, " Cannot write a.txt: File too large\n");
}

TEST(ProgramPosix, UnusableConsoleIsAFailure) {
  TempDir dir;
  Redirections closed_in;
  closed_in.in = Stream::closed();
  Outcome outcome = run_program(dir.path(), "a.txt\n5\n", closed_in);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, " Cannot read standard input: Bad file descriptor\n");

  const std::pair<Stream, std::string> outputs[] = {
      {Stream::closed(), "Bad file descriptor"},
      {Stream::broken_pipe(), "Broken pipe"},
      {Stream::full(), "No space left on device"},
  };
  for (const auto& [stream, reason] : outputs) {
    SCOPED_TRACE(reason);
    Redirections redirections;
    redirections.out = stream;
    outcome = run_program(dir.path(), "a.txt\n5\n", redirections);
    EXPECT_EQ(outcome.status, 1);  // and no file, since nothing was asked
    EXPECT_EQ(outcome.err,
              " Cannot write to standard output: " + reason + "\n");
  }
  EXPECT_FALSE(exists(dir / "a.txt"));
}

TEST(ProgramPosix, HugeNameIsRefusedInLittleMemory) {
  TempDir dir;
  const long usual_kib = run_program(dir.path(), "a.txt\n5\n").peak_kib;
  Options options;
  options.filler_name_bytes = std::size_t{64} << 20;
  const Outcome outcome = run_program(dir.path(), "\n5\n", {}, options);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, " File name is longer than 4095 bytes.\n");
  EXPECT_LT(outcome.peak_kib, usual_kib + 2048);
}

TEST(ProgramPosix, NonBlockingStreamsAreWaitedFor) {
  // Standard input empty when first read, or standard output full when first
  // written: each is only late, not at an end or broken. A wait of a second
  // and a half costs next to no processor time; one that polled without
  // sleeping would spend most of the wait on it.
  constexpr int wait_ms = 1500;
  for (const bool late_input : {true, false}) {
    SCOPED_TRACE(late_input ? "late input" : "slow output");
    TempDir dir;
    Redirections redirections;
    if (late_input) {
      redirections.in = Stream::slow(wait_ms);
    } else {
      redirections.out = Stream::slow(wait_ms);
    }
    const Outcome outcome = run_program(dir.path(), "a.txt\n5\n", redirections);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, announced("a.txt", 5) + " Done.");
    EXPECT_EQ(size_of(dir / "a.txt"), 5U);
    EXPECT_LT(outcome.cpu_ms, wait_ms / 3)
        << "the program spun while it waited";
  }
}

TEST(ProgramPosix, LateInputEndingWithoutALineFeedEndsTheCount) {
  // The count's last digit is the last byte; the end of input comes only
  // after the program has found the pipe empty and waited.
  TempDir dir;
  Redirections nonblocking;
  nonblocking.in = Stream::slow();
  Conversation run(dir.path(), nonblocking);
  run.type("a.txt\n5");
  ASSERT_TRUE(run.shows(" Size: "));
  EXPECT_EQ(escaped(run.arriving(300)), "") << "the count ended before input";
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(escaped(run.shown()), escaped(announced("a.txt", 5) + " Done."))
      << "the end of late input was not the end of the count";
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

TEST(ProgramPosix, PipedAnswersAreReadInBlocks) {
  // As any reader through the C library's buffer: the first read takes all
  // that the pipe holds, the line after the answers too, not a byte a call.
  TempDir dir;
  Conversation run(dir.path());
  run.type("a.txt 5\nleft over\n");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(escaped(run.left_unread()), "")
      << "the run read its piped answers a byte at a time";
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

TEST(ProgramPosix, LongLineGoesWholeThroughAPipeReadSlowly) {
  // A name of C1 controls, each shown as four bytes, makes an announcement
  // of 16 KiB, which a full non-blocking pipe read a page at a time takes
  // only after many waits for room.
  TempDir dir;
  const std::string name(4095, '\x85');
  std::string shown;
  for (int i = 0; i < 4095; ++i) shown += "M-^E";
  Redirections slow;
  slow.out = Stream::slow();
  const Outcome outcome = run_program(dir.path(), name + "\n5\n", slow);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(first_difference(announced(shown, 5), outcome.out), "")
      << "the announcement was not written whole";
  EXPECT_EQ(first_difference(" Cannot create " + shown + ": " +
                                 std::strerror(ENAMETOOLONG) + "\n",
                             outcome.err),
            "");
}

TEST(ProgramPosix, WaitAtANonBlockingTerminalSleeps) {
  // The answer typed after a second and a half: a wait that polled without
  // sleeping would spend most of it on the processor.
  constexpr int wait_ms = 1500;
  TempDir dir;
  rusage before{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &before), 0);
  {
    Redirections terminal;
    terminal.in = Stream::terminal();
    terminal.out = Stream::terminal();
    terminal.terminal.nonblocking = true;
    Conversation term(dir.path(), terminal);
    ASSERT_TRUE(term.shows(" File: "));
    EXPECT_EQ(escaped(term.arriving(wait_ms)), "");
    term.type("a.txt 5\n");
    EXPECT_TRUE(term.shows(" Done."));
    EXPECT_EQ(term.finish(), 0);
  }
  rusage after{};
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &after), 0);
  const auto ms = [](const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000L +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  };
  EXPECT_LT(ms(after) - ms(before), wait_ms / 3)
      << "the program spun while it waited at the terminal";
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

TEST(ProgramPosix, AnswersTypedLateIntoAnOpenNonBlockingPipeAreWaitedFor) {
  // Each answer comes only after its prompt, while the pipe stays open, so
  // the wait must end when input arrives, not when the writer goes.
  TempDir dir;
  Redirections nonblocking;
  nonblocking.in = Stream::slow();
  Conversation conversation(dir.path(), nonblocking);
  ASSERT_TRUE(conversation.shows(banner));
  conversation.type("a.txt\n");
  ASSERT_TRUE(conversation.shows(" Size: "));
  conversation.type("5\n");
  EXPECT_TRUE(conversation.shows(" Done."));
  EXPECT_EQ(conversation.finish(), 0);
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

TEST(ProgramPosix, StandardOutputIntoTheFileItselfIsRefused) {
  // Emptying the file would destroy the transcript, and filling it would mix
  // the two; whatever standard output already wrote there stays.
  const std::string refusal = ": it is the file standard output goes to\n";
  for (const bool append : {false, true}) {
    for (const std::string name : {"same.txt", "link.txt", "./same.txt"}) {
      SCOPED_TRACE(name + (append ? " with >>" : " with >"));
      TempDir dir;
      write_file(dir / "same.txt", "older\n");
      std::filesystem::create_symlink("same.txt", dir / "link.txt");
      Redirections redirections;
      redirections.out = Stream::file("same.txt", append);
      const Outcome outcome =
          run_program(dir.path(), name + "\n100\n", redirections);
      EXPECT_EQ(outcome.status, 1);
      std::string refused = " Cannot create " + name;
      EXPECT_EQ(outcome.err, refused += refusal);
      const std::string older = append ? "older\n" : "";
      EXPECT_EQ(outcome.out, older + announced(name, 100));
    }
  }
}

TEST(ProgramPosix, FifoWithNoReaderIsWaitedForAtTheOpen) {
  // Its reader comes late; the characters must reach it, not a pipe that
  // the program opened as a reader of its own and closed unread.
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  Conversation run(dir.path());
  run.type("fifo\n5\n");
  ASSERT_TRUE(run.shows(announced("fifo", 5)));
  EXPECT_EQ(escaped(run.arriving(settle_ms)), "")
      << "the run went on before the FIFO had a reader";
  const int reader = open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(run.shows(" Done."));
  EXPECT_EQ(run.finish(), 0);
  char got[16];
  const ssize_t n = read(reader, got, sizeof got);
  close(reader);
  EXPECT_EQ(n, 5) << "the characters did not reach the reader";
}

TEST(ProgramPosix, StandardOutputAsTheNameGoesThroughThePipe) {
  TempDir dir;
  Conversation conversation(dir.path());
  conversation.type("/dev/stdout\n100\n");
  EXPECT_EQ(conversation.finish(), 0);
  const std::string& shown = conversation.shown();
  const std::string before = announced("/dev/stdout", 100);
  ASSERT_EQ(shown.size(), before.size() + 100 + 6) << escaped(shown);
  EXPECT_EQ(shown.substr(0, before.size()), before);
  EXPECT_EQ(shown.substr(before.size(), 100).find_first_not_of(letter_table),
            std::string::npos);
  EXPECT_EQ(shown.substr(before.size() + 100), " Done.");
}

TEST(ProgramPosix, SmallStackIsEnough) {
#if defined(__SANITIZE_ADDRESS__) || defined(JUNKMILL_EMULATOR)
  GTEST_SKIP() << "the sanitizers and emulators need a stack of their own";
#endif
  // 16 KiB, where an empty C program still starts; 20 runs, since where the
  // stack begins varies from run to run.
  TempDir dir;
  Options options;
  options.stack_limit = 16L * 1024;
  for (int run = 0; run < 20; ++run) {
    const Outcome outcome =
        run_program(dir.path(), "a.txt\n32767\n", {}, options);
    ASSERT_EQ(outcome.status, 0) << "run " << run << ": " << outcome.err;
  }
  EXPECT_EQ(size_of(dir / "a.txt"), 32767U);
  // With address randomisation off, where the stack's use begins is set by
  // the environment's size alone, and each program needs the same room each
  // time: wherever an empty C program starts, junkmill must start too. Both
  // are started through names of one length, which the stack holds too.
  std::filesystem::create_symlink(JUNKMILL_EMPTY_PROGRAM, dir / "e");
  std::filesystem::create_symlink(JUNKMILL_PROGRAM, dir / "j");
  int empty_starts = 0;
  for (const long kib : {8, 12, 16}) {
    for (std::size_t bytes = 0; bytes <= 8192; bytes += 256) {
      Options empty;
      empty.program = dir / "e";
      empty.fixed_layout = true;
      empty.stack_limit = kib * 1024;
      empty.environment_bytes = bytes;
      if (run_program(dir.path(), "", {}, empty).status != 0) continue;
      ++empty_starts;
      Options junkmill = empty;
      junkmill.program = dir / "j";
      const Outcome outcome =
          run_program(dir.path(), "a.txt\n32767\n", {}, junkmill);
      EXPECT_EQ(outcome.status, 0)
          << "with a stack of " << kib << " KiB and an environment of " << bytes
          << " bytes an empty C program starts, junkmill does not";
    }
  }
  EXPECT_GT(empty_starts, 0) << "an empty C program never started";
}

TEST(ProgramPosix, StandardErrorsFileIsRefused) {
  // The name leads to the file standard error goes to, which the run would
  // wait on and write its notice into, or fill amid its messages. The
  // refusal itself goes where standard error goes, into that file.
  for (const std::string name : {"/dev/stderr", "/proc/self/fd/2"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), name + "\n5\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, announced(name, 5));
    EXPECT_EQ(outcome.err, " Cannot create " + name +
                               ": it is the file standard error goes to\n");
  }
}

TEST(ProgramPosix, StandardErrorThatCannotWriteIntoTheFileIsNoReasonToRefuse) {
  // Open for reading alone, as with 2<a.txt, standard error writes nothing
  // into the file; open for writing too, as with 2<>a.txt, it would. The
  // refusal goes into the file, where it can be written.
  const std::string refusal = ": it is the file standard error goes to\n";
  for (const bool writable : {false, true}) {
    for (const std::string name : {"a.txt", "/dev/stderr"}) {
      SCOPED_TRACE(name + (writable ? " with 2<>a.txt" : " with 2<a.txt"));
      TempDir dir;
      write_file(dir / "a.txt", "older\n");
      Redirections redirections;
      redirections.err =
          Stream::file("a.txt", writable ? Stream::Access::read_write
                                         : Stream::Access::read);
      const Outcome outcome =
          run_program(dir.path(), name + "\n5\n", redirections);
      if (writable) {
        EXPECT_EQ(outcome.status, 1);
        std::string refused = " Cannot create " + name;
        EXPECT_EQ(outcome.err, refused += refusal);
        EXPECT_EQ(outcome.out, announced(name, 5));
      } else {
        EXPECT_EQ(outcome.status, 0)
            << "the file that standard error only reads was refused";
        EXPECT_EQ(outcome.out, announced(name, 5) + " Done.");
        EXPECT_EQ(size_of(dir / "a.txt"), 5U);
      }
    }
  }
}

}  // namespace
}  // namespace junkmill::testing
