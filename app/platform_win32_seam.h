// The parts of Windows' create_output that the tests check on their own,
// and the steps that can fail after the file is open, given as parameters
// so that tests can make each of them fail.
#ifndef JUNKMILL_PLATFORM_WIN32_SEAM_H
#define JUNKMILL_PLATFORM_WIN32_SEAM_H

#include <windows.h>

#include <cstdio>

#include "platform.h"

namespace junkmill {

// Whether two open files are one: the same volume and the same file index.
bool same_file(const BY_HANDLE_FILE_INFORMATION& a,
               const BY_HANDLE_FILE_INFORMATION& b);

struct OutputSteps {
  std::FILE* (*make_stream)(int fd, const char* mode);  // as _fdopen
  int (*empty)(int fd, long size);                      // as _chsize
};

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, const OutputSteps& steps);

}  // namespace junkmill

#endif
