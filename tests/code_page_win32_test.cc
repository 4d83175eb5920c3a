// Names that are not valid UTF-8 are read in the ANSI code page, so their
// visible form depends on it. Each page that the tests run in is restated
// here as a table of its controls, bidirectional marks and lead bytes, and
// every byte and every pair of bytes is checked against it. Wine gives 1252
// in the C.UTF-8 locale, 1255 in he_IL.UTF-8 and 932 in ja_JP.UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/in_process_run.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"
#include "visible.h"

namespace junkmill::testing {
namespace {

struct Page {
  // The bytes 0x80 to 0xFF that the page leaves undefined and reads as the
  // C1 controls of the same value.
  std::set<int> c1;
  // The bytes it reads as bidirectional marks, with their code points.
  std::map<int, const char*> marks;
  // The first bytes of its two-byte characters.
  std::set<int> leads;
};

std::set<int> range(int first, int last) {
  std::set<int> bytes;
  for (int b = first; b <= last; ++b) bytes.insert(b);
  return bytes;
}

// Shift JIS: 0x80 is U+0080; the bytes that begin no character and the
// half-width katakana are characters of one byte.
std::set<int> shift_jis_leads() {
  std::set<int> leads = range(0x81, 0x9F);
  leads.merge(range(0xE0, 0xFC));
  return leads;
}

// The page's table, or nullptr for a page that has none here.
const Page* page_of(UINT number) {
  static const std::map<UINT, Page> pages = {
      {1252, {{0x81, 0x8D, 0x8F, 0x90, 0x9D}, {}, {}}},
      {1255,
       {{0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E,
         0x9F},
        {{0xFD, "<U+200E>"}, {0xFE, "<U+200F>"}},
        {}}},
      {932, {{0x80}, {}, shift_jis_leads()}},
  };
  const auto found = pages.find(number);
  return found == pages.end() ? nullptr : &found->second;
}

std::string caret(int b) { return {'^', static_cast<char>(b ^ 0x40)}; }
std::string meta(int b) { return "M-" + caret(b - 0x80); }

// How the test's names show. Of these, only a name of two bytes can be
// valid UTF-8: its first byte C2 to DF and its second 80 to BF, of which
// U+0080 to U+009F and U+061C are controls. Any other is read in the page,
// whose characters stand for themselves but where the table says otherwise:
// a lead byte and any byte after it are one character, never a control or a
// mark, and a lead byte at the end is a character of its own.
std::string shown_in(const Page& page, const std::string& name) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(name[i]);
  };
  if (name.size() == 2 && byte(0) >= 0xC2 && byte(0) <= 0xDF &&
      byte(1) >= 0x80 && byte(1) <= 0xBF) {
    if (byte(0) == 0xC2 && byte(1) <= 0x9F) return meta(byte(1));
    if (byte(0) == 0xD8 && byte(1) == 0x9C) return "<U+061C>";
    return name;
  }
  std::string shown;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const int b = byte(i);
    if (page.leads.count(b) != 0 && i + 1 < name.size()) {
      shown += name.substr(i++, 2);
    } else if (b < 0x20 || b == 0x7F) {
      shown += caret(b);
    } else if (page.c1.count(b) != 0) {
      shown += meta(b);
    } else if (page.marks.count(b) != 0) {
      shown += page.marks.at(b);
    } else {
      shown += name[i];
    }
  }
  return shown;
}

std::string repeated(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

std::string visible(const std::string& name) {
  static char buffer[max_visible_bytes * 8];
  Line line(buffer);
  append_visible(line, name.c_str());
  return {line.data(), line.size()};
}

TEST(CodePageWin32, EveryByteAndPairShowsAsThePageReadsIt) {
  const UINT number = GetACP();
  const Page* page = page_of(number);
  ASSERT_NE(page, nullptr) << "no table for the ANSI code page " << number;
  std::vector<std::string> names;
  for (int first = 1; first <= 0xFF; ++first) {
    names.emplace_back(1, static_cast<char>(first));
    if (first < 0x80) continue;  // else ASCII, as the first byte is
    for (int second = 1; second <= 0xFF; ++second) {
      names.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
  }
  int wrong = 0;
  for (const std::string& name : names) {
    const std::string expected = shown_in(*page, name);
    const std::string shown = visible(name);
    if (shown != expected && ++wrong <= 10) {
      ADD_FAILURE() << "in code page " << number << " \"" << escaped(name)
                    << "\" shows as \"" << escaped(shown) << "\", not \""
                    << escaped(expected) << "\"";
    }
  }
  EXPECT_EQ(wrong, 0) << "names shown otherwise than the page reads them, of "
                      << names.size();
}

// Each page's widest name of the most bytes a name may have, 777: every
// byte its widest form, and in 932 every character two bytes but the last.
TEST(CodePageWin32, LongestNamesAreShownWholeInThePage) {
  const UINT number = GetACP();
  const Page* page = page_of(number);
  ASSERT_NE(page, nullptr) << "no table for the ANSI code page " << number;
  const std::map<UINT, std::vector<std::string>> names = {
      {1252, {std::string(777, '\x81')}},
      {1255, {std::string(777, '\xfd'), std::string(777, '\xfe')}},
      {932,
       {std::string(777, '\x80'), repeated(388, "\x88\x9f") + "\x81",
        repeated(388, "\xfc\xfc") + "\xe0"}},
  };
  for (const std::string& name : names.at(number)) {
    SCOPED_TRACE(escaped(name.substr(0, 4)));
    const std::string shown = shown_in(*page, name);
    const Transcript t = run_in_process(
        name + "\n-32768\n",
        StandInFiles([](const char*) { return Opened::failed(ENOENT); }));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(first_difference(announced(shown, -32768), t.out), "");
    EXPECT_EQ(first_difference(" Cannot create " + shown + ": " +
                                   std::strerror(ENOENT) + "\n",
                               t.err),
              "");
  }
}

}  // namespace
}  // namespace junkmill::testing
