// The POSIX create_output with the steps that can fail after the file is
// open given as parameters, so that tests can make each of them fail.
#ifndef JUNKMILL_PLATFORM_POSIX_SEAM_H
#define JUNKMILL_PLATFORM_POSIX_SEAM_H

#include <sys/types.h>

#include <cstdio>

#include "platform.h"

namespace junkmill {

struct OutputSteps {
  int (*lock)(int fd, int operation);                   // as flock
  std::FILE* (*make_stream)(int fd, const char* mode);  // as fdopen
  int (*empty)(int fd, off_t length);                   // as ftruncate
};

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, const OutputSteps& steps);

}  // namespace junkmill

#endif
