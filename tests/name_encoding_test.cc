// Names beyond ASCII: the file made carries the name that was given, and the
// announcement shows the bytes that came in.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "process.h"
#include "test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace junkmill::testing {
namespace {

struct NameCase {
  std::string given;    // the bytes piped in
  std::string on_disk;  // the name Windows shows, in UTF-8
};

// Every name in the folder, in UTF-8 on Windows and as bytes elsewhere.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  std::transform(
      std::filesystem::directory_iterator(dir), {}, std::back_inserter(names),
      [](const auto& entry) { return entry.path().filename().u8string(); });
  return names;
}

TEST(NameEncoding, FileCarriesTheNameGiven) {
#ifdef _WIN32
  // The legacy case below reads as café only in the Western ANSI code page,
  // which tests/run_under_wine.sh gives wine through its locale.
  ASSERT_EQ(GetACP(), 1252U);
#endif
  const NameCase cases[] = {
      {"plain.txt", "plain.txt"},
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},  // café
      {"\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb", "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb"},
      {"\xe5\x90\x8d\xe5\x89\x8d", "\xe5\x90\x8d\xe5\x89\x8d"},  // 名前
      {"\xd1\x84-\xe5\x90\x8d-\xc3\xa9", "\xd1\x84-\xe5\x90\x8d-\xc3\xa9"},
  // Not valid UTF-8: an old batch file's code page 1252 é.
#ifdef _WIN32
      {"caf\xe9.txt", "caf\xc3\xa9.txt"},
#else
      {"caf\xe9.txt", "caf\xe9.txt"},
#endif
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.given);
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), c.given + "\n3\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, announced(c.given, 3) + " Done.");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.on_disk});
    const auto file =
        std::filesystem::path(dir.path()) / std::filesystem::u8path(c.on_disk);
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(file, error), 3U) << error.message();
  }
}

}  // namespace
}  // namespace junkmill::testing
