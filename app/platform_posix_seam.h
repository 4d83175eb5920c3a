// The POSIX create_output with its steps given as an object, so that tests
// can make a step fail or act as another program would at that moment.
#ifndef JUNKMILL_PLATFORM_POSIX_SEAM_H
#define JUNKMILL_PLATFORM_POSIX_SEAM_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "platform.h"

namespace junkmill {

// The calls on the open file that can fail, or between which another
// program can act, the read of each link the run follows, and the status
// and removal of a file the run made, at its name. Each member is the
// system's call of the same form. A test overrides the ones it stages
// and keeps its own record of what was asked. They are defined here, so
// that a test built with RTTI finds the class's type information.
class OutputSteps {
 public:
  OutputSteps() = default;
  OutputSteps(const OutputSteps&) = delete;
  OutputSteps& operator=(const OutputSteps&) = delete;
  virtual ~OutputSteps() = default;

  virtual int lock(int fd, int operation) { return flock(fd, operation); }
  virtual std::FILE* make_stream(int fd, const char* mode) {
    return fdopen(fd, mode);
  }
  virtual int empty(int fd, off_t length) { return ftruncate(fd, length); }
  virtual int status(int fd, struct stat* result) { return fstat(fd, result); }
  // What path in folder names, not what a last link there leads to.
  virtual int status_at(int folder, const char* path, struct stat* result) {
    return fstatat(folder, path, result, AT_SYMLINK_NOFOLLOW);
  }
  virtual ssize_t read_link(int folder, const char* path, char* buffer,
                            std::size_t size) {
    return readlinkat(folder, path, buffer, size);
  }
  virtual int remove(int folder, const char* path) {
    return unlinkat(folder, path, 0);
  }
};

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, OutputSteps& steps);

}  // namespace junkmill

#endif
