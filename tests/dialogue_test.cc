#include "dialogue.h"

#include <gtest/gtest.h>

#include <string>

#include "random_source.h"
#include "test_support.h"

namespace junkmill {
namespace {

using testing::contents;
using testing::FilePtr;
using testing::stream_holding;

std::string opened_name;

std::FILE* record_and_open(const char* name) {
  opened_name = name;
  return std::tmpfile();
}

struct Transcript {
  int status;
  std::string out;
  std::string err;
};

Transcript converse(const std::string& answers, FileOpener open_file) {
  FilePtr in = stream_holding(answers);
  FilePtr out(std::tmpfile());
  FilePtr err(std::tmpfile());
  const int status = run({in.get(), out.get(), err.get()}, open_file);
  return {status, contents(out.get()), contents(err.get())};
}

TEST(Dialogue, SeedZeroWritesItsFirstDraws) {
  // The run closes the stream it fills, so the file lives in a scratch folder.
  static testing::TempDir dir;
  srand(0);
  const Transcript t = converse("a.txt\n3\n", [](const char* name) {
    opened_name = name;
    return std::fopen((dir / name).c_str(), "w");
  });
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.out,
            "\n Junkmill v1.0 By: O-BRIX\n\n File:  Size: \n"
            " Creating a.txt with 3 bytes...\n Done.");
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(opened_name, "a.txt");
  EXPECT_EQ(contents(dir / "a.txt"), "aFe");
}

TEST(Dialogue, RefusedAnswersOpenNoFile) {
  opened_name = "<none>";
  const Transcript t = converse("a.txt\n40000\n", record_and_open);
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(opened_name, "<none>");
  EXPECT_EQ(t.out, "\n Junkmill v1.0 By: O-BRIX\n\n File:  Size: ");
  EXPECT_EQ(t.err,
            " Size is out of range: give a whole number from -32768 to "
            "32767.\n");
}

TEST(Dialogue, FileThatCannotBeOpenedIsReported) {
  const Transcript t = converse("x/y\n5\n", [](const char*) -> std::FILE* {
    errno = ENOENT;
    return nullptr;
  });
  EXPECT_EQ(t.status, 1);
  EXPECT_EQ(t.out,
            "\n Junkmill v1.0 By: O-BRIX\n\n File:  Size: \n"
            " Creating x/y with 5 bytes...\n");
  EXPECT_EQ(t.err, " Cannot create x/y: No such file or directory\n");
}

}  // namespace
}  // namespace junkmill
