// The program on Windows as a whole process: the refusals Windows alone
// calls for, in the words the user reads, and standard output to a device.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

struct OwnStream {
  const char* stream;
  std::string name;  // as given
  Redirections files;
  std::string reason;
};

// Each file is held by the run's own stream, which the open would wait on
// for ever; the run refuses it at once and leaves it as it was.
TEST(ProgramWin32, FilesOfTheRunsOwnStreamsAreNamed) {
  const OwnStream cases[] = {
      {"standard output",
       "same.txt",
       {{}, Stream::file("same.txt"), {}},
       "it is the file standard output goes to"},
      {"standard output appending",
       ".\\SAME.TXT",
       {{}, Stream::file("same.txt", true), {}},
       "it is the file standard output goes to"},
      {"standard error",
       "same.txt",
       {{}, {}, Stream::file("same.txt")},
       "it is the file standard error goes to"},
      {"standard input",
       "same.txt",
       {Stream::file("same.txt"), {}, {}},
       "it is the file standard input comes from"},
  };
  for (const OwnStream& c : cases) {
    SCOPED_TRACE(c.stream);
    TempDir dir;
    write_file(dir / "same.txt", "older\r\n");  // as the run's lines end
    const std::string answers = c.name + "\n5\n";
    const Outcome outcome = run_program(dir.path(), answers, c.files);
    const std::string message =
        " Cannot create " + c.name + ": " + c.reason + "\n";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(first_difference(message, outcome.err), "");
    const std::string older =
        c.files.out && c.files.out->append ? "older\n" : "";
    EXPECT_EQ(first_difference(older + announced(c.name, 5), outcome.out), "");
    if (c.files.in) {
      EXPECT_EQ(contents(dir / "same.txt"), answers);
    }
  }
}

TEST(ProgramWin32, StandardErrorThatCannotWriteIntoTheFileIsNoReasonToRefuse) {
  // Open for reading alone, and sharing the writing, standard error writes
  // nothing into the file and does not hold it from the run. Denying others
  // the writing, it holds the file, which the run would wait for for ever:
  // the run refuses it at once, and the refusal is lost with the stream.
  for (const bool denies_writers : {false, true}) {
    SCOPED_TRACE(denies_writers ? "denying writers" : "sharing the writing");
    TempDir dir;
    write_file(dir / "same.txt", "older\r\n");
    Redirections redirections;
    redirections.err = Stream::file(
        "same.txt", denies_writers ? Stream::Access::read_denying_writers
                                   : Stream::Access::read);
    const Outcome outcome =
        run_program(dir.path(), "same.txt\n5\n", redirections);
    if (denies_writers) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(first_difference(announced("same.txt", 5), outcome.out), "");
      EXPECT_EQ(contents(dir / "same.txt"), "older\r\n");
    } else {
      EXPECT_EQ(outcome.status, 0)
          << "the file that standard error only reads was refused";
      EXPECT_EQ(
          first_difference(announced("same.txt", 5) + " Done.", outcome.out),
          "");
      EXPECT_EQ(size_of(dir / "same.txt"), 5U);
    }
  }
}

TEST(ProgramWin32, NamesWindowsWouldChangeAreNamed) {
  TempDir dir;
  write_file(dir / "keep", "precious");
  std::filesystem::create_directory(dir / "sub");
  for (const std::string name : {"keep.", "keep..", "sub.\\a.txt"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = run_program(dir.path(), name + "\n5\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(first_difference(" Cannot create " + name +
                                   ": Windows would drop the dots and spaces "
                                   "at the end of a name or folder\n",
                               outcome.err),
              "");
    EXPECT_EQ(outcome.out, announced(name, 5));
  }
  EXPECT_EQ(contents(dir / "keep"), "precious");
  EXPECT_FALSE(exists(dir / "sub\\a.txt"));
}

// NUL is a character device, as a console is, but no console: written as a
// file, it takes everything.
TEST(ProgramWin32, StandardOutputToNulIsWrittenAsAFile) {
  TempDir dir;
  const Outcome outcome =
      run_program(dir.path(), "a.txt\n5\n", {{}, Stream::file("NUL"), {}});
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(size_of(dir / "a.txt"), 5U);
}

