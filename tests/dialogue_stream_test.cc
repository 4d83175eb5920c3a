// The dialogue over streams that fail on demand: every read, console write,
// file write and close that fails is reported, never taken for success.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "answers.h"
#include "dialogue.h"
#include "failing_stream.h"
#include "random_source.h"
#include "stand_in_files.h"
#include "stream.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

struct Faults {
  Fault in;
  Fault out;
  Fault file;
};

struct FaultyRun {
  int status;
  std::string out;
  std::string err;
  bool opened = false;
  std::shared_ptr<Record> file = std::make_shared<Record>();
};

// Runs the dialogue on a thread of its own. A thread cannot be stopped, so a
// run that has not ended within a few seconds ends the test process, with
// what it had shown so far; seen reads that while the run may still write.
int run_within_limit(const Console& console, const FileSystem& files,
                     const std::function<std::string()>& seen) {
  constexpr int limit_ms = 3000;  // within the 5 s ctest gives the test
  std::packaged_task<int()> task([&] { return run(console, files); });
  std::future<int> status = task.get_future();
  std::thread running(std::move(task));
  if (status.wait_for(std::chrono::milliseconds(limit_ms)) !=
      std::future_status::ready) {
    std::fprintf(stderr, "the run did not end within %d ms; it showed \"%s\"\n",
                 limit_ms, escaped(seen()).c_str());
    std::_Exit(EXIT_FAILURE);
  }
  running.join();
  return status.get();
}

FaultyRun run_with(const std::string& answers, const Faults& faults) {
  FaultyRun result;
  const auto in = std::make_shared<Record>();
  const auto out = std::make_shared<Record>();
  FilePtr in_stream(faulty_reader(answers, faults.in, in));
  FilePtr out_stream(faulty_writer(faults.out, out));
  FilePtr err = scratch_stream();
  srand(0);
  result.status = run_within_limit(
      {in_stream.get(), out_stream.get(), err.get()},
      StandInFiles([&](const char*) {
        result.opened = true;
        return Opened{faulty_writer(faults.file, result.file), 0};
      }),
      [&] { return out->written; });
  result.out = out->written;
  result.err = contents(err.get());
  return result;
}

std::string reason(int error) { return std::strerror(error); }

TEST(StreamFault, InputFailingAtAnyByteTheAnswersNeedIsReported) {
  // The count is read up to the line feed after it, so every byte counts;
  // the second answers fail after a sign too, and with a reason that makes
  // the reader wait, where this stream cannot be waited for.
  const struct {
    std::string answers;
    int count;
    int error;
  } cases[] = {{"a.txt\n10\n", 10, EIO}, {"a.txt\n+7\n", 7, EAGAIN}};
  const std::size_t name_read = std::string("a.txt\n").size();
  for (const auto& c : cases) {
    for (std::size_t after = 0; after <= c.answers.size(); ++after) {
      SCOPED_TRACE("input \"" + escaped(c.answers) + "\" fails after " +
                   std::to_string(after) + " bytes");
      Faults faults;
      faults.in.after = after;
      faults.in.error = c.error;
      const FaultyRun outcome = run_with(c.answers, faults);
      if (after < c.answers.size()) {
        EXPECT_EQ(outcome.status, 1);
        EXPECT_FALSE(outcome.opened);
        EXPECT_EQ(outcome.err,
                  " Cannot read standard input: " + reason(c.error) + "\n");
        // A name cut short by the failure is no name: no size is asked.
        EXPECT_EQ(outcome.out, after < name_read ? banner : prompts);
      } else {
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.file->written, reference_letters(0, c.count));
      }
    }
  }
}

TEST(StreamFault, AReadThatFailedIsFinal) {
  // The stream would give the rest after one failure, but whatever follows
  // it may be anywhere in the answer.
  Fault fault;
  fault.after = 2;
  fault.failures = 1;
  FilePtr stream(
      faulty_reader("a.txt\n10\n", fault, std::make_shared<Record>()));
  Input in(stream.get());
  NameBuffer name;
  EXPECT_EQ(read_name(in, name), Answer::unreadable);
  EXPECT_EQ(in.next(), EOF) << "read on after a failed read";
  EXPECT_TRUE(in.failed());
}

