// Windows: the name's bytes become UTF-16 here and nowhere else, since the
// narrow file functions would read them in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform.h"
#include "platform_win32_seam.h"

namespace junkmill {
namespace {

// The bytes are UTF-8 when they are valid UTF-8, as they always are from a
// console, whose characters stream_win32.cc reads as UTF-16. Piped bytes that
// are not keep the ANSI code page that fopen gave them.
UINT code_page_of(const char* name) {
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

// The longest name the system takes without the \\?\ form, in UTF-16 units.
constexpr std::size_t max_name_units = MAX_PATH - 1;

// Whether Windows would change the name on its way to a file: every part of
// the path loses the dots and spaces it ends with ("keep." opens "keep").
// The parts "." and ".." are folders, which keep their meaning.
bool would_be_changed(const std::wstring& name) {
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

HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Which of the run's own streams writes or reads the named file, as the
// refusal it calls for, or none. The streams hold their files open for
// writing, or deny others the writing, so the open below that denies other
// writers would wait on one for ever; this one reads nothing and shares
// everything.
Refusal own_stream_of(const std::wstring& name, const Console& console) {
  HANDLE file =
      CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Refusal::none;  // not there yet
  BY_HANDLE_FILE_INFORMATION named{};
  const bool known = GetFileInformationByHandle(file, &named) != 0;
  CloseHandle(file);
  if (!known) return Refusal::none;
  const struct {
    std::FILE* stream;
    Refusal refusal;
  } streams[] = {{console.out, Refusal::standard_output_file},
                 {console.err, Refusal::standard_error_file},
                 {console.in, Refusal::standard_input_file}};
  for (const auto& own : streams) {
    BY_HANDLE_FILE_INFORMATION held{};
    if (GetFileInformationByHandle(handle_of(own.stream), &held) != 0 &&
        same_file(named, held)) {
      return own.refusal;
    }
  }
  return Refusal::none;
}

}  // namespace

bool same_file(const BY_HANDLE_FILE_INFORMATION& a,
               const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice) {
  std::wstring wide;
  if (!to_wide(name, wide)) return {nullptr, EILSEQ};
  wide.pop_back();  // the NUL
  if (wide.size() > max_name_units) return {nullptr, ENAMETOOLONG};
  if (would_be_changed(wide)) {
    return {nullptr, 0, Refusal::name_would_change};
  }
  if (const Refusal own = own_stream_of(wide, console); own != Refusal::none) {
    return {nullptr, 0, own};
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
  std::FILE* file = _fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    (void)_close(fd);
    return {nullptr, error};
  }
  // Emptied only now that it is held and nothing else can fail before the
  // first write, so a waiting or failed run spoils nothing. Devices such as
  // NUL are written as they are, as by any writer.
  if (GetFileType(handle_of(file)) == FILE_TYPE_DISK && _chsize(fd, 0) != 0) {
    const int error = errno;
    (void)std::fclose(file);
    return {nullptr, error};
  }
  return {file, 0};
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace junkmill
