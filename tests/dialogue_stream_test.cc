// The dialogue over streams that fail on demand: every read, console write,
// file write and close that fails is reported, never taken for success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "answers.h"
#include "dialogue.h"
#include "random_source.h"
#include "support/failing_stream.h"
#include "support/in_process_run.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

struct Faults {
  Fault in;
  Fault out;
  Fault file;
};

// A run over the faulty streams, with what its file was given.
struct FaultyRun : Transcript {
  std::shared_ptr<Record> file;
};

FaultyRun run_with(const std::string& answers, const Faults& faults) {
  const auto out = std::make_shared<Record>();
  const auto file = std::make_shared<Record>();
  const FilePtr in_stream(
      faulty_reader(answers, faults.in, std::make_shared<Record>()));
  const FilePtr out_stream(faulty_writer(faults.out, out));
  srand(0);
  Transcript transcript = run_in_process(
      {in_stream.get(), out_stream.get(), [&] { return out->written; }},
      StandInFiles([&](const char*) {
        return Opened::made(faulty_writer(faults.file, file));
      }));
  return {std::move(transcript), file};
}

std::string reason(int error) { return std::strerror(error); }

TEST(DialogueStream, InputFailingAtAnyByteTheAnswersNeedIsReported) {
  // The count is read up to the line feed after it, so a failure at any
  // byte matters. The second answers also fail just after a sign, and with
  // EAGAIN, on which the reader would wait; this stream has no descriptor to
  // wait on, so the failure is reported.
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
        EXPECT_EQ(outcome.asked, std::vector<std::string>{});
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

TEST(DialogueStream, AReadThatFailedIsFinal) {
  // The stream would give the rest after one failure, but the run cannot
  // know where in the answer the failed read left it.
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

TEST(DialogueStream, OutputFailingAtAnyByteIsReported) {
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
    EXPECT_EQ(!outcome.asked.empty(), after >= announcement);
    if (after < transcript.size()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err,
                " Cannot write to standard output: " + reason(ENOSPC) + "\n");
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
    }
    // The run reads no answer after a prompt that failed, so answers that
    // end there change nothing.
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

TEST(DialogueStream, FileWritesAndClosesThatFailAreReported) {
  const struct {
    const char* what;
    std::size_t after;
    bool close_fails;
    int error;   // the failed write's
    int reason;  // the one reported: a failed write's before the close's
    int close_error = EIO;
  } cases[] = {
      {"first write", 0, false, ENOSPC, ENOSPC},
      {"mid-block", 10, false, ENOSPC, ENOSPC},
      {"second block", 4096, false, ENOSPC, ENOSPC},
      {"last block", 32766, false, ENOSPC, ENOSPC},
      {"close alone", std::string::npos, true, ENOSPC, EIO},
      // The close's own reason, whatever it is.
      {"close alone, no room", std::string::npos, true, ENOSPC, ENOSPC, ENOSPC},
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
    faults.file.close_error = c.close_error;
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

}  // namespace
}  // namespace junkmill::testing
