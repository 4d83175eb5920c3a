// The parts of Windows' create_output that the tests check on their own,
// and its steps, behind an object that tests replace: to make a step fail,
// to act as another program between two steps, or to write down what each
// open asked of the system, which wine does not always honour.
#ifndef JUNKMILL_PLATFORM_WIN32_SEAM_H
#define JUNKMILL_PLATFORM_WIN32_SEAM_H

#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace junkmill {

// Whether two open files may be one: the same file id on the same volume.
// A volume serial number of 0 is unknown and matches any, since wine gives
// it for the streams that the Linux shell redirected.
bool same_file(const FILE_ID_INFO& a, const FILE_ID_INFO& b);

// The steps. This class takes the system's; a test's replaces some.
class OutputSteps {
 public:
  virtual ~OutputSteps() = default;

  // Every open of the name: as CreateFileW, which sets the last error, for
  // the tries to make the file and the probe of a file that another handle
  // holds; as the C library's _wsopen, which sets errno and _doserrno, for
  // a file that is there and for the reason of a failure.
  virtual HANDLE open_file(const wchar_t* name, DWORD access, DWORD sharing,
                           DWORD disposition, DWORD flags);
  virtual int open_by_library(const wchar_t* name, int flags, int sharing,
                              int mode);
  // Reads the open file's volume and id, and those of the standard streams,
  // once the file is open; false when the system cannot tell. A wait for
  // another program asks the system's.
  virtual bool identify(HANDLE file, FILE_ID_INFO& identity);
  // After the open: _fdopen and _chsize.
  virtual std::FILE* make_stream(int fd, const char* mode);
  virtual int empty(int fd, long size);
};

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, OutputSteps& steps);

}  // namespace junkmill

#endif
