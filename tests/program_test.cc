// The program as a whole process: piped answers, exact transcripts, the file
// on disk, and every refusal and failure it reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "random_source.h"
#include "support/process.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

// The seed is the clock's low 16 bits at start, so a file must hold the
// draws for one of the seconds its run spanned.
struct Window {
  std::time_t before = std::time(nullptr);
  std::time_t after = before;
  void close() { after = std::time(nullptr); }
};

struct TimedRun {
  Outcome outcome;
  Window window;
};

TimedRun timed_run(const TempDir& dir, const std::string& answers) {
  Window window;
  Outcome outcome = run_program(dir.path(), answers);
  window.close();
  return {outcome, window};
}

// Whether the file holds the first count draws of a seed of the window.
::testing::AssertionResult drawn_during(const Window& window,
                                        const std::string& path, int count) {
  const std::optional<std::string> file = contents(path);
  if (!file) return ::testing::AssertionFailure() << path << " is missing";
  for (std::time_t t = window.before; t <= window.after; ++t) {
    if (*file == reference_letters(seed_for(t), count)) {
      return ::testing::AssertionSuccess();
    }
  }
  return ::testing::AssertionFailure()
         << path << " holds none of the " << count
         << " draws of the run's seconds; against the first, "
         << first_difference(reference_letters(seed_for(window.before), count),
                             *file);
}

TEST(Program, TypicalRunWritesTheDrawsOfItsSeed) {
  TempDir dir;
  const TimedRun run = timed_run(dir, "a.txt\n10\n");
  EXPECT_EQ(run.outcome.status, 0);
  EXPECT_EQ(run.outcome.out, announced("a.txt", 10) + " Done.");
  EXPECT_EQ(run.outcome.err, "");
  EXPECT_TRUE(drawn_during(run.window, dir / "a.txt", 10));
}

struct CountCase {
  std::string answers;
  int count;  // as announced; the file holds max(count, 0) bytes
};

TEST(Program, CountsInRangeBehaveAsTyped) {
  const std::string byte_order_mark = "\xef\xbb\xbf";
  const CountCase cases[] = {
      {"a.txt\n32767\n", 32767},
      {"a.txt\n-32768\n", -32768},
      {"a.txt\n0\n", 0},
      {"a.txt\n-5\n", -5},
      {"a.txt\n+7\n", 7},
      {"a.txt\n012\n", 12},
      {"a.txt\n12abc\n", 12},
      {"a.txt\n0x10\n", 0},
      {"a.txt 12\n", 12},
      {"\n\n  a.txt\n\n\t 4\n", 4},
      {"a.txt\r\n10\r\n", 10},
      {"a.txt\n1", 1},
      // A byte-order mark, as an editor saves it, is no part of the name.
      {byte_order_mark + "a.txt\r\n4\r\n", 4},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(escaped(c.answers));
    TempDir dir;
    write_file(dir / "a.txt", "an older file, emptied or replaced");
    const TimedRun run = timed_run(dir, c.answers);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.outcome.out, announced("a.txt", c.count) + " Done.");
    EXPECT_TRUE(drawn_during(run.window, dir / "a.txt", std::max(c.count, 0)));
  }
}

TEST(Program, NameIsUsedAsGiven) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  const std::string names[] = {"sub/b.txt", "%s%n", "-", "\xc3\xa9t\xc3\xa9",
                               dir / "absolute"};
  for (const std::string& name : names) {
    SCOPED_TRACE(escaped(name));
    const Outcome outcome = run_program(dir.path(), name + "\n3\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, announced(name, 3) + " Done.");
    EXPECT_EQ(outcome.err, "");
    const bool absolute = std::filesystem::path(name).is_absolute();
    EXPECT_EQ(size_of(absolute ? name : dir / name), 3U);
  }
}

// The limit's message as the README gives it.
#ifdef _WIN32
const std::string too_long = " File name is longer than 777 bytes.\n";
#else
const std::string too_long = " File name is longer than 4095 bytes.\n";
#endif

struct RefusalCase {
  std::string answers;
  std::string out;  // all that is shown before the refusal
  std::string err;
};