TEST(StreamFault, OutputFailingAtAnyByteIsReported) {
  const std::string transcript = announced("a.txt", 10) + " Done.";
  const std::size_t announcement = announced("a.txt", 10).size();
  for (std::size_t after = 0; after <= transcript.size(); ++after) {
    SCOPED_TRACE("output fails after " + std::to_string(after) + " bytes: \"" +
                 escaped(transcript.substr(0, after)) + "\"");
    Faults faults;
    faults.out.after = after;
    faults.out.error = ENOSPC;
    const FaultyRun outcome = run_with("a.txt\n10\n", faults);
    EXPECT_EQ(outcome.out, transcript.substr(0, after));
    // Nothing is made unless the announcement was shown whole.
    EXPECT_EQ(outcome.opened, after >= announcement);
    if (after < transcript.size()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err,
                " Cannot write to standard output: " + reason(ENOSPC) + "\n");
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
    }
    // A prompt that failed is not followed by reading its answer: answers
    // that end there change nothing.
    if (after < prompts.size()) {
      const FaultyRun cut =
          run_with(after < banner.size() ? "" : "a.txt", faults);
      EXPECT_EQ(cut.status, 1);
      EXPECT_EQ(cut.err,
                " Cannot write to standard output: " + reason(ENOSPC) + "\n")
          << "with the answers cut short";
    }
  }
}

TEST(StreamFault, FileWritesAndClosesThatFailAreReported) {
  const struct {
    const char* what;
    std::size_t after;
    bool close_fails;
    int error;   // the failed write's
    int reason;  // the one reported: a failed write's before the close's
  } cases[] = {
      {"first write", 0, false, ENOSPC, ENOSPC},
      {"mid-block", 10, false, ENOSPC, ENOSPC},
      {"second block", 4096, false, ENOSPC, ENOSPC},
      {"last block", 32766, false, ENOSPC, ENOSPC},
      {"close alone", std::string::npos, true, ENOSPC, EIO},
      {"write, then close", 5000, true, ENOSPC, ENOSPC},
      // A stream with no descriptor to wait on keeps its own reason.
      {"would block", 10, false, EAGAIN, EAGAIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Faults faults;
    faults.file.after = c.after;
    faults.file.error = c.error;
    faults.file.close_fails = c.close_fails;
    faults.file.close_error = EIO;
    const FaultyRun outcome = run_with("a.txt\n32767\n", faults);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, announced("a.txt", 32767));
    EXPECT_EQ(outcome.err, " Cannot write a.txt: " + reason(c.reason) + "\n");
    EXPECT_TRUE(outcome.file->closed);
    const std::size_t kept = c.after < 32767 ? c.after : 32767;
    EXPECT_EQ(first_difference(reference_letters(0, 32767).substr(0, kept),
                               outcome.file->written),
              "");
  }
}

TEST(StreamFault, HungUpTerminalIsAFailedRead) {
  // A pseudo-terminal whose other side has closed fails every read with EIO
  // and polls as ready at once: a reader that waited on it would never stop.
  FilePtr terminal(fdopen(posix_openpt(O_RDWR | O_NOCTTY), "r"));
  ASSERT_NE(terminal, nullptr);
  const int master = fileno(terminal.get());
  char path[64];
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  ASSERT_EQ(ptsname_r(master, path, sizeof path), 0);
  ASSERT_EQ(close(open(path, O_RDWR | O_NOCTTY)), 0);
  int error = 0;
  EXPECT_EQ(read_byte(terminal.get(), error), EOF);
  EXPECT_EQ(error, EIO) << reason(error);
}

TEST(StreamFault, LineLongerThanAFullPipeArrivesOnce) {
  // A non-blocking pipe of one page, read only after a while, takes the
  // announcement of the longest name in pieces: each piece goes once, in
  // order, after the wait for room.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string name(max_name_length, 'n');
  const std::string expected = announced(name, 5);
  const int room = fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(room, 0);
  FilePtr out(fdopen(ends[1], "w"));
  ASSERT_NE(out, nullptr);
  (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
  if (static_cast<std::size_t>(room) >= expected.size()) {
    close(ends[0]);
    GTEST_SKIP() << "a pipe here holds the whole line";
  }
  FilePtr in = stream_holding(name + "\n5\n");
  FilePtr err = scratch_stream();
  std::string shown;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char block[4096];
    for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) {
      shown.append(block, static_cast<std::size_t>(n));
    }
  });
  const int status = run_within_limit({in.get(), out.get(), err.get()},
                                      StandInFiles([](const char*) {
                                        return Opened{nullptr, ENOENT};
                                      }),
                                      [&] { return shown; });
  out.reset();  // the reader's end of input
  reader.join();
  close(ends[0]);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(first_difference(expected, shown), "");
}

}  // namespace
}  // namespace junkmill::testing
