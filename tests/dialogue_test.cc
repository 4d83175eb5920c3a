#include "dialogue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "answers.h"
#include "random_source.h"
#include "stand_in_files.h"
#include "test_support.h"

namespace junkmill {
namespace {

using testing::announced;
using testing::contents;
using testing::escaped;
using testing::FilePtr;
using testing::prompts;
using testing::scratch_stream;
using testing::stream_holding;

struct Transcript {
  int status;
  std::string out;
  std::string err;
};

Transcript converse(const std::string& answers,
                    const testing::StandInFiles::Create& create) {
  FilePtr in = stream_holding(answers);
  FilePtr out = scratch_stream();
  FilePtr err = scratch_stream();
  const int status =
      run({in.get(), out.get(), err.get()}, testing::StandInFiles(create));
  return {status, contents(out.get()), contents(err.get())};
}

// An opener that records the name it was given and refuses it as refused.
auto refusing(std::string& opened, Opened refused) {
  return [&opened, refused](const char* name) {
    opened = name;
    return refused;
  };
}

TEST(Dialogue, SeedZeroWritesItsFirstDraws) {
  testing::TempDir dir;
  std::string opened;
  srand(0);
  const Transcript t = converse("a.txt\n3\n", [&](const char* name) {
    opened = name;
    return Opened{std::fopen((dir / name).c_str(), "w"), 0};
  });
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out, announced("a.txt", 3) + " Done.");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(opened, "a.txt");
  EXPECT_EQ(contents(dir / "a.txt"), "aFe");
}

TEST(Dialogue, BannerNamesTheMajorAndMinorVersion) {
  // The project's version X.Y.Z shows as "vX.Y".
  const std::string project = JUNKMILL_PROJECT_VERSION;
  const std::string shown =
      project.substr(0, project.find('.', project.find('.') + 1));
  std::string opened = "<none>";
  const Transcript t = converse("", refusing(opened, {nullptr, 0}));
  EXPECT_EQ(t.out, "\n Junkmill v" + shown + " By: O-BRIX\n\n File: ");
}

TEST(Dialogue, RefusedAnswersOpenNoFile) {
  std::string opened = "<none>";
  const Transcript t =
      converse("a.txt\n40000\n", refusing(opened, {nullptr, 0}));
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(opened, "<none>");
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
      {{nullptr, ENOENT}, std::strerror(ENOENT)},
      {{nullptr, 0, Refusal::standard_output_file},
       "it is the file standard output goes to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string opened;
    const Transcript t = converse("x/y\n5\n", refusing(opened, c.refused));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(opened, "x/y");
    EXPECT_EQ(t.out, announced("x/y", 5));
    EXPECT_EQ(t.err, " Cannot create x/y: " + c.reason + "\n");
  }
}

// A file held by another program at first: the platform tells the notice,
// then gives the file once the other program is done.
class HeldFiles final : public FileSystem {
 public:
  explicit HeldFiles(std::string path) : path_(std::move(path)) {}
  Opened create(const char* /*name*/, const WaitNotice& notice) const override {
    notice.waiting();
    return {std::fopen(path_.c_str(), "w"), 0};
  }

 private:
  std::string path_;
};

TEST(Dialogue, WaitForAFileHeldElsewhereIsToldAndGoesOn) {
  testing::TempDir dir;
  FilePtr in = stream_holding("held\x1b.txt\n3\n");
  FilePtr out = scratch_stream();
  FilePtr err = scratch_stream();
  srand(0);
  const int status =
      run({in.get(), out.get(), err.get()}, HeldFiles(dir / "held"));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(contents(err.get()),
            " Waiting for another program to finish with held^[.txt...\n")
      << "the notice of the wait, with the name shown visibly";
  EXPECT_EQ(contents(out.get()), announced("held^[.txt", 3) + " Done.");
  EXPECT_EQ(contents(dir / "held"), "aFe");
}

TEST(Dialogue, LongestNamesAreShownWhole) {
  // The widest count beside the longest name, plain or all control bytes,
  // each of which shows as two characters, or as four for a lone C1 byte.
  const std::string plain(max_name_length, 'n');
  const std::string controls(max_name_length, '\x1b');
  const std::string c1_bytes(max_name_length, '\x9b');
  std::string controls_shown;
  std::string c1_shown;
  for (int i = 0; i < max_name_length; ++i) {
    controls_shown += "^[";
    c1_shown += "M-^[";
  }
  for (const auto& [name, shown] :
       {std::pair{plain, plain}, std::pair{controls, controls_shown},
        std::pair{c1_bytes, c1_shown}}) {
    SCOPED_TRACE(escaped(name.substr(0, 4)));
    std::string opened;
    const Transcript t =
        converse(name + "\n-32768\n", refusing(opened, {nullptr, ENOENT}));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(opened, name);
    EXPECT_EQ(testing::first_difference(announced(shown, -32768), t.out), "");
    EXPECT_EQ(testing::first_difference(" Cannot create " + shown + ": " +
                                            std::strerror(ENOENT) + "\n",
                                        t.err),
              "");
  }
}

}  // namespace
}  // namespace junkmill
