#include <fcntl.h>
#include <poll.h>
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
void wait_for_turn(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

Opened failure(int fd) {
  const int error = errno;
  (void)close(fd);
  return {nullptr, error};
}

}  // namespace

Opened create_output(const char* name, std::FILE* standard_output) {
  // Opened without emptying: that waits for the lock.
  const int fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return {nullptr, errno};
  struct stat target {};
  if (fstat(fd, &target) != 0) return failure(fd);
  // Pipes, terminals and devices are written as they are, as by any writer.
  if (S_ISREG(target.st_mode)) {
    struct stat output {};
    if (fstat(fileno(standard_output), &output) == 0 &&
        same_file(target, output)) {
      (void)close(fd);
      return {nullptr, is_standard_output};
    }
    wait_for_turn(fd);
    if (ftruncate(fd, 0) != 0) return failure(fd);
  }
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) return failure(fd);
  return {file, 0};
}

bool wait_until_ready(std::FILE* stream, bool for_writing) {
  const int fd = fileno(stream);
  if (fd < 0) return false;
  pollfd waiting{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
  while (poll(&waiting, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool is_terminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace junkmill
