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

// An opener that records the name it was given and refuses it for error.
auto refusing(std::string& opened, int error) {
  return [&opened, error](const char* name) {
    opened = name;
    return Opened{nullptr, error};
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
  // Version 1.0.0 of the project shows as "v1.0".
  const std::string project = JUNKMILL_PROJECT_VERSION;
  const std::string shown =
      project.substr(0, project.find('.', project.find('.') + 1));
  std::string opened = "<none>";
  const Transcript t = converse("", refusing(opened, 0));
  EXPECT_EQ(t.out, "\n Junkmill v" + shown + " By: O-BRIX\n\n File: ");
}

TEST(Dialogue, RefusedAnswersOpenNoFile) {
  std::string opened = "<none>";
  const Transcript t = converse("a.txt\n40000\n", refusing(opened, 0));
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(opened, "<none>");
  EXPECT_EQ(t.out, prompts);
  EXPECT_EQ(t.err,
            " Size is out of range: give a whole number from -32768 to "
            "32767.\n");
}

TEST(Dialogue, FileThatCannotBeOpenedIsReported) {
  const struct {
    int error;
    std::string reason;
  } cases[] = {
      {ENOENT, std::strerror(ENOENT)},
      {error_standard_output_file, "it is the file standard output goes to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    std::string opened;
    const Transcript t = converse("x/y\n5\n", refusing(opened, c.error));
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
        converse(name + "\n-32768\n", refusing(opened, ENOENT));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(opened, name);
    EXPECT_EQ(testing::first_difference(announced(shown, -32768), t.out), "");
    EXPECT_EQ(testing::first_difference(" Cannot create " + shown + ": " +
                                            std::strerror(ENOENT) + "\n",
                                        t.err),
              "");
  }
}

TEST(Visible, ControlCharactersShowInCaretNotation) {
  const std::string kept = "caf\xc3\xa9 \xe5\x90\x8d \xc2\xa0 \xa0 \xff \xc2";
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain-name.txt", "plain-name.txt"},
      {"nodir/\x1b[2J\x1b[H\x1b]2;PWNED\x07", "nodir/^[[2J^[[H^[]2;PWNED^G"},
      {"\x01\x1f\x7f", "^A^_^?"},
      {"tab\there\r\n", "tab^Ihere^M^J"},
      // UTF-8 C1 controls: U+0080, U+0085 (next line), U+009B (CSI), U+009F.
      {"\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f", "M-^@M-^EM-^[M-^_"},
      // Other characters, and bytes that only look alike, stay as they are.
      {kept, kept},
      {"^[ and M-^?", "^[ and M-^?"},
      // A byte 0x80 to 0x9F outside valid UTF-8 is a C1 control to an 8-bit
      // terminal: 0x9B alone begins an escape sequence.
      {"raw\x9b"
       "2J.txt",
       "rawM-^[2J.txt"},
      {"\x80\x85\x9f", "M-^@M-^EM-^_"},
      // Valid UTF-8 whose bytes include 0x80 to 0x9F stays whole: ..., A with
      // grave, the euro sign, f with hook, an emoji.
      {"\xe2\x80\xa6 \xc3\x80 \xe2\x82\xac \xc6\x92 \xf0\x9f\x98\x80",
       "\xe2\x80\xa6 \xc3\x80 \xe2\x82\xac \xc6\x92 \xf0\x9f\x98\x80"},
      // Not valid UTF-8: an overlong form, a surrogate, a code past U+10FFFF,
      // a sequence cut short; only their 0x80 to 0x9F bytes change.
      {"\xc0\x80 \xe0\x80\xaf", "\xc0M-^@ \xe0M-^@\xaf"},
      {"\xed\xa0\x80", "\xed\xa0M-^@"},
      {"\xf4\x90\x80\x80", "\xf4M-^PM-^@M-^@"},
      {"\xe2\x80x \xe2\x80", "\xe2M-^@x \xe2M-^@"},
      {"\xf0\x9f\x98", "\xf0M-^_M-^X"},
      // The edges of each range: U+07C0, U+0800, U+D7FF, U+FFxx, U+10000,
      // U+10FFFF, U+203F and U+3FC0 are valid; their neighbours outside are
      // not.
      {"\xdf\x80 \xe0\xa0\x80 \xed\x9f\xbf \xef\xbc\x81",
       "\xdf\x80 \xe0\xa0\x80 \xed\x9f\xbf \xef\xbc\x81"},
      {"\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
       "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
      {"\xe2\x80\xbf \xe3\xbf\x80", "\xe2\x80\xbf \xe3\xbf\x80"},
      {"\xc1\x80 \xe0\x9f\xbf \xf0\x8f\xbf\xbf",
       "\xc1M-^@ \xe0M-^_\xbf \xf0M-^O\xbf\xbf"},
      {"\xf5\x80\x80\x80 \xe2\xc0\x80 \xe2\x80\xc0",
       "\xf5M-^@M-^@M-^@ \xe2\xc0M-^@ \xe2M-^@\xc0"},
  };
  for (const auto& c : cases) {
    char shown[64];
    char* end = append_visible(shown, c.name.c_str());
    EXPECT_EQ(escaped(std::string(+shown, end)), escaped(c.shown))
        << escaped(c.name);
  }
}

}  // namespace
}  // namespace junkmill
