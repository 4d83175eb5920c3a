// Windows: the name's bytes become UTF-16 here and nowhere else, since the
// narrow file functions would read them in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "interrupt_win32.h"
#include "name_limit.h"
#include "platform.h"
#include "platform_win32_seam.h"
#include "text_win32.h"

namespace junkmill {
namespace {

static_assert(max_name_units == MAX_PATH - 1, "the limit is the system's own");

// The name as the system is to open it; false when Windows would open
// another name than the one shown.
bool to_wide(const char* name, std::wstring& wide) {
  // No character takes more UTF-16 units than bytes, so the name's length
  // is room enough, and the name is split once.
  const std::size_t length = std::strlen(name);
  wide.resize(length);
  const long units = name_to_utf16(name, length, wide.data(), wide.size());
  if (units < 0) return false;
  wide.resize(static_cast<std::size_t>(units));
  return true;
}

// Whether Windows takes the name as it stands: one that begins with \\?\.
// Such a name may be 32767 units long, not 259 as other names, and the run
// reads no name that long.
bool verbatim(const std::wstring& name) {
  return name.compare(0, 4, L"\\\\?\\") == 0;
}

// Whether Windows would change the name on its way to a file: every part of
// the path loses the dots and spaces it ends with ("keep." opens "keep").
// The parts "." and ".." are folders, which keep their meaning.
bool would_be_changed(const std::wstring& name) {
  if (verbatim(name)) return false;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= name.size(); ++at) {
    if (at < name.size() && name[at] != L'\\' && name[at] != L'/') continue;
    const std::wstring part = name.substr(start, at - start);
    if (!part.empty() && part != L"." && part != L".." &&
        (part.back() == L'.' || part.back() == L' ')) {
      return true;
    }
    start = at + 1;
  }
  return false;
}

// Marks a file this run made, and cannot fill, for removal once its handle
// closes, so that a failed run leaves no new file behind. The handle shares
// the right to remove it.
void forget_created(HANDLE file, bool created) {
  if (!created) return;
  HANDLE remover = ReOpenFile(
      file, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (remover == INVALID_HANDLE_VALUE) return;
  FILE_DISPOSITION_INFO remove{TRUE};
  (void)SetFileInformationByHandle(remover, FileDispositionInfo, &remove,
                                   sizeof remove);
  CloseHandle(remover);
}

// Whether the handle may write into its file; one whose access the system
// does not tell counts as writing.
bool may_write(HANDLE handle) {
  PUBLIC_OBJECT_BASIC_INFORMATION basic{};
  if (NtQueryObject(handle, ObjectBasicInformation, &basic, sizeof basic,
                    nullptr) < 0) {
    return true;
  }
  return (basic.GrantedAccess & (FILE_WRITE_DATA | FILE_APPEND_DATA)) != 0;
}

// The refusal for an open file that one of the run's own streams reads or
// writes, else Refusal::none. Only a file on disk can be such a file. A
// stream on disk whose file cannot be identified may be the target's, so
// it is refused too. Standard output and error count only where they can
// write into the file, where the run's own lines would mix with the fill;
// but where a stream holds the file so that the run cannot open it (held),
// any stream counts, since the run would wait for it for ever.
Refusal own_stream_of(HANDLE file, const Console& console, OutputSteps& steps,
                      bool held = false) {
  if (GetFileType(file) != FILE_TYPE_DISK) return Refusal::none;
  FILE_ID_INFO target{};
  const bool target_known = steps.identify(file, target);
  const struct {
    std::FILE* stream;
    Refusal refusal;
    bool writes;  // counts only where it can write
  } streams[] = {{console.out, Refusal::standard_output_file, true},
                 {console.err, Refusal::standard_error_file, true},
                 {console.in, Refusal::standard_input_file, false}};
  for (const auto& own : streams) {
    const HANDLE handle = handle_of(own.stream);
    if (GetFileType(handle) != FILE_TYPE_DISK) continue;
    FILE_ID_INFO identity{};
    if ((!target_known || !steps.identify(handle, identity) ||
         same_file(target, identity)) &&
        (held || !own.writes || may_write(handle))) {
      return own.refusal;
    }
  }
  return Refusal::none;
}

// The same with the system's steps, for a file the run cannot open.
Refusal own_stream_of(HANDLE file, const Console& console) {
  OutputSteps system;
  return own_stream_of(file, console, system, true);
}

// The same for a file that the run's open found held: another handle to it
// shares too little for the run to write it. That handle may be one of the
// run's own streams: a stream that writes its file keeps other writers out,
// and so does a stream read from a file that the shell opened without
// sharing the writing. The run would then wait for itself for ever. This
// probe asks only for the file's attributes, which no sharing denies, so it
// opens the file whatever its holder shares, and takes nothing from it.
Refusal own_stream_holding(const std::wstring& name, const Console& console,
                           OutputSteps& steps) {
  HANDLE file =
      steps.open_file(name.c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (file == INVALID_HANDLE_VALUE) return Refusal::none;
  const Refusal own = own_stream_of(file, console);
  CloseHandle(file);
  return own;
}

// The file open for writing, or why there is none.
struct Target {
  int fd;          // -1 when there is none, and then
  Opened failure;  // says why
  bool created;    // this run made the file
};

Target opened(int fd, bool created) { return {fd, Opened::failed(0), created}; }
Target none(const Opened& why) { return {-1, why, false}; }

// The open handle as a descriptor. When it gets none, a file the run made
// is removed again.
Target opened_handle(HANDLE file, bool created) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY);
  if (fd >= 0) return opened(fd, created);
  const int error = errno;
  forget_created(file, created);
  CloseHandle(file);
  return none(Opened::failed(error));
}

// Whether the C library's open failed because the name leads to nothing.
bool leads_nowhere(unsigned long error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Opens the file for writing as a descriptor and denies other writers, so
// that a second run on the same name waits here for the first. A file that
// was not there is made in a way that lets the run remove it again, and
// created says so; so is one made where a symbolic link leads, which the
// exclusive create does not follow. Any other file is opened by the C
// library, whose errno gives the reason for a failure. The name is opened
// once when it opens, so that the run gets a pipe's one instance or a
// device that takes one open.
Target open_target(const std::wstring& name, const Console& console,
                   const WaitNotice& notice, OutputSteps& steps) {
  constexpr DWORD new_file_sharing = FILE_SHARE_READ | FILE_SHARE_DELETE;
  constexpr int existing = _O_WRONLY | _O_BINARY;
  constexpr int to_make = existing | _O_CREAT;
  constexpr int mode = _S_IREAD | _S_IWRITE;  // not read-only, once made
  for (bool told = false;; told = true) {
    HANDLE fresh =
        steps.open_file(name.c_str(), GENERIC_WRITE, new_file_sharing,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
    if (fresh != INVALID_HANDLE_VALUE) {
      return opened_handle(fresh, GetFileType(fresh) == FILE_TYPE_DISK);
    }
    const bool taken = GetLastError() == ERROR_FILE_EXISTS;
    // A file that is there is opened as any writer opens it. The C
    // library's open that would make the file gives the reason of any other
    // failure, and opens what the exclusive create cannot, such as a pipe.
    _doserrno = 0;  // not every failure sets it
    int fd = steps.open_by_library(name.c_str(), taken ? existing : to_make,
                                   _SH_DENYWR, mode);
    if (fd < 0 && taken && leads_nowhere(_doserrno)) {
      // The name is there and leads nowhere: a link to a missing file,
      // which this open makes. The system says whether it made the file or
      // found one that another program made meanwhile.
      HANDLE linked =
          steps.open_file(name.c_str(), GENERIC_WRITE, new_file_sharing,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
      if (linked != INVALID_HANDLE_VALUE) {
        const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
        return opened_handle(linked,
                             made && GetFileType(linked) == FILE_TYPE_DISK);
      }
      _doserrno = 0;
      fd = steps.open_by_library(name.c_str(), to_make, _SH_DENYWR, mode);
    }
    if (fd >= 0) return opened(fd, false);
    if (_doserrno == ERROR_PIPE_BUSY) {
      return none(Opened::refused(Refusal::pipe_busy));  // errno says EINVAL
    }
    const int error = errno;
    if (_doserrno != ERROR_SHARING_VIOLATION) {
      return none(Opened::failed(error));
    }
    if (const Refusal own = own_stream_holding(name, console, steps);
        own != Refusal::none) {
      return none(Opened::refused(own));
    }
    if (!told) {
      // No read waits now, so only Ctrl+C's event can end the wait. What
      // is typed meanwhile stays for whoever reads the console next.
      end_on_interrupt();
      notice.waiting();
    }
    Sleep(50);
  }
}

}  // namespace

bool same_file(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
  return std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0 &&
         (a.VolumeSerialNumber == b.VolumeSerialNumber ||
          a.VolumeSerialNumber == 0 || b.VolumeSerialNumber == 0);
}

HANDLE OutputSteps::open_file(const wchar_t* name, DWORD access, DWORD sharing,
                              DWORD disposition, DWORD flags) {
  return CreateFileW(name, access, sharing, nullptr, disposition, flags,
                     nullptr);
}

int OutputSteps::open_by_library(const wchar_t* name, int flags, int sharing,
                                 int mode) {
  return _wsopen(name, flags, sharing, mode);
}

std::FILE* OutputSteps::make_stream(int fd, const char* mode) {
  return _fdopen(fd, mode);
}

int OutputSteps::empty(int fd, long size) { return _chsize(fd, size); }

// FileIdInfo, else the older file index, which FAT volumes may give alone.
bool OutputSteps::identify(HANDLE file, FILE_ID_INFO& identity) {
  if (GetFileInformationByHandleEx(file, FileIdInfo, &identity,
                                   sizeof identity) != 0) {
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(file, &info) == 0) return false;
  // NTFS gives its 64-bit index as the low half of the 128-bit id.
  identity = {};
  identity.VolumeSerialNumber = info.dwVolumeSerialNumber;
  const ULONGLONG index =
      static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  std::memcpy(identity.FileId.Identifier, &index, sizeof index);
  return true;
}

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, OutputSteps& steps) {
  std::wstring wide;
  if (!to_wide(name, wide)) {
    return Opened::refused(Refusal::name_not_in_code_page);
  }
  if (!verbatim(wide) &&
      wide.size() > static_cast<std::size_t>(max_name_units)) {
    return Opened::failed(ENAMETOOLONG);
  }
  if (would_be_changed(wide)) {
    return Opened::refused(Refusal::name_would_change);
  }
  const Target target = open_target(wide, console, notice, steps);
  if (target.fd < 0) return target.failure;
  // The C runtime gives a descriptor's handle as an integer.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(target.fd));
  // Everything that can fail comes before the emptying, so that a file that
  // cannot be made is left as it was, and one this run made is gone again.
  const auto failure = [&](const Opened& why) {
    forget_created(handle, target.created);
    (void)_close(target.fd);
    return why;
  };
  if (const Refusal own = own_stream_of(handle, console, steps);
      own != Refusal::none) {
    return failure(Opened::refused(own));
  }
  std::FILE* file = steps.make_stream(target.fd, "wb");
  if (file == nullptr) return failure(Opened::failed(errno));
  // Devices such as NUL are written as they are, as by any writer.
  if (GetFileType(handle) == FILE_TYPE_DISK && steps.empty(target.fd, 0) != 0) {
    const int reason = errno;
    forget_created(handle, target.created);
    (void)std::fclose(file);
    return Opened::failed(reason);
  }
  return Opened::made(file);
}

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice) {
  OutputSteps system;
  return create_output(name, console, notice, system);
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace junkmill

namespace junkmill {

// A console shows what is typed only where it reads a line at a time, and
// only as a read takes it, so keys typed ahead are shown after the prompt.
Typing watch_typing(std::FILE* stream) {
  constexpr DWORD echo = ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT;
  DWORD mode = 0;
  Typing typing;
  if (GetConsoleMode(handle_of(stream), &mode) == 0) return typing;
  typing.terminal = true;
  typing.by_lines = (mode & ENABLE_LINE_INPUT) != 0;
  typing.enter_shown = (mode & echo) == echo;
  return typing;
}

std::size_t keys_waiting(std::FILE* /*stream*/) { return 0; }

}  // namespace junkmill
