// Windows: the name's bytes become UTF-16 here and nowhere else, since the
// narrow file functions would read them in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform.h"

namespace junkmill {
namespace {

// At a console the C library reads with ReadFile, which gives the typed
// characters in the console's input code page (é is 0x82 under 850): that
// page is the name's meaning there, and as chcp sets the output page with
// it, the announcement shows the same characters. Wine runs no test at a
// console, hence reasoning in place of a test. Piped names are UTF-8; bytes
// that are not valid UTF-8 keep the ANSI code page that fopen gave them.
UINT code_page_of(const char* name) {
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0) {
    return GetConsoleCP();
  }
  const bool utf8 = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1,
                                        nullptr, 0) > 0;
  return utf8 ? CP_UTF8 : CP_ACP;
}

bool to_wide(const char* name, std::wstring& wide) {
  const UINT page = code_page_of(name);
  const int length = MultiByteToWideChar(page, 0, name, -1, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(page, 0, name, -1, wide.data(), length) == length;
}

// Whether the two handles are one file: same volume, same file index.
bool same_file(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(a, &x) != 0 &&
         GetFileInformationByHandle(b, &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

// Asked with an open that reads nothing and shares everything: the opening
// below denies other writers, so on the very file standard output holds it
// would fail with a sharing violation, and wait for ever.
bool is_the_file_of(const std::wstring& name, std::FILE* stream) {
  const auto stream_handle =
      reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  HANDLE file =
      CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;  // not there yet
  const bool same = same_file(file, stream_handle);
  CloseHandle(file);
  return same;
}

}  // namespace

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice) {
  std::wstring wide;
  if (!to_wide(name, wide)) return {nullptr, EILSEQ};
  if (is_the_file_of(wide, console.out)) {
    return {nullptr, error_standard_output_file};
  }
  // Other writers are denied while this run holds the file, so a second run
  // on the same name waits here for the first to finish.
  int fd = -1;
  for (bool told = false;; told = true) {
    _doserrno = 0;  // not every failure sets it
    fd = _wsopen(wide.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _SH_DENYWR,
                 _S_IREAD | _S_IWRITE);
    if (fd >= 0 || _doserrno != ERROR_SHARING_VIOLATION) break;
    if (!told) notice.waiting();
    Sleep(50);
  }
  if (fd < 0) return {nullptr, errno};
  // Emptied only now that it is held, so a waiting run spoils nothing.
  // Devices such as NUL are written as they are, as by any writer.
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const bool emptied =
      GetFileType(handle) != FILE_TYPE_DISK || _chsize(fd, 0) == 0;
  std::FILE* file = emptied ? _fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    (void)_close(fd);
    return {nullptr, error};
  }
  return {file, 0};
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace junkmill