// NUL as standard input, as with <NUL: a device that ends the input at
// once, before any name.
TEST(ProgramWin32, NulAsStandardInputEndsBeforeTheName) {
  TempDir dir;
  const Outcome outcome =
      run_program(dir.path(), "", {Stream::file("NUL"), {}, {}});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(first_difference(banner, outcome.out), "");
  EXPECT_EQ(first_difference(" Input ended before the file name was given.\n",
                             outcome.err),
            "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

struct PipedName {
  std::string given;    // the bytes piped in
  std::string on_disk;  // the file's name, in UTF-8
  std::string shown;    // as the announcement shows it
};

// Piped names in the ANSI code page, with rows chosen by it: each page's
// letters, its marks and, in 932, characters of two bytes whose second
// may be 0x5C, the backslash. A piped first byte 0xFE or 0xFF that begins
// no byte-order mark is a character of the page. UTF-8 names beyond ASCII
// make their files in every page.
TEST(ProgramWin32, PipedNamesMakeTheFilesThePageReads) {
  const std::vector<PipedName> utf8 = {
      {"caf\xc3\xa9.txt", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8",
       "\xd0\x9f\xd1\x80\xd0\xb8"},
      {"\xe5\x90\x8d\xe5\x89\x8d", "\xe5\x90\x8d\xe5\x89\x8d",
       "\xe5\x90\x8d\xe5\x89\x8d"},
      {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xe2\x80\x8f",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\xe2\x80\x8f",
       "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d<U+200F>"},
      {"clef_\xf0\x9d\x84\x9e", "clef_\xf0\x9d\x84\x9e",
       "clef_\xf0\x9d\x84\x9e"},
  };
  const std::map<UINT, std::vector<PipedName>> pages = {
      {1252,
       {{"caf\xe9.txt", "caf\xc3\xa9.txt", "caf\xe9.txt"},
        {"\xff"
         "a.txt",
         "\xc3\xbf"
         "a.txt",
         "\xff"
         "a.txt"},
        {"\xfe"
         "a.txt",
         "\xc3\xbe"
         "a.txt",
         "\xfe"
         "a.txt"}}},
      {1255,
       {{"\xf9\xec\xe5\xed.txt", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d.txt",
         "\xf9\xec\xe5\xed.txt"},
        {"caf\xe9.txt", "caf\xd7\x99.txt", "caf\xe9.txt"},
        {"\xfe"
         "a\xfd.txt",
         "\xe2\x80\x8f"
         "a\xe2\x80\x8e.txt",
         "<U+200F>a<U+200E>.txt"}}},
      {932,
       {{"\x8a\xbf\x8e\x9a.txt", "\xe6\xbc\xa2\xe5\xad\x97.txt",
         "\x8a\xbf\x8e\x9a.txt"},
        {"\x95\x5c.txt", "\xe8\xa1\xa8.txt", "\x95\x5c.txt"},
        {"\x83\x5c\x83\x74\x83\x67", "\xe3\x82\xbd\xe3\x83\x95\xe3\x83\x88",
         "\x83\x5c\x83\x74\x83\x67"},
        {"\xb6\xc5.txt", "\xef\xbd\xb6\xef\xbe\x85.txt", "\xb6\xc5.txt"}}},
  };
  const auto rows = pages.find(GetACP());
  ASSERT_NE(rows, pages.end()) << "no rows for the ANSI code page " << GetACP();
  std::vector<PipedName> names = utf8;
  names.insert(names.end(), rows->second.begin(), rows->second.end());
  for (const PipedName& name : names) {
    SCOPED_TRACE(escaped(name.given));
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), name.given + "\n3\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(
        first_difference(announced(name.shown, 3) + " Done.", outcome.out), "");
    EXPECT_EQ(outcome.err, "");
    std::vector<std::string> made;
    std::transform(std::filesystem::directory_iterator(dir.path()), {},
                   std::back_inserter(made), [](const auto& entry) {
                     return entry.path().filename().u8string();
                   });
    EXPECT_EQ(made, std::vector<std::string>{name.on_disk});
    EXPECT_EQ(size_of(dir / std::filesystem::u8path(name.on_disk).string()),
              3U);
  }
}

