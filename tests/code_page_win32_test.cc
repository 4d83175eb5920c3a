// Names that are not valid UTF-8 are read in the ANSI code page. For every
// byte and every pair of bytes, in whichever page the tests run in, the name
// shown is checked against the name opened: the console shows the UTF-16
// that the open gets, as a UTF-8 name of those characters shows, or the
// name is refused where the system cannot read it back unchanged. A pipe's
// bytes, read in the name's code page, are what the console shows, and no
// control reaches either stream raw. Wine gives 1252 in the C.UTF-8 locale,
// 1255 in he_IL.UTF-8 and 932 in ja_JP.UTF-8.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "line.h"
#include "platform.h"
#include "stream_win32_seam.h"
#include "support/in_process_run.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"
#include "text_win32.h"
#include "visible.h"

namespace junkmill::testing {
namespace {

// A console that takes every write whole and keeps what it was given.
class RecordingConsole : public ConsoleCalls {
 public:
  std::wstring written;

  bool read(HANDLE /*console*/, wchar_t* /*units*/, DWORD /*capacity*/,
            DWORD& /*got*/) override {
    ADD_FAILURE() << "the console was read";
    return false;
  }
  bool write(HANDLE /*console*/, const wchar_t* units, DWORD count,
             DWORD& taken) override {
    written.append(units, count);
    taken = count;
    return true;
  }
};

// A name as the dialogue shows it: its line's bytes, which a pipe gets,
// their encoding, and the UTF-16 that a console gets.
struct Shown {
  std::string bytes;
  Encoding encoding;
  std::wstring console;
};

Shown shown(const std::string& name) {
  static char buffer[max_visible_bytes * 16];  // the names here are short
  Line line(buffer);
  append_visible(line, name.c_str());
  RecordingConsole console;
  EXPECT_TRUE(write_console(nullptr, line.data(), line.size(), line.encoding(),
                            console));
  return {std::string(line.data(), line.size()), line.encoding(),
          console.written};
}

// The UTF-16 the open gets for a name, or nullopt when it refuses it.
std::optional<std::wstring> opened(const std::string& name) {
  wchar_t units[64];
  const long count =
      name_to_utf16(name.data(), name.size(), units, std::size(units));
  if (count < 0) return std::nullopt;
  return std::wstring(units, static_cast<std::size_t>(count));
}

std::optional<std::wstring> decoded(UINT page, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  wchar_t units[64];
  const int count =
      MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(),
                          static_cast<int>(bytes.size()), units, 64);
  if (count <= 0) return std::nullopt;
  return std::wstring(units, static_cast<std::size_t>(count));
}

// What the system itself reads in a name without loss: its UTF-8, else its
// characters in the ANSI code page, if the page writes them back as the
// same bytes with no default character and no best fit; else nullopt.
std::optional<std::wstring> system_reading(const std::string& name) {
  if (auto as_utf8 = decoded(CP_UTF8, name)) return as_utf8;
  auto units = decoded(CP_ACP, name);
  if (!units) return std::nullopt;
  char back[64];
  BOOL defaulted = FALSE;
  const int size = WideCharToMultiByte(
      CP_ACP, WC_NO_BEST_FIT_CHARS, units->data(),
      static_cast<int>(units->size()), back, 64, nullptr, &defaulted);
  if (defaulted != FALSE || std::string(back, size > 0 ? size : 0) != name) {
    return std::nullopt;
  }
  return units;
}

std::string utf8_of(const std::wstring& units) {
  char bytes[256];
  const int size = WideCharToMultiByte(CP_UTF8, 0, units.data(),
                                       static_cast<int>(units.size()), bytes,
                                       256, nullptr, nullptr);
  return std::string(bytes, size > 0 ? size : 0);
}

std::string escaped_units(const std::wstring& units) {
  std::string text;
  char unit[8];
  for (const wchar_t u : units) {
    std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(u));
    text += u >= 0x20 && u < 0x7F ? std::string(1, static_cast<char>(u)) : unit;
  }
  return text;
}

std::string escaped_units(const std::optional<std::wstring>& units) {
  return units ? "\"" + escaped_units(*units) + "\"" : "refused";
}

// Every byte; every pair of a byte beyond ASCII, a lead byte or not, and any
// other; and each such byte before the UTF-8 of é, which a line could be
// taken for once a control before it shows as ASCII.
std::vector<std::string> short_names() {
  std::vector<std::string> all;
  for (int first = 1; first <= 0xFF; ++first) {
    all.emplace_back(1, static_cast<char>(first));
    if (first < 0x80) continue;
    for (int second = 1; second <= 0xFF; ++second) {
      all.push_back({static_cast<char>(first), static_cast<char>(second)});
    }
    all.push_back(static_cast<char>(first) + std::string("\xc3\xa9"));
  }
  return all;
}

bool is_control(unsigned code) { return code < 0x20 || code == 0x7F; }

