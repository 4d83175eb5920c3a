#include "dialogue.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "answers.h"
#include "messages.h"
#include "random_source.h"
#include "support/in_process_run.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"

namespace junkmill {
namespace {

using testing::announced;
using testing::contents;
using testing::escaped;
using testing::HeldFiles;
using testing::prompts;
using testing::run_in_process;
using testing::StandInFiles;
using testing::Transcript;
using Names = std::vector<std::string>;

// Files that refuse every name as refused.
StandInFiles refusing(Opened refused) {
  return StandInFiles([refused](const char* /*name*/) { return refused; });
}

TEST(Dialogue, SeedZeroWritesItsFirstDraws) {
  testing::TempDir dir;
  srand(0);
  const Transcript t = run_in_process(
      "a.txt\n3\n", StandInFiles([&](const char* name) {
        return Opened::made(std::fopen((dir / name).c_str(), "w"));
      }));
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, announced("a.txt", 3) + " Done.");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.asked, Names{"a.txt"});
  EXPECT_EQ(contents(dir / "a.txt"), "aFe");
}

TEST(Dialogue, BannerNamesTheMajorAndMinorVersion) {
  // The project's version X.Y.Z shows as "vX.Y".
  const std::string project = JUNKMILL_PROJECT_VERSION;
  const std::string shown =
      project.substr(0, project.find('.', project.find('.') + 1));
  const Transcript t = run_in_process("", refusing(Opened::failed(0)));
  EXPECT_EQ(t.out, "\n Junkmill v" + shown + " By: O-BRIX\n\n File: ");
}

TEST(Dialogue, RefusedAnswersOpenNoFile) {
  const Transcript t =
      run_in_process("a.txt\n40000\n", refusing(Opened::failed(0)));
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.asked, Names{});
  EXPECT_EQ(t.out, prompts);
  EXPECT_EQ(t.err,
            " Size is out of range: give a whole number from -32768 to "
            "32767.\n");
}

TEST(Dialogue, FileThatCannotBeOpenedIsReported) {
  const struct {
    Opened refused;
    std::string reason;
  } cases[] = {
      {Opened::failed(ENOENT), std::strerror(ENOENT)},
      {Opened::refused(Refusal::standard_output_file),
       "it is the file standard output goes to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const Transcript t = run_in_process("x/y\n5\n", refusing(c.refused));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.asked, Names{"x/y"});
    EXPECT_EQ(t.out, announced("x/y", 5));
    EXPECT_EQ(t.err, " Cannot create x/y: " + c.reason + "\n");
  }
}

TEST(Dialogue, WaitForAFileHeldElsewhereIsToldAndGoesOn) {
  testing::TempDir dir;
  srand(0);
  const Transcript t = run_in_process(
      "held\x1b.txt\n3\n", HeldFiles([&](const char*) {
        return Opened::made(std::fopen((dir / "held").c_str(), "w"));
      }));
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err,
            " Waiting for another program to finish with held^[.txt...\n")
      << "the notice of the wait, with the name shown visibly";
  EXPECT_EQ(t.out, announced("held^[.txt", 3) + " Done.");
  EXPECT_EQ(contents(dir / "held"), "aFe");
}

#ifdef __linux__
TEST(Dialogue, LineLongerThanAFullPipeArrivesOnce) {
  // A non-blocking pipe of one page, read only after a while, takes the
  // announcement of the longest name in pieces: each piece goes once, in
  // order, after the wait for room.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string name(testing::documented_name_limit, 'n');
  const std::string expected = announced(name, 5);
  const int room = fcntl(ends[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(room, 0);
  testing::FilePtr out(fdopen(ends[1], "w"));
  ASSERT_NE(out, nullptr);
  (void)std::setvbuf(out.get(), nullptr, _IONBF, 0);
  if (static_cast<std::size_t>(room) >= expected.size()) {
    close(ends[0]);
    GTEST_SKIP() << "a pipe here holds the whole line";
  }
  const testing::FilePtr in = testing::stream_holding(name + "\n5\n");
  // The run's driver reads shown while the reader thread may still add to
  // it.
  std::mutex reading;
  std::string shown;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char block[4096];
    for (ssize_t n; (n = read(ends[0], block, sizeof block)) > 0;) {
      const std::lock_guard<std::mutex> lock(reading);
      shown.append(block, static_cast<std::size_t>(n));
    }
  });
  const Transcript t =
      run_in_process({in.get(), out.get(),
                      [&] {
                        const std::lock_guard<std::mutex> lock(reading);
                        return shown;
                      }},
                     refusing(Opened::failed(ENOENT)));
  out.reset();  // the reader's end of input
  reader.join();
  close(ends[0]);
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(testing::first_difference(expected, shown), "");
}
#endif

TEST(Dialogue, LongestNamesAreShownWhole) {
  // The widest count beside the longest name: a plain one, one of control
  // bytes, each shown as two characters, and one of lone C1 bytes, each
  // shown as four.
  const std::string plain(testing::documented_name_limit, 'n');
  const std::string controls(testing::documented_name_limit, '\x1b');
#ifdef _WIN32
  // Windows reads such a name in the ANSI code page, where 0x81 is U+0081.
  const std::string c1_bytes(testing::documented_name_limit, '\x81');
  const char* const c1_form = "M-^A";
#else
  const std::string c1_bytes(testing::documented_name_limit, '\x9b');
  const char* const c1_form = "M-^[";
#endif
  std::string controls_shown;
  std::string c1_shown;
  for (int i = 0; i < testing::documented_name_limit; ++i) {
    controls_shown += "^[";
    c1_shown += c1_form;
  }
  for (const auto& [name, shown] :
       {std::pair{plain, plain}, std::pair{controls, controls_shown},
        std::pair{c1_bytes, c1_shown}}) {
    SCOPED_TRACE(escaped(name.substr(0, 4)));
    const Transcript t =
        run_in_process(name + "\n-32768\n", refusing(Opened::failed(ENOENT)));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.asked, Names{name});
    EXPECT_EQ(testing::first_difference(announced(shown, -32768), t.out), "");
    EXPECT_EQ(testing::first_difference(" Cannot create " + shown + ": " +
                                            std::strerror(ENOENT) + "\n",
                                        t.err),
              "");
  }
}

TEST(Dialogue, EverySystemReasonFitsTheRoomALineKeepsForIt) {
  // Every number errno can take: the C libraries' are small, and Linux's
  // system calls give those below 4096.
  for (int error = 0; error < 4096; ++error) {
    EXPECT_LE(std::strlen(std::strerror(error)), text::max_reason_bytes)
        << "error " << error << ": " << std::strerror(error);
  }
}

}  // namespace
}  // namespace junkmill
