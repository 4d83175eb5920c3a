// The console side of Windows' streams against a console staged here: reads
// that bring a character's two halves apart, lines longer than one read,
// reads that fail, writes that take only part of the text.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "stream.h"
#include "stream_win32_seam.h"
#include "support/test_support.h"
#include "support/within_deadline_win32.h"

namespace junkmill::testing {
namespace {

// A console that gives and takes what the case stages, and counts its
// writes.
class StagedConsole : public ConsoleCalls {
 public:
  // The units each read finds, in order; nullopt for a read that fails. A
  // read takes at most its capacity and leaves the rest for the next one,
  // as a real console keeps the rest of a line typed.
  std::vector<std::optional<std::wstring>> reads;
  // The units a write takes at most; 0 for a write that takes nothing.
  DWORD write_room = 4096;
  bool write_fails = false;
  int writes = 0;
  std::wstring written;

  bool read(HANDLE /*console*/, wchar_t* units, DWORD capacity,
            DWORD& got) override {
    if (next_read_ == reads.size()) {
      ADD_FAILURE() << "the console was read again after its input ended "
                       "or a read failed";
      return false;
    }
    std::optional<std::wstring>& line = reads[next_read_];
    if (!line) {
      ++next_read_;
      return false;
    }
    got = static_cast<DWORD>(std::min<std::size_t>(capacity, line->size()));
    std::copy_n(line->data(), got, units);
    line->erase(0, got);
    if (line->empty()) ++next_read_;
    return true;
  }

  bool write(HANDLE /*console*/, const wchar_t* units, DWORD count,
             DWORD& taken) override {
    if (++writes > most_writes) {
      ADD_FAILURE() << "the console was written " << most_writes
                    << " times over";
      return false;
    }
    if (write_fails) return false;
    taken = std::min(count, write_room);
    written.append(units, taken);
    return true;
  }

