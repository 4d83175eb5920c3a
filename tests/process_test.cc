// The program as a whole process: piped answers, exact transcripts, the file
// on disk, and every refusal and failure it reports.
#include "process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

#include "answers.h"
#include "test_support.h"

namespace junkmill::testing {
namespace {

// The seed is the clock's low 16 bits at start, so the file must hold the
// draws for one of the seconds the run spanned.
struct TimedRun {
  Outcome outcome;
  std::time_t before;
  std::time_t after;
};

// The clock is read on both sides of the run, so the moment the program takes its seed lies
// between the two. The braces evaluate in order, and the run has ended before the second reading
// in any case.
TimedRun timed_run(const TempDir& dir, const std::string& answers) {
  const std::time_t before = std::time(nullptr);
  Outcome outcome = run_program(dir.path(), answers);
  return {outcome, before, std::time(nullptr)};
}

// Tries each second from before to after, both included: a run from 100 to 101 is checked against
// two seeds. The mask keeps the low 16 bits, so a time of 65541 gives seed 5.
bool drawn_during(const TimedRun& run, const std::string& file, int count) {
  for (std::time_t t = run.before; t <= run.after; ++t) {
    if (file ==
        reference_letters(static_cast<std::uint16_t>(t & 0xFFFF), count)) {
      return true;
    }
  }
  return false;
}

TEST(Program, TypicalRunWritesTheDrawsOfItsSeed) {
  TempDir dir;
  const TimedRun run = timed_run(dir, "a.txt\n10\n");
  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, announced("a.txt", 10) + " Done.");
  EXPECT_EQ(run.outcome.err, "");
  const std::string file = contents(dir / "a.txt");
  EXPECT_EQ(file.size(), 10U);
  EXPECT_TRUE(drawn_during(run, file, 10)) << file;
}

// One input and the count the program should read from it.
struct CountCase {
  std::string answers;
  int count;  // as announced; the file holds max(count, 0) bytes
};

TEST(Program, CountsInRangeBehaveAsTyped) {
  // The first two are the ends of the signed 16-bit range. Reading stops at the first character
  // that is no decimal digit, so 12abc gives 12 and 0x10 gives 0, while 012 is 12 and not octal.
  // Any white space separates the answers, and the last needs no line end.
  const CountCase cases[] = {
      {"a.txt\n32767\n", 32767}, {"a.txt\n-32768\n", -32768},
      {"a.txt\n0\n", 0},         {"a.txt\n-5\n", -5},
      {"a.txt\n+7\n", 7},        {"a.txt\n012\n", 12},
      {"a.txt\n12abc\n", 12},    {"a.txt\n0x10\n", 0},
      {"a.txt 12\n", 12},        {"\n\n  a.txt\n\n\t 4\n", 4},
      {"a.txt\r\n10\r\n", 10},   {"a.txt\n1", 1},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.answers);
    TempDir dir;
    // The old text is 34 bytes, longer than most of the counts, so any of it left behind the new
    // letters would make the comparison fail. For counts of 0 and below the file must end up
    // empty.
    write_file(dir / "a.txt", "an older file, emptied or replaced");
    const TimedRun run = timed_run(dir, c.answers);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.outcome.out, announced("a.txt", c.count) + " Done.");
    const std::string file = contents(dir / "a.txt");
    EXPECT_TRUE(drawn_during(run, file, std::max(c.count, 0))) << file;
  }
}

TEST(Program, NameIsUsedAsGiven) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // The second name would go wrong if it were ever used as a printf format, and the fourth has
  // bytes outside ASCII.
  const std::string names[] = {"sub/b.txt", "%s%n", "-", "\xc3\xa9t\xc3\xa9",
                               dir / "absolute"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Outcome outcome = run_program(dir.path(), name + "\n3\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, announced(name, 3) + " Done.");
    const bool absolute = std::filesystem::path(name).is_absolute();
    // An absolute name is looked up as it stands, since the program must not put it under its own
    // folder.
    const std::string path = absolute ? name : dir / name;
    EXPECT_EQ(contents(path).size(), 3U);
  }
}

struct Refusal {
  std::string answers;
  std::string out;  // all that is shown before the refusal
  std::string err;
};

TEST(Program, RefusedAnswersLeaveFilesUntouched) {
  const std::string range = "give a whole number from -32768 to 32767.\n";
  // Faults of the size expect both prompts to have shown, those of the name only the banner, as
  // the name is refused before the size is asked for. The name with a NUL gives its length, 9,
  // because a string built from the literal alone would stop at that byte.
  const Refusal refusals[] = {
      {"a.txt\n40000\n", prompts, " Size is out of range: " + range},
      {"a.txt\n-40000\n", prompts, " Size is out of range: " + range},
      {"a.txt\n32768\n", prompts, " Size is out of range: " + range},
      {"a.txt\n99999999999999999999999\n", prompts,
       " Size is out of range: " + range},
      {"a.txt\nabc\n", prompts, " Size is not a number: " + range},
      {"a.txt\n-\n", prompts, " Size is not a number: " + range},
      {"a.txt\n- 5\n", prompts, " Size is not a number: " + range},
      {"a.txt\n", prompts, " Input ended before the size was given.\n"},
      {"a.txt", prompts, " Input ended before the size was given.\n"},
      {"", banner, " Input ended before the file name was given.\n"},
      {"\n \n", banner, " Input ended before the file name was given.\n"},
      {std::string("a.t\0xt\n5\n", 9), banner,
       " A file name cannot contain a NUL byte.\n"},
      {std::string(5000, 'a') + "\n5\n", banner,
       " File name is longer than " + std::to_string(max_name_length) +
           " bytes.\n"},
  };
  for (const Refusal& r : refusals) {
    // Cut to 30 bytes so that the name of 5000 letters does not swamp a failure's message.
    SCOPED_TRACE(r.answers.substr(0, 30));
    TempDir dir;
    write_file(dir / "a.txt", "keep");
    const Outcome outcome = run_program(dir.path(), r.answers);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, r.out);
    EXPECT_EQ(outcome.err, r.err);
    EXPECT_EQ(contents(dir / "a.txt"), "keep");
    // A name cut short at its NUL byte would have created this file.
    EXPECT_FALSE(exists(dir / "a.t"));
  }
}