TEST(Program, RefusedAnswersLeaveFilesUntouched) {
  const std::string range = "give a whole number from -32768 to 32767.\n";
  const RefusalCase refusals[] = {
      {"a.txt\n40000\n", prompts, " Size is out of range: " + range},
      {"a.txt\n-40000\n", prompts, " Size is out of range: " + range},
      {"a.txt\n32768\n", prompts, " Size is out of range: " + range},
      {"a.txt\n99999999999999999999999\n", prompts,
       " Size is out of range: " + range},
      {"a.txt\nabc\n", prompts, " Size is not a number: " + range},
      {"a.txt\n-\n", prompts, " Size is not a number: " + range},
      // 0x1A is a byte like any other, not the end of Windows' text mode.
      {"a.txt\n\x1a\n", prompts, " Size is not a number: " + range},
      {"a.txt\n- 5\n", prompts, " Size is not a number: " + range},
      {"a.txt\n", prompts, " Input ended before the size was given.\n"},
      {"a.txt", prompts, " Input ended before the size was given.\n"},
      {"", banner, " Input ended before the file name was given.\n"},
      {"\n \n", banner, " Input ended before the file name was given.\n"},
      {std::string("a.t\0xt\n5\n", 9), banner,
       " A file name cannot contain a NUL byte.\n"},
      // A NUL as the very first byte, where a byte-order mark is looked for.
      {std::string("\0a.txt\n5\n", 9), banner,
       " A file name cannot contain a NUL byte.\n"},
      {std::string(5000, 'a') + "\n5\n", banner, too_long},
      {std::string(documented_name_limit + 1, 'a') + "\n5\n", banner, too_long},
  };
  for (const RefusalCase& r : refusals) {
    SCOPED_TRACE(escaped(r.answers.substr(0, 30)));
    TempDir dir;
    write_file(dir / "a.txt", "keep");
    const Outcome outcome = run_program(dir.path(), r.answers);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, r.out);
    EXPECT_EQ(outcome.err, r.err);
    EXPECT_EQ(contents(dir / "a.txt"), "keep");
    EXPECT_FALSE(exists(dir / "a.t"));
  }
}

#ifdef _WIN32
// Windows will not open a folder, or a name past its component limit, as a
// file, and says so in its own words.
constexpr int folder_error = EACCES;
constexpr int long_component_error = ENOENT;
// A file named as a folder is a path that does not exist.
constexpr int file_as_folder_error = ENOENT;
// Windows refuses a control character in a name before it looks for folders.
constexpr int control_in_name_error = EINVAL;
#else
constexpr int folder_error = EISDIR;
constexpr int long_component_error = ENAMETOOLONG;
constexpr int file_as_folder_error = ENOTDIR;
constexpr int control_in_name_error = ENOENT;
#endif

struct CreateFailure {
  std::string name;
  int error;
};

TEST(Program, FilesThatCannotBeCreatedAreNamedWithTheReason) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "file", "older");
  const std::string long_component(256, 'x');
  const CreateFailure failures[] = {
      {"missing/a.txt", ENOENT},
      {"file/a.txt", file_as_folder_error},
      {"sub", folder_error},
      {".", folder_error},
      {long_component, long_component_error},
      {"./" + long_component, long_component_error},
  };
  for (const CreateFailure& f : failures) {
    SCOPED_TRACE(escaped(f.name.substr(0, 30)));
    const Outcome outcome = run_program(dir.path(), f.name + "\n5\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, announced(f.name, 5));  // and no " Done."
    EXPECT_EQ(outcome.err, " Cannot create " + f.name + ": " +
                               std::strerror(f.error) + "\n");
  }
}

TEST(Program, PromptsShowBeforeTheProgramWaits) {
  // Through pipes, a console buffer would hold each prompt back until exit.
  TempDir dir;
  Conversation conversation(dir.path());
  ASSERT_TRUE(conversation.shows(banner));
  conversation.type("a.txt\n");
  ASSERT_TRUE(conversation.shows(" Size: "));
  conversation.type("3\r\n");
  EXPECT_TRUE(conversation.shows(" Done."));
  EXPECT_EQ(conversation.finish(), 0);
  EXPECT_EQ(size_of(dir / "a.txt"), 3U);
}

