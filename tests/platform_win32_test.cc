// Opening the output on Windows: the files of the run's own streams and names
// that Windows would change are refused, a second writer waits for the
// first, the file is emptied only once nothing else can fail, a file the
// run made, also where a link leads, is removed when a later step fails,
// and each open asks the system for a plain file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "answers.h"
#include "interrupt_win32.h"
#include "platform.h"
#include "platform_win32_seam.h"
#include "support/stand_in_files.h"
#include "support/test_support.h"
#include "support/within_deadline_win32.h"
#include "text_win32.h"

namespace junkmill::testing {
namespace {

// create_output asked on a thread of its own, so that a wait on the run's own
// stream fails the test instead of hanging it.
Opened create_within_deadline(const std::string& name, const Console& console) {
  return within_deadline<Opened>(
      "create_output of " + name,
      [name, console] {
        return create_output(name.c_str(), console, CountedNotice());
      },
      10);
}

TEST(PlatformWin32, RefusesTheFileStandardOutputWrites) {
  TempDir dir;
  write_file(dir / "log", "transcript");
  const FilePtr out(std::fopen((dir / "log").c_str(), "a"));
  ASSERT_TRUE(out);
  // Another spelling of the same file is the same file.
  for (const std::string& name : {dir / "log", dir.path() + "\\.\\LOG"}) {
    SCOPED_TRACE(name);
    // A check made by opening the file for writing would wait for ever on
    // standard output's own handle.
    const Opened refused =
        create_within_deadline(name, {stdin, out.get(), stderr});
    const FilePtr held(refused.file());  // so that no next case waits on it
    EXPECT_EQ(refused.file(), nullptr);
    EXPECT_EQ(refused.refusal(), Refusal::standard_output_file);
  }
  EXPECT_EQ(contents(dir / "log"), "transcript");

  const Opened other = create_output(
      (dir / "other").c_str(), {stdin, out.get(), stderr}, CountedNotice());
  ASSERT_NE(other.file(), nullptr) << std::strerror(other.error());
  std::fclose(other.file());
}

TEST(PlatformWin32, RefusesTheFilesOfStandardErrorAndInput) {
  TempDir dir;
  write_file(dir / "err", "log");
  write_file(dir / "in", "answers");
  // Standard error appends to its file. Standard input is read, and the
  // shell that opened it may deny others the writing.
  const FilePtr err(std::fopen((dir / "err").c_str(), "a"));
  const FilePtr in(_fsopen((dir / "in").c_str(), "r", _SH_DENYWR));
  ASSERT_TRUE(err && in);
  struct Case {
    std::string name;
    Console console;
    Refusal refusal;
  };
  for (const Case& c :
       {Case{"err", {stdin, stdout, err.get()}, Refusal::standard_error_file},
        Case{"in", {in.get(), stdout, stderr}, Refusal::standard_input_file}}) {
    SCOPED_TRACE(c.name);
    const Opened refused = create_within_deadline(dir / c.name, c.console);
    const FilePtr held(refused.file());
    EXPECT_EQ(refused.file(), nullptr);
    EXPECT_EQ(refused.refusal(), c.refusal);
  }
  EXPECT_EQ(contents(dir / "err"), "log");
  EXPECT_EQ(contents(dir / "in"), "answers");
}

// A standard stream's file that its stream shares with no one, reading
// included, is still known for the stream's: the run would otherwise wait
// for ever on its own handle.
TEST(PlatformWin32, RefusesTheFilesOfStreamsThatShareNothing) {
  TempDir dir;
  struct Case {
    const char* stream;
    const char* mode;
    Refusal refusal;
  };
  for (const Case& c :
       {Case{"standard output", "a", Refusal::standard_output_file},
        Case{"standard error", "a", Refusal::standard_error_file},
        Case{"standard input", "r", Refusal::standard_input_file}}) {
    SCOPED_TRACE(c.stream);
    const std::string name = dir / "held";
    write_file(name, "precious");
    Opened refused = Opened::failed(0);
    {
      const FilePtr held(_fsopen(name.c_str(), c.mode, _SH_DENYRW));
      ASSERT_TRUE(held) << "cannot hold the file sharing nothing";
      Console console{stdin, stdout, stderr};
      if (c.refusal == Refusal::standard_output_file) console.out = held.get();
      if (c.refusal == Refusal::standard_error_file) console.err = held.get();
      if (c.refusal == Refusal::standard_input_file) console.in = held.get();
      refused = within_deadline<Opened>(
          std::string("create_output of the file ") + c.stream +
              " holds sharing nothing",
          [&] { return create_output(name.c_str(), console, CountedNotice()); },
          5);
    }
    const FilePtr made(refused.file());
    EXPECT_EQ(refused.file(), nullptr);
    EXPECT_EQ(refused.refusal(), c.refusal);
    EXPECT_EQ(contents(name), "precious");
  }
}

// The system's steps, but the other program that holds the file closes and
// removes it just before the probe of a held file, the one open that does
// not ask to write, looks at it.
class GoneBeforeTheProbe : public OutputSteps {
 public:
  explicit GoneBeforeTheProbe(HANDLE holder) : holder_(holder) {}
  ~GoneBeforeTheProbe() override {
    if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
  }
  GoneBeforeTheProbe(const GoneBeforeTheProbe&) = delete;
  GoneBeforeTheProbe& operator=(const GoneBeforeTheProbe&) = delete;

