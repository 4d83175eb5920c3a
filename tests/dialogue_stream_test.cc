// The dialogue over streams that fail on demand: every read, console write,
// file write and close that fails is reported, never taken for success. And
// over an output during whose write keys are typed, as they can be at a
// terminal while the prompt is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "answers.h"
#include "dialogue.h"
#include "dialogue_seam.h"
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

// An output that keeps what it is given, and types keys into the input's
// pipe as it is given it.
struct TypingOutput {
  int keys_to;  // the pipe's writing end
  std::string keys;
  std::string shown;
};

ssize_t show_and_type(void* cookie, const char* buffer, std::size_t size) {
  auto& output = *static_cast<TypingOutput*>(cookie);
  output.shown.append(buffer, size);
  const auto typed =
      write(output.keys_to, output.keys.data(), output.keys.size());
  // A short write is a failed one: the prompt is then not shown.
  return typed == static_cast<ssize_t>(output.keys.size())
             ? static_cast<ssize_t>(size)
             : 0;
}

TEST(DialogueStream, KeysTypedWhileThePromptIsWrittenCameAfterIt) {
  // At a terminal that reads by lines, a line typed ahead of the prompt was
  // shown before it. One typed while the prompt is written shows after it,
  // so its Enter has moved the cursor off the prompt. A pipe stands in for
  // the terminal: keys_waiting counts what it holds as it counts keys.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const FilePtr in(fdopen(ends[0], "r"));
  TypingOutput output{ends[1], "abc\n", ""};
  cookie_io_functions_t functions{};
  functions.write = show_and_type;
  const FilePtr out(fopencookie(&output, "w", functions));
  if (in == nullptr || out == nullptr) {
    if (in == nullptr) close(ends[0]);
    close(ends[1]);
    FAIL() << "cannot make the streams: " << std::strerror(errno);
  }
  (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
  Typing typing;
  typing.terminal = true;
  typing.by_lines = true;
  typing.enter_shown = true;
  Input input(in.get());
  const bool shown =
      show_prompt({in.get(), out.get(), stderr}, input, typing, " Size: ");
  close(ends[1]);
  ASSERT_TRUE(shown);
  EXPECT_EQ(output.shown, " Size: ");
  std::int16_t count = 0;
  EXPECT_EQ(read_count(input, count), Answer::not_a_number);
  EXPECT_TRUE(input.entered_since_prompt())
      << "keys typed while the prompt was written were taken for keys typed "
         "ahead of it";
}

}  // namespace
}  // namespace junkmill::testing
