#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform_posix_seam.h"

namespace junkmill {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Runs on one file take turns: each holds an exclusive lock from before it
// empties the file until it has closed it, so a later run never empties the
// file under an earlier one's writes. Where the file system has no locks, the
// run goes on without. The notice is given once, however many files the run
// waits for.
void wait_for_turn(int fd, const WaitNotice& notice, const OutputSteps& steps,
                   bool& told) {
  if (steps.lock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  if (!told) notice.waiting();
  told = true;
  while (steps.lock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Whether the name has stopped leading to the file opened, as when another
// program put a new file in its place while the run waited.
bool replaced(const char* name, const struct stat& opened) {
  struct stat now {};
  if (stat(name, &now) != 0) return errno == ENOENT;
  return !same_file(now, opened);
}

Opened failure(int fd) {
  const int error = errno;
  (void)close(fd);
  return {nullptr, error};
}

}  // namespace

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, const OutputSteps& steps) {
  bool told = false;
  for (;;) {
    // Opened without emptying: that waits for the lock.
    const int fd = open(name, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return {nullptr, errno};
    struct stat target {};
    if (fstat(fd, &target) != 0) return failure(fd);
    // Pipes, terminals and devices are written as they are, as by any writer.
    const bool regular = S_ISREG(target.st_mode);
    if (regular) {
      struct stat output {};
      if (fstat(fileno(console.out), &output) == 0 &&
          same_file(target, output)) {
        (void)close(fd);
        return {nullptr, 0, Refusal::standard_output_file};
      }
      wait_for_turn(fd, notice, steps, told);
      if (replaced(name, target)) {
        (void)close(fd);
        continue;
      }
    }
    // Everything that can fail comes before the emptying, so that a file
    // that cannot be made is left as it was.
    std::FILE* file = steps.make_stream(fd, "w");
    if (file == nullptr) return failure(fd);
    if (regular && ftruncate(fd, 0) != 0) {
      const int error = errno;
      (void)std::fclose(file);
      return {nullptr, error};
    }
    return {file, 0};
  }
}

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice) {
  return create_output(name, console, notice, {flock, fdopen});
}

bool is_terminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace junkmill
