// Names beyond ASCII: the file made carries the name that was given, and the
// announcement shows the bytes that came in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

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
      // 0x80 is the euro sign there, shown as itself, not as a control.
      {"\x80uro.txt", "\xe2\x82\xacuro.txt"},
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

#ifdef _WIN32
// UTF-16 text, with a byte-order mark, in either byte order: what Windows
// PowerShell 5.1's > and Out-File write.
std::string utf16(const std::u16string& text, bool little_endian) {
  std::string bytes;
  for (const char16_t unit : u"\uFEFF" + text) {
    const char low = static_cast<char>(unit & 0xFF);
    const char high = static_cast<char>(unit >> 8);
    bytes += little_endian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(NameEncoding, Utf16AnswersAreReadAsTheirCharacters) {
  struct Utf16Case {
    std::u16string answers;
    bool little_endian;
    std::string name;  // in UTF-8
  };
  const Utf16Case cases[] = {
      {u"caf\u00e9.txt\r\n3\r\n", true, "caf\xc3\xa9.txt"},
      {u"\u540d\u524d\r\n3\r\n", false, "\xe5\x90\x8d\xe5\x89\x8d"},
      // U+011A is 1A 01: the byte that text mode takes for the end.
      {u"\u011Ax.txt 3", true, "\xc4\x9ax.txt"},
      {u"\u1A00\u011A 3", false, "\xe1\xa8\x80\xc4\x9a"},
      {u"clef_\U0001D11E.txt\n3\n", true, "clef_\xf0\x9d\x84\x9e.txt"},
      // The edges of two, three and four bytes: U+07FF, U+0800, U+FFFD and
      // U+10000.
      {u"\u07FF\u0800\uFFFD\U00010000 3", true,
       "\xdf\xbf\xe0\xa0\x80\xef\xbf\xbd\xf0\x90\x80\x80"},
  };
  for (const Utf16Case& c : cases) {
    SCOPED_TRACE(c.name + (c.little_endian ? " little-endian" : " big-endian"));
    TempDir dir;
    const Outcome outcome =
        run_program(dir.path(), utf16(c.answers, c.little_endian));
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, announced(c.name, 3) + " Done.")
        << "the UTF-16 answers were not read as their characters";
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{c.name});
  }
  // Half of a surrogate pair, or half of a unit, is no character.
  for (const std::string& answers :
       {utf16(u"a\xD800.txt 3", true), utf16(u"a.txt 3", true) + "3",
        utf16(u"a\xDC00\xDC00.txt 3", true),
        utf16(u"a\xD800\xE000.txt 3", true)}) {
    SCOPED_TRACE(escaped(answers));
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), answers);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, std::string(" Cannot read standard input: ") +
                               std::strerror(EILSEQ) + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}
#endif

}  // namespace
}  // namespace junkmill::testing