// Piped names that are not UTF-8, with rows chosen by the ANSI code page:
// in 932, a lead byte before ESC, which Windows would read together as
// U+30FB, a lead byte at the end, a pair the page leaves undefined, one it
// writes back as another pair, and bytes it leaves undefined; in 1255,
// bytes it leaves undefined. The page cannot read them back unchanged, so
// each is refused after the announcement and no file is made; the lost
// bytes show in cat -v's notation. Code page 1252 reads every byte, so
// there such names make their files.
TEST(ProgramWin32, NamesThePageCannotReadBackAreRefused) {
  const std::map<UINT, std::vector<PipedName>> pages = {
      {1252,
       {{"a\x81", "a\xc2\x81", "aM-^A"},
        {"\xa0.txt", "\xc2\xa0.txt", "\xa0.txt"},
        {"\xed\x40.txt", "\xc3\xad@.txt", "\xed@.txt"}}},
      {1255,
       {{"\xd9.txt", "", "M-Y.txt"},
        {"a\xfe\xff\x1b.txt", "", "a<U+200F>M-^?^[.txt"}}},
      {932,
       {{"\x81\x1b[2J.txt", "", "M-^A^[[2J.txt"},
        {"a\x81", "", "aM-^A"},
        {"\x85\x40.txt", "", "M-^E@.txt"},
        {"\xed\x40.txt", "", "M-m@.txt"},
        {"\xa0.txt", "", "M- .txt"},
        {"\xfd\x1b", "", "M-}^["}}},
  };
  const auto rows = pages.find(GetACP());
  ASSERT_NE(rows, pages.end()) << "no rows for the ANSI code page " << GetACP();
  for (const PipedName& name : rows->second) {
    SCOPED_TRACE(escaped(name.given));
    TempDir dir;
    const Outcome outcome = run_program(dir.path(), name.given + "\n5\n");
    std::vector<std::string> made;
    std::transform(std::filesystem::directory_iterator(dir.path()), {},
                   std::back_inserter(made), [](const auto& entry) {
                     return entry.path().filename().u8string();
                   });
    if (name.on_disk.empty()) {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(first_difference(announced(name.shown, 5), outcome.out), "");
      EXPECT_EQ(first_difference(" Cannot create " + name.shown +
                                     ": it is not UTF-8, and Windows would "
                                     "change it in the ANSI code page\n",
                                 outcome.err),
                "");
      EXPECT_EQ(made, std::vector<std::string>{});
    } else {
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(
          first_difference(announced(name.shown, 5) + " Done.", outcome.out),
          "");
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(made, std::vector<std::string>{name.on_disk});
    }
  }
}

// Another program's client has the pipe's one instance. The C library's
// errno for that is "Invalid argument", which would be no reason at all.
TEST(ProgramWin32, BusyPipeIsNamedBusy) {
  TempDir dir;
  const std::string name =
      "\\\\.\\pipe\\junkmill-busy-" + std::to_string(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  const HANDLE client = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  const DWORD client_error = GetLastError();
  const Outcome outcome = run_program(dir.path(), name + "\n5\n");
  if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
  CloseHandle(server);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << "error " << client_error;
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(first_difference(
                " Cannot create " + name + ": all pipe instances are busy\n",
                outcome.err),
            "");
}

// With the \\?\ prefix Windows takes a name as it is, so a name that ends
// in dots makes the file of that very name.
TEST(ProgramWin32, VerbatimNamesKeepTheirDots) {
  TempDir dir;
  write_file(dir / "keep", "precious");
  for (const std::string base : {"keep.", "keep.."}) {
    const std::string name = "\\\\?\\" + dir.path() + "\\" + base;
    SCOPED_TRACE(name);
    const Outcome outcome = run_program(dir.path(), name + "\n5\n");
    const std::optional<std::size_t> size = size_of(name);
    // Only its own name removes such a file, not the folder's removal.
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(name), ignored);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(size, 5U) << "the name was not opened as given";
  }
  EXPECT_EQ(contents(dir / "keep"), "precious");
}

// The 259 units of Windows' ordinary names do not bind a name that begins
// with \\?\, which Windows takes up to 32767 units: such a name is made
// up to the most bytes the run reads, here in folders that exist. Each
// part of it stays within the 255 units a file system's name holds.
TEST(ProgramWin32, VerbatimNamesAreMadeUpToTheLimitRead) {
  TempDir dir;
  const std::string verbatim = "\\\\?\\" + dir.path();
  const std::string first = verbatim + "\\" + std::string(250, 'a');
  const std::string second = first + "\\" + std::string(250, 'b');
  std::filesystem::create_directories(std::filesystem::u8path(second));
  const int rest = documented_name_limit - static_cast<int>(second.size()) - 1;
  ASSERT_TRUE(rest > 0 && rest <= 255)
      << "the scratch folder's name leaves " << rest << " bytes for a file";
  const std::string names[] = {
      first + "\\" + std::string(60, 'n'),
      second + "\\" + std::string(static_cast<std::size_t>(rest), 'n')};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const Outcome outcome = run_program(dir.path(), name + "\n5\n");
    EXPECT_EQ(outcome.err, "") << "a name of " << name.size()
                               << " bytes that begins with \\\\?\\ is refused";
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(size_of(name), 5U);
  }
  // Names this long are removed one by one, by their \\?\ names: the
  // folder's removal cannot reach them.
  std::error_code ignored;
  for (const std::string& name : {names[0], names[1], second, first}) {
    std::filesystem::remove(std::filesystem::u8path(name), ignored);
  }
}

}  // namespace
}  // namespace junkmill::testing