 private:
  // A write loop that goes on without end fails the case here.
  static constexpr int most_writes = 100000;
  std::size_t next_read_ = 0;
};

std::string utf8(const std::wstring& units) {
  std::string bytes(units.size() * 3, '\0');
  bytes.resize(static_cast<std::size_t>(WideCharToMultiByte(
      CP_UTF8, 0, units.data(), static_cast<int>(units.size()), bytes.data(),
      static_cast<int>(bytes.size()), nullptr, nullptr)));
  return bytes;
}

template <typename Text>
Text times(int count, const Text& text) {
  Text all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

struct Read {
  std::string bytes;
  int error = 0;
};

Read read_staged(std::vector<std::optional<std::wstring>> reads) {
  StagedConsole console;
  console.reads = std::move(reads);
  ConsoleInput input(console);
  Read result;
  for (int c; (c = input.next(nullptr, result.error)) != EOF;) {
    result.bytes += static_cast<char>(c);
    if (result.bytes.size() > 100000) {
      ADD_FAILURE() << "the input gives bytes without end";
      break;
    }
  }
  if (result.error == 0) {
    int error = 0;
    EXPECT_EQ(input.next(nullptr, error), EOF) << "the input went on after "
                                                  "its end";
    EXPECT_EQ(error, 0);
  }
  return result;
}

// Every byte the console's input gives up to its first EOF, and the error
// it sets. After an end that is no failure, the input stays ended without
// another read.
Read read_all(const std::vector<std::optional<std::wstring>>& reads) {
  // A loop that calls nothing would go on for ever.
  return within_deadline<Read>("reading the staged console",
                               [reads] { return read_staged(reads); });
}

struct ReadCase {
  const char* what;
  std::vector<std::optional<std::wstring>> reads;
  std::string bytes;
  int error;
};

TEST(StreamWin32, GivesTheCharactersTypedAsUtf8) {
  const std::wstring clef = L"\xD834\xDD1E";  // U+1D11E, a UTF-16 pair
  const std::string clef_utf8 = "\xf0\x9d\x84\x9e";
  const std::wstring zhe = L"\x0416";  // Ж
  const std::string zhe_utf8 = "\xd0\x96";
  const std::wstring han = L"\x6F22";  // 漢
  const std::string han_utf8 = "\xe6\xbc\xa2";
  const std::wstring end = L"\x1A\r\n";  // Ctrl+Z and Enter, read as "\n"
  const ReadCase cases[] = {
      {"a pair's halves in two reads of the console",
       {L"ab\xD834", L"\xDD1E\r\n", end},
       "ab" + clef_utf8 + "\r\n\n",
       0},
      {"a read bringing a pair's first half alone",
       {L"\xD834", L"\xDD1E\r\n", end},
       clef_utf8 + "\r\n\n",
       0},
      {"a pair's halves split by a read's 256 units",
       {std::wstring(255, L'n') + clef + L"\r\n", end},
       std::string(255, 'n') + clef_utf8 + "\r\n\n",
       0},
      {"a read filling the room a held half leaves",
       {std::wstring(255, L'n') + clef + std::wstring(300, L'm') + L"\r\n",
        end},
       std::string(255, 'n') + clef_utf8 + std::string(300, 'm') + "\r\n\n",
       0},
      {"130 Cyrillic letters, 260 bytes in one read",
       {times(130, zhe) + L"\r\n", end},
       times(130, zhe_utf8) + "\r\n\n",
       0},
      {"256 CJK characters, a whole read of three bytes each",
       {times(256, han), L"\r\n", end},
       times(256, han_utf8) + "\r\n\n",
       0},
      {"a line longer than a read",
       {times(600, han) + L"\r\n", end},
       times(600, han_utf8) + "\r\n\n",
       0},
      {"Ctrl+Z after a name ends the input, the name counting",
       {L"ab\x1A\r\n"},
       "ab\n",
       0},
      {"Ctrl+Z alone ends the input", {L"\x1A\r\n"}, "\n", 0},
      {"half of a pair alone, shown as U+FFFD, the line kept",
       {L"a\xDC00"
        L"b\r\n",
        end},
       "a\xef\xbf\xbd"
       "b\r\n\n",
       0},
      {"a read failing after a line is no end of input",
       {L"a.txt\r\n", std::nullopt},
       "a.txt\r\n",
       EIO},
      {"a first read failing, as CONOUT$ does as standard input",
       {std::nullopt},
       "",
       EIO},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = read_all(c.reads);
    EXPECT_EQ(first_difference(c.bytes, read.bytes), "");
    EXPECT_EQ(read.error, c.error) << "the reason of the input's end";
  }
}

struct Write {
  bool ok = false;
  int error = 0;
  int writes = 0;
  std::wstring units;
};

Write write_staged(StagedConsole console, const std::string& text) {
  errno = 0;
  Write result;
  result.ok = write_console(nullptr, text.data(), text.size(), console);
  result.error = errno;
  result.writes = console.writes;
  result.units = console.written;
  return result;
}

Write write_through(const StagedConsole& console, const std::string& text) {
  return within_deadline<Write>(
      "writing to the staged console",
      [console, text] { return write_staged(console, text); });
}

TEST(StreamWin32, WritesAllOfTheTextEvenAPieceAtATime) {
  const std::string text = "\n Creating \xd0\x9f\xd1\x80\xd0\xb8.txt\n";
  const std::wstring units = L"\n Creating \x041F\x0440\x0438.txt\n";
  for (const DWORD room : {4096UL, 3UL, 1UL}) {
    SCOPED_TRACE(std::to_string(room) + " units a write");
    StagedConsole console;
    console.write_room = room;
    const Write write = write_through(console, text);
    EXPECT_TRUE(write.ok);
    EXPECT_EQ(first_difference(utf8(units), utf8(write.units)), "")
        << "a write that took part of the text was taken for the whole";
  }
}

TEST(StreamWin32, TextLongerThanAPieceIsCutBetweenCharacters) {
  // Two-byte characters after one byte: the 4096th byte is a character's
  // second.
  std::string text = "a";
  for (int i = 0; i < 3000; ++i) text += "\xc3\xa9";  // é
  const Write write = write_through({}, text);
  EXPECT_TRUE(write.ok);
  EXPECT_EQ(first_difference(text, utf8(write.units)), "");
}

TEST(StreamWin32, BytesThatAreNotUtf8AreInTheAnsiCodePage) {
  // tests/run_under_wine.sh gives wine the Western code page.
  ASSERT_EQ(GetACP(), 1252U);
  const std::pair<std::string, std::wstring> cases[] = {
      {"caf\xe9.txt", L"caf\x00e9.txt"},      // as an old batch file gives it
      {"caf\xc3\xa9.txt", L"caf\x00e9.txt"},  // UTF-8
  };
  for (const auto& [text, units] : cases) {
    SCOPED_TRACE(escaped(text));
    const Write write = write_through({}, text);
    EXPECT_TRUE(write.ok);
    EXPECT_EQ(first_difference(utf8(units), utf8(write.units)), "");
  }
}

TEST(StreamWin32, FailedWritesAreReported) {
  StagedConsole failing;
  failing.write_fails = true;
  StagedConsole full;  // takes nothing, which would be tried for ever
  full.write_room = 0;
  for (const auto& [what, console] : {std::pair{"a failing write", failing},
                                      {"a write taking nothing", full}}) {
    SCOPED_TRACE(what);
    const Write write = write_through(console, "a.txt");
    EXPECT_FALSE(write.ok);
    EXPECT_EQ(write.error, EIO);
    EXPECT_EQ(write.writes, 1) << "the console was written again";
  }
  EXPECT_EQ(write_through({}, "").writes, 0) << "nothing to write was written";
}

// A read of the console's 256 units that ends exactly where a character
// or the input does: on a whole pair, which has no half to hold, and on
// Ctrl+Z, after which nothing more is read.
TEST(StreamWin32, ReadsEndingExactlyOnAPairOrOnCtrlZ) {
  const std::wstring clef = L"\xD834\xDD1E";
  const std::string clef_utf8 = "\xf0\x9d\x84\x9e";
  const std::wstring end = L"\x1A\r\n";
  const ReadCase cases[] = {
      {"a read ending on a whole pair",
       {std::wstring(254, L'n') + clef, L"\r\n", end},
       std::string(254, 'n') + clef_utf8 + "\r\n\n",
       0},
      {"a held half, then a read ending on a whole pair",
       {std::wstring(255, L'n') + L"\xD834",
        L"\xDD1E" + std::wstring(252, L'm') + clef, L"\r\n", end},
       std::string(255, 'n') + clef_utf8 + std::string(252, 'm') + clef_utf8 +
           "\r\n\n",
       0},
      // The Enter after it is left unread.
      {"a read ending on Ctrl+Z",
       {std::wstring(255, L'n') + end},
       std::string(255, 'n') + "\n",
       0},
      {"a held half, then a read ending on Ctrl+Z",
       {std::wstring(255, L'n') + L"\xD834",
        L"\xDD1E" + std::wstring(253, L'm') + end},
       std::string(255, 'n') + clef_utf8 + std::string(253, 'm') + "\n",
       0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Read read = read_all(c.reads);
    EXPECT_EQ(first_difference(c.bytes, read.bytes), "");
    EXPECT_EQ(read.error, c.error) << "the reason of the input's end";
  }
}

// Piped answers that begin with 0xFF or 0xFE but no byte-order mark are
// bytes like any others, in whatever code page: none is lost or taken for
// half of a UTF-16 unit.
TEST(StreamWin32, PipedFirstBytesOfNoMarkAreKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xff"
       "a.txt\n3\n",
       "\xff"
       "a.txt\n3\n"},
      {"\xfe"
       "a.txt\n3\n",
       "\xfe"
       "a.txt\n3\n"},
      {"\xff\xff\xfe", "\xff\xff\xfe"},
      {"\xfe\xfe\xff", "\xfe\xfe\xff"},
      {"\xff\xfd", "\xff\xfd"},
      {"\xff", "\xff"},
      {"\xfe", "\xfe"},
      // A mark, which these are not, and UTF-16 after it.
      {std::string("\xff\xfe"
                   "a\0\n\0",
                   6),
       "a\n"},
      {std::string("\xfe\xff\0a\0\n", 6), "a\n"},
  };
  // Each stream its own, so that none is taken for one read before.
  std::vector<FilePtr> streams;
  for (const auto& [piped, bytes] : cases) {
    SCOPED_TRACE(escaped(piped));
    streams.push_back(stream_holding(piped));
    std::string read;
    int error = 0;
    for (int c; read.size() <= piped.size() &&
                (c = read_byte(streams.back().get(), error)) != EOF;) {
      read += static_cast<char>(c);
    }
    EXPECT_EQ(first_difference(bytes, read), "");
    EXPECT_EQ(error, 0);
  }
}

// Text that is not UTF-8 reaches the console as the ANSI code page's
// characters, which are restated here for each page the tests run in: its
// letters, its marks and, in 932, its characters of two bytes, of which
// 0x5C, the backslash, may be the second.
TEST(StreamWin32, ConsoleShowsThePagesCharacters) {
  using Rows = std::vector<std::pair<std::string, std::wstring>>;
  const std::map<UINT, Rows> pages = {
      {1252, {{"caf\xe9.txt", L"caf\x00e9.txt"}, {"\x80uro", L"\x20acuro"}}},
      {1255,
       {{"\xf9\xec\xe5\xed.txt", L"\x05e9\x05dc\x05d5\x05dd.txt"},
        {"a\xfd\xfe", L"a\x200e\x200f"}}},
      {932,
       {{"\x8a\xbf\x8e\x9a.txt", L"\x6f22\x5b57.txt"},
        {"\x95\x5c\x83\x5c", L"\x8868\x30bd"},
        {"\xb6\xc5", L"\xff76\xff85"},
        {"a\x81", L"a\x30fb"}}},
  };
  const auto rows = pages.find(GetACP());
  ASSERT_NE(rows, pages.end()) << "no rows for the ANSI code page " << GetACP();
  for (const auto& [text, units] : rows->second) {
    SCOPED_TRACE(escaped(text));
    const Write write = write_through({}, text);
    EXPECT_TRUE(write.ok);
    EXPECT_EQ(first_difference(utf8(units), utf8(write.units)), "");
  }
}

}  // namespace
}  // namespace junkmill::testing