// What is wrong with how name is shown and opened, or "". A name that is
// refused is opened for real in dir, where nothing may be made.
std::string fault_of(const std::string& name, const TempDir& dir) {
  const std::optional<std::wstring> open = opened(name);
  const std::optional<std::wstring> system = system_reading(name);
  if (open != system) {
    return "the open gets " + escaped_units(open) + ", the system reads " +
           escaped_units(system);
  }
  const Shown seen = shown(name);
  if (std::any_of(seen.bytes.begin(), seen.bytes.end(), [](char byte) {
        return is_control(static_cast<unsigned char>(byte));
      })) {
    return "a control byte goes down a pipe raw";
  }
  if (std::any_of(seen.console.begin(), seen.console.end(), [](wchar_t unit) {
        return is_control(unit) || (unit >= 0x80 && unit <= 0x9F);
      })) {
    return "the console is given a control";
  }
  const UINT page = seen.encoding == Encoding::utf8 ? CP_UTF8 : CP_ACP;
  const std::optional<std::wstring> piped = decoded(page, seen.bytes);
  if (piped != seen.console) {
    return "the console shows \"" + escaped_units(seen.console) +
           "\", a pipe's bytes read in the name's code page " +
           (piped ? "\"" + escaped_units(*piped) + "\"" : "are no text");
  }
  if (!open && name.size() == 2) {
    // Bytes that cannot be read together show apart, so that neither can
    // hide the other.
    const std::wstring apart =
        shown(name.substr(0, 1)).console + shown(name.substr(1)).console;
    if (seen.console != apart) {
      return "the console shows \"" + escaped_units(seen.console) +
             "\", its bytes apart show as \"" + escaped_units(apart) + "\"";
    }
  }
  if (!open) {
    // The folder's name is ASCII, which changes neither the judgement of
    // the whole as UTF-8 nor where a character of the page begins.
    const Opened refused = create_output(
        (dir / name).c_str(), {stdin, stdout, stderr}, CountedNotice());
    if (refused.file() != nullptr) std::fclose(refused.file());
    return refused.refusal() == Refusal::name_not_in_code_page
               ? ""
               : "the open does not refuse it";
  }
  const Shown characters = shown(utf8_of(*open));
  if (characters.encoding != Encoding::utf8 ||
      characters.console != seen.console) {
    return "the console shows \"" + escaped_units(seen.console) +
           "\", the characters opened show as \"" +
           escaped_units(characters.console) + "\"";
  }
  return "";
}

TEST(CodePageWin32, EveryByteAndPairShowsAsItIsOpenedOrIsRefused) {
  const std::vector<std::string> all = short_names();
  const TempDir dir;
  int wrong = 0;
  for (const std::string& name : all) {
    const std::string fault = fault_of(name, dir);
    if (!fault.empty() && ++wrong <= 10) {
      ADD_FAILURE() << "in code page " << GetACP() << " \"" << escaped(name)
                    << "\": " << fault;
    }
  }
  EXPECT_EQ(wrong, 0) << "names shown otherwise than opened, of " << all.size();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()))
      << "a refused name made a file";
}

// Every name of one byte beyond ASCII, opened for real in a scratch folder:
// the file made has the characters shown, or no file is made.
TEST(CodePageWin32, NamesOfOneByteMakeTheFilesShown) {
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const std::string name(1, static_cast<char>(byte));
    SCOPED_TRACE(escaped(name));
    TempDir dir;
    const Opened made = create_output((dir / name).c_str(),
                                      {stdin, stdout, stderr}, CountedNotice());
    if (made.file() != nullptr) std::fclose(made.file());
    std::vector<std::wstring> files;
    std::transform(std::filesystem::directory_iterator(dir.path()), {},
                   std::back_inserter(files), [](const auto& entry) {
                     return entry.path().filename().wstring();
                   });
    if (made.file() == nullptr) {
      EXPECT_EQ(made.refusal(), Refusal::name_not_in_code_page)
          << std::strerror(made.error());
      EXPECT_TRUE(files.empty()) << "a refused name made a file";
      continue;
    }
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(shown(name).console, shown(utf8_of(files[0])).console)
        << "the file is \"" << escaped_units(files[0]) << "\"";
  }
}

std::string repeated(int count, const std::string& text) {
  std::string all;
  for (int i = 0; i < count; ++i) all += text;
  return all;
}

// Each page's widest names of the most bytes a name may have, 777: a name of
// its widest single character repeated, and in 932 every character two bytes
// but the last. Each shows whole, as its pieces show.
TEST(CodePageWin32, LongestNamesAreShownWholeInThePage) {
  struct Piece {
    int count;
    std::string bytes;
  };
  const std::map<UINT, std::vector<std::vector<Piece>>> widest = {
      {1252, {{{777, "\x81"}}}},
      {1255, {{{777, "\xfd"}}, {{777, "\xfe"}}}},
      {932,
       {{{777, "\x80"}},
        {{777, "\x85"}},
        {{388, "\x88\x9f"}, {1, "\x81"}},
        {{388, "\xfc\xfc"}, {1, "\xe0"}}}},
  };
  const auto rows = widest.find(GetACP());
  ASSERT_NE(rows, widest.end())
      << "no rows for the ANSI code page " << GetACP();
  for (const std::vector<Piece>& pieces : rows->second) {
    std::string name;
    std::string whole;
    for (const Piece& piece : pieces) {
      name += repeated(piece.count, piece.bytes);
      whole += repeated(piece.count, shown(piece.bytes).bytes);
    }
    SCOPED_TRACE(escaped(name.substr(0, 4)));
    ASSERT_EQ(name.size(), 777U);
    const Transcript t = run_in_process(
        name + "\n-32768\n",
        StandInFiles([](const char*) { return Opened::failed(ENOENT); }));
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(first_difference(announced(whole, -32768), t.out), "");
    EXPECT_EQ(first_difference(" Cannot create " + whole + ": " +
                                   std::strerror(ENOENT) + "\n",
                               t.err),
              "");
  }
}

}  // namespace
}  // namespace junkmill::testing