  HANDLE open_file(const wchar_t* name, DWORD access, DWORD sharing,
                   DWORD disposition, DWORD flags) override {
    if ((access & GENERIC_WRITE) == 0 && holder_ != INVALID_HANDLE_VALUE) {
      CloseHandle(holder_);
      holder_ = INVALID_HANDLE_VALUE;
      removed_ = DeleteFileW(name) != 0;
    }
    return OutputSteps::open_file(name, access, sharing, disposition, flags);
  }
  bool removed() const { return removed_; }

 private:
  HANDLE holder_;
  bool removed_ = false;
};

// A held file that is gone by the time the probe looks is no standard
// stream's file, though standard output's file is on disk: the run goes on
// and makes the name anew.
TEST(PlatformWin32, HeldFileGoneBeforeTheProbeIsNoStreamsFile) {
  TempDir dir;
  write_file(dir / "log", "transcript");
  const FilePtr log(std::fopen((dir / "log").c_str(), "a"));
  ASSERT_TRUE(log);
  const std::string name = dir / "a.txt";
  write_file(name, "theirs");
  const std::wstring wide = std::filesystem::u8path(name);
  GoneBeforeTheProbe steps(
      CreateFileW(wide.c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  const Opened opened = within_deadline<Opened>(
      "create_output of a held file gone before the probe",
      [&] {
        return create_output(name.c_str(), {stdin, log.get(), stderr},
                             CountedNotice(), steps);
      },
      5);
  FilePtr made(opened.file());
  ASSERT_TRUE(steps.removed()) << "the held file was not probed, or stays";
  EXPECT_EQ(opened.refusal(), Refusal::none)
      << "a held file gone before the probe was taken for a stream's file";
  ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
  made.reset();
  EXPECT_EQ(contents(name), "");
  EXPECT_EQ(contents(dir / "log"), "transcript");
}

TEST(PlatformWin32, SameFileNeedsTheSameVolume) {
  FILE_ID_INFO one{};
  one.VolumeSerialNumber = 0x1234;
  for (int i = 0; i < 16; ++i) {
    one.FileId.Identifier[i] = static_cast<BYTE>(i + 1);
  }
  EXPECT_TRUE(same_file(one, one));
  const std::pair<void (*)(FILE_ID_INFO&), const char*> changes[] = {
      {[](FILE_ID_INFO& id) { ++id.VolumeSerialNumber; }, "volume serial"},
      {[](FILE_ID_INFO& id) { ++id.FileId.Identifier[0]; },
       "file id's low part"},
      {[](FILE_ID_INFO& id) { ++id.FileId.Identifier[15]; },
       "file id's high part"},
  };
  for (const auto& [change, what] : changes) {
    FILE_ID_INFO other = one;
    change(other);
    EXPECT_FALSE(same_file(one, other))
        << "two files of another " << what << " taken for one";
  }
}

// Wine gives the volume serial 0 for a stream that the Linux shell
// redirected: such a stream may be any volume's file of the same id.
TEST(PlatformWin32, UnknownVolumeMatchesTheSameFileId) {
  FILE_ID_INFO named{};
  named.VolumeSerialNumber = 0x5A000000;
  named.FileId.Identifier[0] = 0x63;
  FILE_ID_INFO redirected = named;
  redirected.VolumeSerialNumber = 0;
  EXPECT_TRUE(same_file(named, redirected))
      << "a stream of unknown volume taken for another file";
  EXPECT_TRUE(same_file(redirected, named));
  ++redirected.FileId.Identifier[0];
  EXPECT_FALSE(same_file(named, redirected))
      << "a stream of unknown volume taken for every file";
}

// The system's identification, for the handles that answers picks alone.
class PartlyIdentified : public OutputSteps {
 public:
  explicit PartlyIdentified(std::function<bool(HANDLE)> answers)
      : answers_(std::move(answers)) {}
  bool identify(HANDLE file, FILE_ID_INFO& identity) override {
    return answers_(file) && OutputSteps::identify(file, identity);
  }

 private:
  std::function<bool(HANDLE)> answers_;
};

// Some volumes answer neither FileIdInfo nor the older file index. A target
// that cannot be told from a standard stream's file on disk may be that
// file, so it is refused; a stream that is no file on disk is no such file.
TEST(PlatformWin32, RefusesWhatCannotBeToldFromAStreamsFile) {
  TempDir dir;
  write_file(dir / "log", "transcript");
  const FilePtr log(std::fopen((dir / "log").c_str(), "a"));
  const FilePtr in(std::fopen("NUL", "r"));
  const FilePtr device(std::fopen("NUL", "w"));
  ASSERT_TRUE(log && in && device);
  const HANDLE stream = handle_of(log.get());
  const struct {
    const char* what;
    std::FILE* out;
    std::function<bool(HANDLE)> answers;
    Refusal refusal;
  } cases[] = {
      {"neither the target nor the stream's file identified", log.get(),
       [](HANDLE) { return false; }, Refusal::standard_output_file},
      {"the target not identified", log.get(),
       [stream](HANDLE file) { return file == stream; },
       Refusal::standard_output_file},
      {"the stream's file not identified", log.get(),
       [stream](HANDLE file) { return file != stream; },
       Refusal::standard_output_file},
      {"nothing identified, no stream on disk", device.get(),
       [](HANDLE) { return false; }, Refusal::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PartlyIdentified steps(c.answers);
    const Opened opened =
        create_output((dir / "a.txt").c_str(), {in.get(), c.out, device.get()},
                      CountedNotice(), steps);
    const FilePtr made(opened.file());
    if (c.refusal == Refusal::none) {
      EXPECT_NE(opened.file(), nullptr)
          << "a target that cannot be identified was refused though no "
             "stream is a file on disk: "
          << std::strerror(opened.error());
    } else {
      EXPECT_EQ(opened.file(), nullptr)
          << "a target that cannot be told from standard output's file on "
             "disk was not refused";
      EXPECT_EQ(opened.refusal(), c.refusal);
    }
  }
  EXPECT_EQ(contents(dir / "log"), "transcript");
}

// Windows drops the dots and spaces that end any part of a path, so each of
// these would open another file than the one named.
TEST(PlatformWin32, RefusesNamesThatWindowsWouldChange) {
  TempDir dir;
  write_file(dir / "keep", "precious");
  std::filesystem::create_directory(dir / "sub");
  write_file(dir / "sub\\a.txt", "precious");
  for (const char* name :
       {"keep.", "keep ", "keep. .", "keep..", "sub.\\a.txt", "sub /a.txt"}) {
    SCOPED_TRACE(name);
    const Opened refused = create_output(
        (dir / name).c_str(), {stdin, stdout, stderr}, CountedNotice());
    // Were a name opened, it would be "keep", which the rest name too.
    const FilePtr held(refused.file());
    EXPECT_EQ(refused.file(), nullptr);
    EXPECT_EQ(refused.refusal(), Refusal::name_would_change);
  }
  EXPECT_EQ(contents(dir / "keep"), "precious");
  EXPECT_EQ(contents(dir / "sub\\a.txt"), "precious");
  // Folders named "." and ".." are no such parts.
  const Opened opened = create_output((dir / "sub\\..\\.\\new").c_str(),
                                      {stdin, stdout, stderr}, CountedNotice());
  ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
  std::fclose(opened.file());
  EXPECT_EQ(contents(dir / "new"), "");
}

// The limit is Windows' own, 259 UTF-16 units, however many bytes of UTF-8
// they take: a CJK character is three bytes and one unit, a character beyond
// the Basic Multilingual Plane four bytes and two units.
TEST(PlatformWin32, CountsTheLimitInUtf16Units) {
  TempDir dir;
  const std::string cjk = "\xe6\xbc\xa2";       // 漢
  const std::string clef = "\xf0\x9d\x84\x9e";  // U+1D11E
  std::string folder;  // 80 units, 240 bytes: Linux's file names hold 255
  for (int i = 0; i < 80; ++i) folder += cjk;
  std::filesystem::create_directory(std::filesystem::u8path(dir / folder));
  // The folder's 80 units, a separator and the file's 80: 161 units, 481
  // bytes, more than 259 bytes.
  const std::string within = folder + "\\" + folder;
  const FilePtr answer = stream_holding(within + "\n");
  Input in(answer.get());
  static NameBuffer read;
  ASSERT_EQ(read_name(in, read), Answer::given)
      << "a name within Windows' limit is refused by its bytes";
  // 259 CJK characters, 777 bytes: the most bytes a name within it takes.
  std::string widest;
  for (int i = 0; i < 259; ++i) widest += cjk;
  const FilePtr widest_answer = stream_holding(widest + "\n");
  Input widest_in(widest_answer.get());
  EXPECT_EQ(read_name(widest_in, read), Answer::given)
      << "259 units of three bytes each are refused by their bytes";
  const Opened opened = create_output((dir / within).c_str(),
                                      {stdin, stdout, stderr}, CountedNotice());
  ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
  std::fclose(opened.file());
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(dir / within)));

  // Exactly 259 units, the most Windows takes: the scratch folder, a folder
  // of 60 pairs (120 units, 240 bytes) and a file of n's to make up the rest.
  std::string pairs;
  for (int i = 0; i < 60; ++i) pairs += clef;
  std::filesystem::create_directory(std::filesystem::u8path(dir / pairs));
  std::string at_limit = dir / pairs + "\\";
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, at_limit.data(),
                          static_cast<int>(at_limit.size()), nullptr, 0);
  ASSERT_GT(259 - units, 0) << "the scratch folder's name is too long";
  at_limit.append(static_cast<std::size_t>(259 - units), 'n');
  const Opened at_most =
      create_output(at_limit.c_str(), {stdin, stdout, stderr}, CountedNotice());
  const FilePtr at_most_file(at_most.file());
  EXPECT_NE(at_most.file(), nullptr)
      << "a name of exactly 259 units is refused: "
      << std::strerror(at_most.error());

  std::string units_259;
  for (int i = 0; i < 129; ++i) units_259 += clef;
  units_259 += "n";
  std::vector<std::string> beyond{units_259 + "n", units_259 + cjk,
                                  units_259 + clef};
  for (const std::string& name : beyond) {
    SCOPED_TRACE(name.size());
    const Opened refused =
        create_output(name.c_str(), {stdin, stdout, stderr}, CountedNotice());
    const FilePtr held(refused.file());
    EXPECT_EQ(refused.file(), nullptr);
    EXPECT_EQ(refused.error(), ENAMETOOLONG);
  }
}

// The C library holds a few hundred streams at most. With all of them in
// use, the file opens but gets no stream: it is left as it was.
TEST(PlatformWin32, FileNotEmptiedWhenItGetsNoStream) {
  TempDir dir;
  write_file(dir / "a.txt", "precious");
  std::vector<FilePtr> streams;
  for (FilePtr stream(std::fopen("NUL", "w")); stream;
       stream.reset(std::fopen("NUL", "w"))) {
    streams.push_back(std::move(stream));
  }
  const Opened opened = create_output((dir / "a.txt").c_str(),
                                      {stdin, stdout, stderr}, CountedNotice());
  streams.clear();
  ASSERT_EQ(opened.file(), nullptr) << "a stream was left to open the file";
  EXPECT_EQ(contents(dir / "a.txt"), "precious")
      << "the file was emptied though it could not be written";
}

// The system's steps but one, which fails.
class NoStream : public OutputSteps {
 public:
  std::FILE* make_stream(int /*fd*/, const char* /*mode*/) override {
    errno = EMFILE;
    return nullptr;
  }
};

class CannotEmpty : public OutputSteps {
 public:
  int empty(int /*fd*/, long /*size*/) override {
    errno = EIO;
    return -1;
  }
};

// A step that fails after the open leaves an existing file as it was and
// takes a file this run made away again, as if the run had never started.
TEST(PlatformWin32, FailedStepLeavesNoNewFileAndTheOldOneAsItWas) {
  NoStream no_stream;
  CannotEmpty cannot_empty;
  const struct {
    const char* step;
    OutputSteps& steps;
    int error;
  } failures[] = {{"the stream", no_stream, EMFILE},
                  {"the emptying", cannot_empty, EIO}};
  for (const auto& failure : failures) {
    for (const bool existing : {true, false}) {
      SCOPED_TRACE(std::string(failure.step) +
                   (existing ? " of an existing file" : " of a new file"));
      TempDir dir;
      const std::string path = dir / "a.txt";
      if (existing) write_file(path, "precious");
      const Opened opened = create_output(path.c_str(), {stdin, stdout, stderr},
                                          CountedNotice(), failure.steps);
      EXPECT_EQ(opened.file(), nullptr) << "the failed step was not seen";
      if (opened.file() != nullptr) std::fclose(opened.file());
      EXPECT_EQ(opened.error(), failure.error);
      if (existing) {
        EXPECT_EQ(contents(path), "precious")
            << "the existing file was changed by a run that failed";
      } else {
        EXPECT_FALSE(exists(path)) << "the failed run left the file it made";
      }
      // Nothing is left open: the file can be written and removed at once.
      const Opened again =
          create_within_deadline(path, {stdin, stdout, stderr});
      ASSERT_NE(again.file(), nullptr) << std::strerror(again.error());
      std::fclose(again.file());
    }
  }
}

// Starts one of Linux's programs in folder, as wine starts any program,
// and waits until done says it has done its work, for wine gives no handle
// to wait on. False when it cannot start, as on Windows, or when its work
// is not done within seconds.
bool run_on_linux(const std::wstring& program, std::wstring command,
                  const std::wstring& folder,
                  const std::function<bool()>& done) {
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                      0, nullptr, folder.c_str(), &start, &started)) {
    return false;
  }
  for (const HANDLE handle : {started.hThread, started.hProcess}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  const ULONGLONG deadline = GetTickCount64() + 10000;
  while (!done() && GetTickCount64() < deadline) Sleep(10);
  return done();
}

// A symbolic link in a scratch folder to a missing file beside it, removed
// again before the folder is. Windows makes one for a user who may make
// links. Wine's CreateSymbolicLinkW makes none and says it did, and wine
// sees a link only while it leads to a file, which DeleteFileW then
// removes in its place; so under wine Linux's ln and rm make and remove
// it, while a file stands at the target to show it.
class DanglingLink {
 public:
  DanglingLink(const std::string& folder, const std::string& link,
               const std::string& target)
      : folder_(std::filesystem::u8path(folder)),
        link_(std::filesystem::u8path(link)),
        target_(std::filesystem::u8path(target)) {
    write_file(folder + "\\" + target, "");
    if (CreateSymbolicLinkW(at(link_).c_str(), target_.c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        shows()) {
      made_ = true;
    } else {
      on_linux_ = true;
      made_ = run_on_linux(L"Z:\\bin\\ln", L"ln -s " + target_ + L" " + link_,
                           folder_, [this] { return shows(); });
    }
    made_ = DeleteFileW(at(target_).c_str()) != 0 && made_;
  }
  ~DanglingLink() {
    if (!on_linux_) {
      (void)DeleteFileW(at(link_).c_str());
      return;
    }
    write_file(std::filesystem::path(at(target_)).u8string(), "");
    (void)run_on_linux(L"Z:\\bin\\rm", L"rm " + link_, folder_,
                       [this] { return !shows(); });
    (void)DeleteFileW(at(target_).c_str());
  }
  DanglingLink(const DanglingLink&) = delete;
  DanglingLink& operator=(const DanglingLink&) = delete;

  bool made() const { return made_; }

 private:
  std::wstring at(const std::wstring& name) const {
    return folder_ + L"\\" + name;
  }
  bool shows() const {
    return GetFileAttributesW(at(link_).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::wstring folder_;
  std::wstring link_;
  std::wstring target_;
  bool on_linux_ = false;
  bool made_ = false;
};

// The file a dangling link leads to, made by the run, is the run's own as
// any new file is: a step that fails after the open takes it away again
// and leaves the link. Standard output's file on disk that cannot be told
// from the target makes the refusal that comes after the open.
TEST(PlatformWin32, FailedStepThroughALinkLeavesNoNewFile) {
  TempDir dir;
  const DanglingLink link(dir.path(), "l", "t.txt");
  ASSERT_TRUE(link.made()) << "no symbolic link could be made";
  write_file(dir / "log", "transcript");
  const FilePtr log(std::fopen((dir / "log").c_str(), "a"));
  ASSERT_TRUE(log);
  const Console console{stdin, log.get(), stderr};
  NoStream no_stream;
  CannotEmpty cannot_empty;
  PartlyIdentified unidentified([](HANDLE) { return false; });
  const struct {
    const char* step;
    OutputSteps& steps;
    int error;
    Refusal refusal;
  } failures[] = {
      {"the stream", no_stream, EMFILE, Refusal::none},
      {"the emptying", cannot_empty, EIO, Refusal::none},
      {"the stream's identity", unidentified, 0, Refusal::standard_output_file},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.step);
    const Opened opened = create_output((dir / "l").c_str(), console,
                                        CountedNotice(), failure.steps);
    const FilePtr held(opened.file());
    EXPECT_EQ(opened.file(), nullptr) << "the failed step was not seen";
    EXPECT_EQ(opened.error(), failure.error);
    EXPECT_EQ(opened.refusal(), failure.refusal);
    EXPECT_FALSE(exists(dir / "t.txt"))
        << "the run left the file it made where the link leads";
  }
  // The link still leads to t.txt, and nothing is left open.
  const Opened again = create_within_deadline(dir / "l", console);
  ASSERT_NE(again.file(), nullptr) << std::strerror(again.error());
  std::fclose(again.file());
  EXPECT_TRUE(exists(dir / "t.txt")) << "the link is gone, or not followed";
  EXPECT_EQ(contents(dir / "log"), "transcript");
}

// value's named bits joined by |, with any others in hex; 0 as "0".
std::string named_bits(
    unsigned long value,
    std::initializer_list<std::pair<unsigned long, const char*>> names) {
  std::string text;
  for (const auto& [bits, name] : names) {
    if (bits == 0 || (value & bits) != bits) continue;
    text += (text.empty() ? "" : "|") + std::string(name);
    value &= ~bits;
  }
  if (value != 0 || text.empty()) {
    char rest[16];
    std::snprintf(rest, sizeof rest, "0x%lx", value);
    text += (text.empty() ? "" : "|") + std::string(rest);
  }
  return text;
}

// The name of one of several values that are no bits, else it in hex.
std::string named_value(
    unsigned long value,
    std::initializer_list<std::pair<unsigned long, const char*>> names) {
  for (const auto& [known, name] : names) {
    if (value == known) return name;
  }
  return named_bits(value, {});
}

// The system's steps, with what each open of the name asked of the system
// written down: wine drops the attributes asked for, and no test could see
// them on the file made.
class RecordedOpens : public OutputSteps {
 public:
  HANDLE open_file(const wchar_t* name, DWORD access, DWORD sharing,
                   DWORD disposition, DWORD flags) override {
    const HANDLE file =
        OutputSteps::open_file(name, access, sharing, disposition, flags);
    const DWORD error = GetLastError();
    asked_.push_back(
        "CreateFileW " +
        named_bits(access, {{GENERIC_READ, "GENERIC_READ"},
                            {GENERIC_WRITE, "GENERIC_WRITE"},
                            {DELETE, "DELETE"},
                            {FILE_READ_ATTRIBUTES, "FILE_READ_ATTRIBUTES"}}) +
        ", sharing " +
        named_bits(sharing, {{FILE_SHARE_READ, "read"},
                             {FILE_SHARE_WRITE, "write"},
                             {FILE_SHARE_DELETE, "delete"}}) +
        ", " +
        named_value(disposition, {{CREATE_NEW, "CREATE_NEW"},
                                  {CREATE_ALWAYS, "CREATE_ALWAYS"},
                                  {OPEN_EXISTING, "OPEN_EXISTING"},
                                  {OPEN_ALWAYS, "OPEN_ALWAYS"},
                                  {TRUNCATE_EXISTING, "TRUNCATE_EXISTING"}}) +
        ", " +
        named_bits(
            flags,
            {{FILE_ATTRIBUTE_NORMAL, "FILE_ATTRIBUTE_NORMAL"},
             {FILE_ATTRIBUTE_READONLY, "FILE_ATTRIBUTE_READONLY"},
             {FILE_ATTRIBUTE_HIDDEN, "FILE_ATTRIBUTE_HIDDEN"},
             {FILE_ATTRIBUTE_SYSTEM, "FILE_ATTRIBUTE_SYSTEM"},
             {FILE_ATTRIBUTE_TEMPORARY, "FILE_ATTRIBUTE_TEMPORARY"},
             {FILE_FLAG_BACKUP_SEMANTICS, "FILE_FLAG_BACKUP_SEMANTICS"},
             {FILE_FLAG_DELETE_ON_CLOSE, "FILE_FLAG_DELETE_ON_CLOSE"},
             {FILE_FLAG_OPEN_REPARSE_POINT, "FILE_FLAG_OPEN_REPARSE_POINT"}}));
    SetLastError(error);
    return file;
  }
  int open_by_library(const wchar_t* name, int flags, int sharing,
                      int mode) override {
    const int fd = OutputSteps::open_by_library(name, flags, sharing, mode);
    const int error = errno;
    const unsigned long system_error = _doserrno;
    std::string call = "_wsopen " +
                       named_bits(static_cast<unsigned>(flags),
                                  {{_O_WRONLY, "_O_WRONLY"},
                                   {_O_RDWR, "_O_RDWR"},
                                   {_O_APPEND, "_O_APPEND"},
                                   {_O_CREAT, "_O_CREAT"},
                                   {_O_TRUNC, "_O_TRUNC"},
                                   {_O_EXCL, "_O_EXCL"},
                                   {_O_BINARY, "_O_BINARY"},
                                   {_O_TEMPORARY, "_O_TEMPORARY"}}) +
                       ", " +
                       named_value(static_cast<unsigned>(sharing),
                                   {{_SH_DENYRW, "_SH_DENYRW"},
                                    {_SH_DENYWR, "_SH_DENYWR"},
                                    {_SH_DENYRD, "_SH_DENYRD"},
                                    {_SH_DENYNO, "_SH_DENYNO"}});
    // The mode counts only for a file the open makes.
    if ((flags & _O_CREAT) != 0) {
      call +=
          ", " + named_bits(static_cast<unsigned>(mode),
                            {{_S_IREAD, "_S_IREAD"}, {_S_IWRITE, "_S_IWRITE"}});
    }
    asked_.push_back(call);
    errno = error;
    _doserrno = system_error;
    return fd;
  }
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  std::vector<std::string> asked_;
};

// What the run asks of the system for each kind of name: the exclusive
// create of a new file, sharing its removal; the C library's open of a file
// that is there, or for the reason of a failure, denying other writers; the
// second open of a link that leads nowhere; the probe of a held file, which
// asks for its attributes alone and shares everything. No file is asked to
// be hidden, read-only, temporary or anything but a plain file.
TEST(PlatformWin32, OpensAskForTheSharingAndAttributesOfAPlainFile) {
  const std::string create_new =
      "CreateFileW GENERIC_WRITE, sharing read|delete, CREATE_NEW, "
      "FILE_ATTRIBUTE_NORMAL";
  const std::string existing = "_wsopen _O_WRONLY|_O_BINARY, _SH_DENYWR";
  const std::string for_the_reason =
      "_wsopen _O_WRONLY|_O_CREAT|_O_BINARY, _SH_DENYWR, _S_IREAD|_S_IWRITE";
  const std::string through_the_link =
      "CreateFileW GENERIC_WRITE, sharing read|delete, OPEN_ALWAYS, "
      "FILE_ATTRIBUTE_NORMAL";
  const std::string probe =
      "CreateFileW FILE_READ_ATTRIBUTES, sharing read|write|delete, "
      "OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS";
  TempDir dir;
  write_file(dir / "there", "older");
  write_file(dir / "log", "transcript");
  const DanglingLink link(dir.path(), "l", "t.txt");
  ASSERT_TRUE(link.made()) << "no symbolic link could be made";
  const FilePtr log(std::fopen((dir / "log").c_str(), "a"));
  ASSERT_TRUE(log);
  const struct {
    const char* what;
    std::string name;
    std::vector<std::string> asked;
    bool made;
  } cases[] = {
      {"a new file", dir / "new", {create_new}, true},
      {"a file that is there", dir / "there", {create_new, existing}, true},
      {"a missing folder",
       dir / "missing\\a.txt",
       {create_new, for_the_reason},
       false},
      {"a link that leads nowhere",
       dir / "l",
       {create_new, existing, through_the_link},
       true},
      {"standard output's file",
       dir / "log",
       {create_new, existing, probe},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedOpens steps;
    const Opened opened = create_output(
        c.name.c_str(), {stdin, log.get(), stderr}, CountedNotice(), steps);
    const FilePtr made(opened.file());
    EXPECT_EQ(opened.file() != nullptr, c.made)
        << std::strerror(opened.error());
    EXPECT_EQ(steps.asked(), c.asked);
  }
}

// A pipe's server with one instance, which reads all that its one client
// sends; Windows gives that instance to the first open of the name.
class OneInstancePipe {
 public:
  explicit OneInstancePipe(const std::string& name)
      : name_(name),
        pipe_(CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0,
                               nullptr)) {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    reader_ = std::thread([this] {
      // A client that came before the wait is connected all the same, and
      // one that has gone already has left what it wrote.
      if (!ConnectNamedPipe(pipe_, nullptr) &&
          GetLastError() != ERROR_PIPE_CONNECTED &&
          GetLastError() != ERROR_NO_DATA) {
        return;
      }
      char block[256];
      DWORD got = 0;
      while (ReadFile(pipe_, block, sizeof block, &got, nullptr) && got > 0) {
        received_.append(block, got);
      }
    });
  }
  ~OneInstancePipe() {
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    if (reader_.joinable()) {
      // A client of the test's own ends a wait that no other client ended.
      HANDLE client = CreateFileA(name_.c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
      reader_.join();
    }
    CloseHandle(pipe_);
  }
  OneInstancePipe(const OneInstancePipe&) = delete;
  OneInstancePipe& operator=(const OneInstancePipe&) = delete;
  bool made() const { return pipe_ != INVALID_HANDLE_VALUE; }
  // All the client sent, once it has closed its end.
  std::string received() {
    reader_.join();
    return received_;
  }

 private:
  std::string name_;
  HANDLE pipe_;
  std::thread reader_;
  std::string received_;
};

TEST(PlatformWin32, PipeWithOneInstanceIsWritten) {
  const std::string name =
      "\\\\.\\pipe\\junkmill-test-" + std::to_string(GetCurrentProcessId());
  OneInstancePipe server(name);
  ASSERT_TRUE(server.made()) << "no pipe server: error " << GetLastError();
  const Opened opened =
      create_output(name.c_str(), {stdin, stdout, stderr}, CountedNotice());
  ASSERT_NE(opened.file(), nullptr)
      << "the pipe's one instance was not the run's to write: "
      << std::strerror(opened.error());
  EXPECT_GE(std::fputs("characters", opened.file()), 0);
  EXPECT_EQ(std::fclose(opened.file()), 0);
  EXPECT_EQ(server.received(), "characters");
}

// Takes back every Ctrl+C handler the run set, and says how many there
// were; at most 1000, so that a take-back that never fails ends too.
int handlers_taken_back() {
  int count = 0;
  while (count < 1000 && stop_ending_on_interrupt()) ++count;
  return count;
}

// The first writer makes the file, or opens one that was there before, which
// it does otherwise. The wait sets Ctrl+C's handler once, not at each retry.
TEST(PlatformWin32, SecondWriterWaitsForTheFirstThenEmptiesTheFile) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a file that was there" : "a file the first made");
    (void)handlers_taken_back();
    TempDir dir;
    const std::string name = dir / "a.txt";
    if (existing) write_file(name, "older");
    const Console console{stdin, stdout, stderr};
    const CountedNotice first_notice;
    const Opened first = create_output(name.c_str(), console, first_notice);
    ASSERT_NE(first.file(), nullptr) << std::strerror(first.error());
    ASSERT_GE(std::fputs("first", first.file()), 0);
    ASSERT_EQ(std::fflush(first.file()), 0);
    // Nor may any other program write the file meanwhile, however much it
    // shares.
    const std::wstring wide = std::filesystem::u8path(name).wstring();
    const HANDLE other =
        CreateFileW(wide.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD refused_with = GetLastError();
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE)
        << "another writer may write the file the run writes";
    EXPECT_EQ(refused_with, static_cast<DWORD>(ERROR_SHARING_VIOLATION));

    std::atomic<bool> returned{false};
    Opened second = Opened::failed(0);
    const CountedNotice second_notice;
    std::thread waiter([&] {
      second = create_output(name.c_str(), console, second_notice);
      returned = true;
    });
    // However slow the thread, it cannot have got past the first writer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(returned) << "the second writer did not wait";
    EXPECT_EQ(contents(name), "first");
    std::fclose(first.file());
    waiter.join();

    ASSERT_NE(second.file(), nullptr) << std::strerror(second.error());
    EXPECT_EQ(first_notice.told(), 0)
        << "a free file was said to be waited for";
    EXPECT_EQ(second_notice.told(), 1) << "the wait was not told exactly once";
    const int handlers = handlers_taken_back();
    EXPECT_EQ(handlers, 1) << "the wait set Ctrl+C's handler " << handlers
                           << " times, not once: again at every retry";
    EXPECT_EQ(contents(name), "");
    std::fclose(second.file());
  }
}

TEST(PlatformWin32, DevicesAreWrittenAsTheyAre) {
  const Opened opened =
      create_output("NUL", {stdin, stdout, stderr}, CountedNotice());
  ASSERT_NE(opened.file(), nullptr) << std::strerror(opened.error());
  EXPECT_GE(std::fputs("discarded", opened.file()), 0);
  EXPECT_EQ(std::fclose(opened.file()), 0);
}

}  // namespace
}  // namespace junkmill::testing