#ifdef _WIN32
// Windows will not open a folder, or a name past its component limit, as a
// file, and says so in its own words.
constexpr int folder_error = EACCES;
constexpr int long_component_error = ENOENT;
#else
// What POSIX gives for opening a folder to write.
constexpr int folder_error = EISDIR;
constexpr int long_component_error = ENAMETOOLONG;
#endif

struct CreateFailure {
  std::string name;
  int error;
};

TEST(Program, FilesThatCannotBeCreatedAreNamedWithTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  // One byte more than the 255 that common file systems allow in a component. The second use,
  // behind a folder, shows that the component counts and not only the whole name.
  const std::string long_component(256, 'x');
  const CreateFailure failures[] = {
      {"missing/a.txt", ENOENT},
      {"sub", folder_error},
      {".", folder_error},
      {long_component, long_component_error},
      {"./" + long_component, long_component_error},
  };
  for (const CreateFailure& f : failures) {
    SCOPED_TRACE(f.name.substr(0, 30));
    const Outcome outcome = run_program(dir.path(), f.name + "\n5\n");
    EXPECT_EQ(outcome.status, 1);
    // The announcement comes before the file is created, so it shows even when that fails.
    EXPECT_EQ(outcome.out, announced(f.name, 5));  // and no " Done."
    EXPECT_EQ(outcome.err, " Cannot create " + f.name + ": " +
                               std::strerror(f.error) + "\n");
  }
}

TEST(Program, PromptsShowBeforeTheProgramWaits) {
  // Through pipes, a console buffer would hold each prompt back until exit.
  TempDir dir;
  // Each answer is typed only after its prompt has arrived; a prompt held back would leave both
  // sides waiting until shows runs out. Hence the ASSERTs, which stop the test there.
  Conversation conversation(dir.path());
  ASSERT_TRUE(conversation.shows(banner));
  conversation.type("a.txt\n");
  ASSERT_TRUE(conversation.shows(" Size: "));
  // The carriage return must count as white space after the number, not as part of it.
  conversation.type("3\r\n");
  EXPECT_TRUE(conversation.shows(" Done."));
  EXPECT_EQ(conversation.finish(), 0);
  EXPECT_EQ(contents(dir / "a.txt").size(), 3U);
}

TEST(Program, InputEndingAnywhereIsHandled) {
  const std::string dialogue = "a.txt\n10\n";
  // Every prefix of the dialogue is tried, from nothing to all 9 bytes.
  for (std::size_t length = 0; length <= dialogue.size(); ++length) {
    const std::string answers = dialogue.substr(0, length);
    SCOPED_TRACE(answers);
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), answers);
    // The name and its line end take 6 bytes. Up to there the run must fail and leave the folder
    // empty, even when the name was complete.
    if (length <= 6) {  // no digit of the size yet
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.rfind(" Input ended before the ", 0), 0U);
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    } else {
      // Length 7 leaves "1", a count of 1; lengths 8 and 9 both give 10, as stoi stops at the line
      // end.
      const int count = std::stoi(answers.substr(6));
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, announced("a.txt", count) + " Done.");
      EXPECT_EQ(contents(dir / "a.txt").size(), std::size_t(count));
    }
  }
}

// The generator has a fixed seed and its sequence is set by the standard, so a failing round comes
// back on the next run.
TEST(Program, RandomBytesNeverCrashOrLie) {
  // Bytes the rules care about, and any other byte but the separators and
  // drive colons of either system, so that no name reaches outside the
  // scratch folder.
  std::mt19937 random(20261222);
  const std::string common = " \t\n\r\v\f+-0123456789ax";
  for (int round = 0; round < 150; ++round) {
    // From 0 to 47 bytes, so empty input can occur too.
    std::string answers(random() % 48, '\0');
    for (char& c : answers) {
      c = random() % 2 ? common[random() % common.size()]
                       : static_cast<char>(random() % 256);
      if (c == '/' || c == '\\' || c == ':') c = 'x';
    }
    SCOPED_TRACE(::testing::PrintToString(answers));
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), answers);
    // A program killed by a signal gives 128 plus its number on POSIX, such as 139 for SIGSEGV,
    // and so fails here.
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
    // Without the size check, output shorter than 6 bytes would wrap the position and make compare
    // throw.
    const bool done =
        outcome.out.size() >= 6 &&
        outcome.out.compare(outcome.out.size() - 6, 6, " Done.") == 0;
    EXPECT_EQ(done, outcome.status == 0);
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.err, "");
    } else {
      // Empty errors fail here, as index 0 of an empty string reads as NUL. The next check could
      // not tell: with no line feed, find gives npos, which equals 0 - 1 in size_t.
      EXPECT_EQ(outcome.err[0], ' ');
      // The first line feed must be the last byte, so the refusal is exactly one line.
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1);
    }
  }
}

}  // namespace
}  // namespace junkmill::testing
