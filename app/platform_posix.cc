#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform_posix_seam.h"

namespace junkmill {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Runs on one file take turns: each holds an exclusive lock from before it
// empties the file until it has closed it, so a later run never empties the
// file under an earlier one's writes. Where the file system has no locks, the
// run goes on without; but once the file was seen held, a wait that fails
// leaves it to its holder. The notice is given once, however many files the
// run waits for. False with errno set when the wait failed.
bool wait_for_turn(int fd, const WaitNotice& notice, OutputSteps& steps,
                   bool& told) {
  if (steps.lock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return true;
  }
  if (!told) notice.waiting();
  told = true;
  while (steps.lock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether the name has stopped leading to the file opened, as when another
// program put a new file in its place while the run waited.
bool replaced(const char* name, const struct stat& opened) {
  struct stat now {};
  if (stat(name, &now) != 0) return errno == ENOENT;
  return !same_file(now, opened);
}

// The file open for writing, and whether this run made it.
struct Target {
  int fd;
  bool made;
  struct stat status;
};

// Tried as a new file first, so that one made here is known to be the run's
// own to remove. Whatever stops that, a name that exists or one that another
// program makes between the two tries, the second opens the name as any
// writer would, and gives the reason if it cannot. Never on a standard
// descriptor, which the run's messages would then write into the file. False
// with errno set, with nothing left open and nothing made.
bool open_target(const char* name, Target& target, OutputSteps& steps) {
  // Opened without emptying: that waits for the lock.
  constexpr int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
  target = {open(name, flags | O_EXCL, 0666), true, {}};
  if (target.fd < 0) target = {open(name, flags, 0666), false, {}};
  if (target.fd < 0) return false;
  if (target.fd <= STDERR_FILENO) {
    const int standard = target.fd;
    target.fd = fcntl(standard, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    (void)close(standard);
    errno = error;
  }
  if (target.fd >= 0 && steps.status(target.fd, &target.status) == 0)
    return true;
  const int error = errno;
  if (target.fd >= 0) (void)close(target.fd);
  if (target.made) (void)steps.remove(name);
  errno = error;
  return false;
}

// Gives the file up after a failure: one this run made is removed again,
// unless the name has meanwhile gone to another file.
Opened abandon(const char* name, const Target& target, OutputSteps& steps,
               std::FILE* file = nullptr) {
  const int error = errno;
  if (target.made && !replaced(name, target.status)) (void)steps.remove(name);
  (void)(file != nullptr ? std::fclose(file) : close(target.fd));
  return Opened::failed(error);
}

}  // namespace

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, OutputSteps& steps) {
  bool told = false;
  for (;;) {
    Target target{};
    if (!open_target(name, target, steps)) return Opened::failed(errno);
    // Pipes, terminals and devices are written as they are, as by any writer.
    const bool regular = S_ISREG(target.status.st_mode);
    if (regular) {
      struct stat output {};
      if (fstat(fileno(console.out), &output) == 0 &&
          same_file(target.status, output)) {
        (void)close(target.fd);
        return Opened::refused(Refusal::standard_output_file);
      }
      if (!wait_for_turn(target.fd, notice, steps, told)) {
        return abandon(name, target, steps);
      }
      if (replaced(name, target.status)) {
        (void)close(target.fd);
        continue;
      }
    }
    // Everything that can fail comes before the emptying, so that a file
    // that cannot be made is left as it was.
    std::FILE* file = steps.make_stream(target.fd, "w");
    if (file == nullptr) return abandon(name, target, steps);
    if (regular && steps.empty(target.fd, 0) != 0) {
      return abandon(name, target, steps, file);
    }
    return Opened::made(file);
  }
}

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice) {
  OutputSteps system;
  return create_output(name, console, notice, system);
}

bool is_terminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) == 1;
}

}  // namespace junkmill
