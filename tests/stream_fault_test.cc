// The dialogue over streams that fail on demand: every read, console write,
// file write and close that fails is reported, never taken for success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "dialogue.h"
#include "fault_stream.h"
#include "random_source.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

// A fault left at its default lets its stream work, so a case sets just the ones it is about.
struct Faults {
  Fault in;
  Fault out;
  Fault file;
};

// The file's record is shared with the stream handed to the dialogue, so what was written, and
// whether it was closed, can still be read once the run is over.
struct FaultyRun {
  int status;
  std::string out;
  std::string err;
  bool opened = false;
  std::shared_ptr<Record> file = std::make_shared<Record>();
};

FaultyRun run_with(const std::string& answers, const Faults& faults) {
  FaultyRun result;
  const auto in = std::make_shared<Record>();
  const auto out = std::make_shared<Record>();
  FilePtr in_stream(faulty_reader(answers, faults.in, in));
  FilePtr out_stream(faulty_writer(faults.out, out));
  FilePtr err = scratch_stream();
  // The fixed seed makes the file's letters those of reference_letters(0, n), which the cases
  // compare with.
  srand(0);
  result.status =
      run({in_stream.get(), out_stream.get(), err.get()}, [&](const char*) {
        result.opened = true;
        return Opened{faulty_writer(faults.file, result.file), 0};
      });
  result.out = out->written;
  result.err = contents(err.get());
  return result;
}

// Taken from the C library at run time, so the expected messages hold whatever its wording.
std::string reason(int error) { return std::strerror(error); }

TEST(StreamFault, InputFailingAtAnyByteTheAnswersNeedIsReported) {
  // The count is read up to the line feed after it, so every byte counts.
  const std::string answers = "a.txt\n10\n";
  // The last pass, with after at 9, lets all nine bytes through and must succeed. At 8 the count
  // 10 has arrived but not its line feed, and the run must still refuse it.
  for (std::size_t after = 0; after <= answers.size(); ++after) {
    SCOPED_TRACE("input fails after " + std::to_string(after) + " bytes");
    Faults faults;
    faults.in.after = after;
    const FaultyRun outcome = run_with(answers, faults);
    if (after < answers.size()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_FALSE(outcome.opened);
      EXPECT_EQ(outcome.err,
                " Cannot read standard input: " + reason(EIO) + "\n");
      EXPECT_EQ(outcome.out.find("Done"), std::string::npos);
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.file->written, reference_letters(0, 10));
    }
  }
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
  }
}

TEST(StreamFault, FileWritesAndClosesThatFailAreReported) {
  const struct {
    const char* what;
    std::size_t after;
    bool close_fails;
    int reason;  // the one reported: a failed write's before the close's
  } cases[] = {
      {"first write", 0, false, ENOSPC},
      {"mid-block", 10, false, ENOSPC},
      {"second block", 4096, false, ENOSPC},
      {"last block", 32766, false, ENOSPC},
      {"close alone", std::string::npos, true, EIO},
      {"write, then close", 5000, true, ENOSPC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Faults faults;
    faults.file.after = c.after;
    faults.file.error = ENOSPC;
    faults.file.close_fails = c.close_fails;
    faults.file.close_error = EIO;
    const FaultyRun outcome = run_with("a.txt\n32767\n", faults);
    EXPECT_EQ(outcome.status, 1);
    // The output ends with the announcement: " Done." must not follow a file that failed.
    EXPECT_EQ(outcome.out, announced("a.txt", 32767));
    EXPECT_EQ(outcome.err, " Cannot write a.txt: " + reason(c.reason) + "\n");
    // A failed write must not keep the file from being closed.
    EXPECT_TRUE(outcome.file->closed);
    // The bytes before the fault stay in the file: 10 for "mid-block", and all 32767 for "close
    // alone", whose npos is cut down to the count.
    const std::size_t kept = c.after < 32767 ? c.after : 32767;
    EXPECT_EQ(first_difference(reference_letters(0, 32767).substr(0, kept),
                               outcome.file->written),
              "");
  }
}

}  // namespace
}  // namespace junkmill::testing
