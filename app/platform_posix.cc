#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform.h"

namespace junkmill {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Runs on one file take turns: each holds an exclusive lock from before it
// empties the file until it has closed it, so a later run never empties the
// file under an earlier one's writes. Where the file system has no locks, the
// run goes on without.
void wait_for_turn(int fd, const WaitNotice& notice) {
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  notice.waiting();
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

Opened failure(int fd) {
  const int error = errno;
  (void)close(fd);
  return {nullptr, error};
}

}  // namespace

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice) {
  // Opened without emptying: that waits for the lock.
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, errno};
  struct stat target {};
  if (fstat(fd, &target) != 0) return failure(fd);
  // Pipes, terminals and devices are written as they are, as by any writer.
  if (S_ISREG(target.st_mode)) {
    struct stat output {};
    if (fstat(fileno(console.out), &output) == 0 && same_file(target, output)) {
      (void)close(fd);
      return {nullptr, error_standard_output_file};
    }
    wait_for_turn(fd, notice);
    if (ftruncate(fd, 0) != 0) return failure(fd);
  }
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) return failure(fd);
  return {file, 0};
}

bool is_terminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace junkmill