TEST(Program, InputEndingAnywhereIsHandled) {
  const std::string dialogue = "a.txt\n10\n";
  for (std::size_t length = 0; length <= dialogue.size(); ++length) {
    const std::string answers = dialogue.substr(0, length);
    SCOPED_TRACE(escaped(answers));
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), answers);
    if (length <= 6) {  // no digit of the size yet
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.rfind(" Input ended before the ", 0), 0U);
      EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    } else {
      const int count = std::stoi(answers.substr(6));
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.out, announced("a.txt", count) + " Done.");
      EXPECT_EQ(size_of(dir / "a.txt"), std::size_t(count));
    }
  }
}

TEST(Program, RandomBytesNeverCrashOrLie) {
  // Bytes the rules care about, and any other byte but the separators and
  // drive colons of either system, so that no name reaches outside the
  // scratch folder.
  std::mt19937 random(20261222);
  const std::string common = " \t\n\r\v\f+-0123456789ax";
  for (int round = 0; round < 150; ++round) {
    std::string answers(random() % 48, '\0');
    for (char& c : answers) {
      c = random() % 2 ? common[random() % common.size()]
                       : static_cast<char>(random() % 256);
      if (c == '/' || c == '\\' || c == ':') c = 'x';
    }
    SCOPED_TRACE(escaped(answers));
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), answers);
    ASSERT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.status;
    const bool done =
        outcome.out.size() >= 6 &&
        outcome.out.compare(outcome.out.size() - 6, 6, " Done.") == 0;
    EXPECT_EQ(done, outcome.status == 0);
    if (outcome.status == 0) {
      EXPECT_EQ(outcome.err, "");
    } else {
      EXPECT_EQ(outcome.err[0], ' ');
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1);
    }
  }
}

TEST(Program, RunsOnOneFileTakeTurns) {
  // A long and a short run started together, again and again: the file must
  // always be one run's whole output, never a mix or a hole of NUL bytes.
#ifdef _WIN32
  constexpr int pairs = 20;  // each start is slow under wine
#else
  constexpr int pairs = 100;
#endif
  TempDir dir;
  for (int pair = 0; pair < pairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    Window window;
    Conversation longer(dir.path());
    Conversation shorter(dir.path());
    longer.type("same.txt\n32767\n");
    shorter.type("same.txt\n100\n");
    ASSERT_EQ(longer.finish(), 0) << escaped(longer.shown());
    ASSERT_EQ(shorter.finish(), 0) << escaped(shorter.shown());
    window.close();
    const int size = static_cast<int>(size_of(dir / "same.txt").value_or(0));
    ASSERT_TRUE(size == 32767 || size == 100) << size << " bytes";
    ASSERT_TRUE(drawn_during(window, dir / "same.txt", size));
  }
}

TEST(Program, ControlBytesInANameAreShownVisibly) {
  // The file gets the name's very bytes.
  TempDir dir;
  // The console sees no escape sequence, and no right-to-left override that
  // would show "exe.txt" for "txt.exe".
  const std::string hostile =
      "\x1b[2J\x1b]2;PWNED\x07\x1b[32mok\x7f\xc2\x9b\xe2\x80\xaetxt.exe";
  const std::string shown = "^[[2J^[]2;PWNED^G^[[32mok^?M-^[<U+202E>txt.exe";
  const Outcome missing = run_program(dir.path(), "nodir/" + hostile + "\n5\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, announced("nodir/" + shown, 5));
  EXPECT_EQ(missing.err, " Cannot create nodir/" + shown + ": " +
                             std::strerror(control_in_name_error) + "\n");
#ifndef _WIN32  // Windows allows no control character in a file name
  const Outcome made = run_program(dir.path(), hostile + "\n5\n");
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, announced(shown, 5) + " Done.");
  EXPECT_EQ(size_of(dir / hostile), 5U);
#endif
}

}  // namespace
}  // namespace junkmill::testing
