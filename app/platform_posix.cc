#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform_posix_seam.h"

namespace junkmill {
namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file is one that stream writes into, where the run's own lines
// would mix with the fill. A stream open on it for reading alone (2<file)
// writes nothing there. The mode is asked only once the file is the
// stream's.
bool is_file_of(const struct stat& file, std::FILE* stream) {
  struct stat status {};
  const int fd = fileno(stream);
  if (fstat(fd, &status) != 0 || !same_file(file, status)) return false;
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 || (flags & O_ACCMODE) != O_RDONLY;
}

// The file open for writing, and what the run knows of it.
struct Target {
  // Where the file is opened: path, from folder (a descriptor, or AT_FDCWD
  // for the working folder). That is the name, or where its symbolic links
  // lead when the run follows them itself, in a static buffer, as the run's
  // buffers are.
  int folder;
  const char* path;
  int fd;
  bool made;    // this run made the file, at path
  bool waited;  // another program held it first
  struct stat status;
};

// As many links as the system follows in one path.
constexpr int max_links = 40;

// How often the run reads a link again that changed as it read it, before
// it opens the name as any writer would.
constexpr int max_changes = 8;

// A folder that a link is followed from is opened for that alone: O_PATH,
// where there is one, asks for no permission on the folder itself, just as
// the system's own walk through it does.
#if defined(O_PATH)
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int folder_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Closes the folder of target, if it is one the run opened, keeping errno.
void close_folder(Target& target) {
  if (target.folder == AT_FDCWD) return;
  const int error = errno;
  (void)close(target.folder);
  errno = error;
  target.folder = AT_FDCWD;
}

// Runs on one file take turns: each holds an exclusive lock from before it
// empties the file until it has closed it, so a later run never empties the
// file under an earlier one's writes. Where the file system has no locks, the
// run goes on without; but once the file was seen held, a wait that fails
// leaves it to its holder. The notice is given once, however many files the
// run waits for. False with errno set when the wait failed.
bool wait_for_turn(Target& target, const WaitNotice& notice, OutputSteps& steps,
                   bool& told) {
  if (steps.lock(target.fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return true;
  }
  target.waited = true;
  if (!told) notice.waiting();
  told = true;
  while (steps.lock(target.fd, LOCK_EX) != 0) {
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

// Whether a status read later shows the file as the run made it: empty,
// with the mode, the link count and the times it was made with. Every write
// or change of its status moves the change time on, where the clock is fine
// enough to show it; a change that is not undone shows at any clock.
bool unchanged(const struct stat& now, const struct stat& made) {
  return same_file(now, made) && now.st_size == 0 &&
         now.st_mode == made.st_mode && now.st_nlink == made.st_nlink &&
         same_time(now.st_atim, made.st_atim) &&
         same_time(now.st_mtim, made.st_mtim) &&
         same_time(now.st_ctim, made.st_ctim);
}

// Whether the file is still this run's alone to remove: made by it, never
// held by another program, and still at path itself, not behind a link,
// unchanged. The status is read at the name: once that shows the very file,
// its status is the file's, so the open file's own is not needed. Any doubt
// says no.
bool still_own(const Target& target, OutputSteps& steps) {
  if (!target.made || target.waited) return false;
  struct stat named {};
  return steps.status_at(target.folder, target.path, &named) == 0 &&
         unchanged(named, target.status);
}

// Closes the file after a failure, keeping errno. One that is still the
// run's own is removed first: the close ends the lock, and another run could
// otherwise lock it and fill it just before it goes.
void let_go(Target& target, OutputSteps& steps, std::FILE* file = nullptr) {
  const int error = errno;
  if (still_own(target, steps)) {
    (void)steps.remove(target.folder, target.path);
  }
  (void)(file != nullptr ? std::fclose(file) : close(target.fd));
  close_folder(target);
  errno = error;
}

// Moves target on from the symbolic link at its path to where the link
// leads, as the system follows it: from the folder that holds the link,
// unless the link is absolute, so that no earlier part of the way counts
// against a path's length. False with errno set when path is no link (as
// when another program changed it meanwhile), or its folder cannot be
// opened.
bool follow_link(Target& target, OutputSteps& steps) {
  static char link[PATH_MAX];
  static char followed[PATH_MAX];
  const ssize_t length =
      steps.read_link(target.folder, target.path, link, sizeof link);
  if (length < 0) return false;
  // The system's links are shorter; one that fills the buffer was cut.
  if (static_cast<std::size_t>(length) == sizeof link) {
    errno = ENAMETOOLONG;
    return false;
  }
  link[length] = '\0';
  const char* slash = std::strrchr(target.path, '/');
  if (link[0] == '/') {
    close_folder(target);
  } else if (slash != nullptr) {
    // The path up to its last slash, or the root's own.
    const auto end = static_cast<std::size_t>(
        slash == target.path ? 1 : slash - target.path);
    std::memmove(followed, target.path, end);
    const char kept = followed[end];
    followed[end] = '\0';
    const int folder = openat(target.folder, followed, folder_flags);
    followed[end] = kept;
    if (folder < 0) return false;
    close_folder(target);
    target.folder = folder;
  }
  std::memcpy(followed, link, static_cast<std::size_t>(length) + 1);
  target.path = followed;
  return true;
}

// Whether the name, which the exclusive try found to exist at path, leads
// nowhere: the last of its links is to a missing file. The name is looked at
// whole, as the open would follow it, so that the system's own limit on the
// links in one path still applies to those the run follows itself.
bool leads_nowhere(const char* name, int create_error) {
  struct stat status {};
  return create_error == EEXIST && stat(name, &status) != 0 && errno == ENOENT;
}

// Tried as a new file first, so that one made here is known to be the run's
// own. A name that exists is then opened as any writer would open it, and
// gives the reason if it cannot. A name that leads nowhere has its links
// followed here, one at a time, so that the file made where they lead is
// known for the run's own. False with errno set, with nothing left open and
// nothing made.
bool open_target(const char* name, Target& target, OutputSteps& steps) {
  // Opened without emptying: that waits for the lock.
  constexpr int flags = O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC;
  target = {AT_FDCWD, name, -1, true, false, {}};
  for (int links = 0, changes = 0;;) {
    target.fd = openat(target.folder, target.path, flags | O_EXCL, 0666);
    if (target.fd >= 0) return true;
    const int error = errno;
    if (!leads_nowhere(name, error)) {
      // Where links led, the system's own reason stands; a name that exists
      // now is opened as any writer would open it.
      if (links == 0 || error == EEXIST) break;
      errno = error;
    } else if (follow_link(target, steps)) {
      if (++links <= max_links) continue;
      errno = ELOOP;
    } else if (errno == EINVAL || errno == ENOENT) {
      // Changed as it was read: tried again as it is now, a few times.
      if (++changes <= max_changes) continue;
      break;
    }
    close_folder(target);
    return false;
  }
  close_folder(target);
  target = {AT_FDCWD, name, open(name, flags, 0666), false, false, {}};
  return target.fd >= 0;
}

// The file open and known, on a descriptor above the standard ones, where
// the run's messages can never be written into it. False with errno set,
// with nothing left open, and a file the run made removed again unless it
// cannot be known for the run's own.
bool open_known_target(const char* name, Target& target, OutputSteps& steps) {
  if (!open_target(name, target, steps)) return false;
  // Without its status, a file made cannot be told from one that another
  // program put at the name meanwhile, so it is kept.
  if (steps.status(target.fd, &target.status) != 0) {
    const int error = errno;
    (void)close(target.fd);
    close_folder(target);
    errno = error;
    return false;
  }
  if (target.fd > STDERR_FILENO) return true;
  const int moved = fcntl(target.fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) {
    let_go(target, steps);
    return false;
  }
  (void)close(target.fd);
  target.fd = moved;
  return true;
}

Opened abandon(Target& target, OutputSteps& steps, std::FILE* file = nullptr) {
  let_go(target, steps, file);
  return Opened::failed(errno);
}

Opened refuse(Target& target, OutputSteps& steps, Refusal refusal) {
  let_go(target, steps);
  return Opened::refused(refusal);
}

}  // namespace

Opened create_output(const char* name, const Console& console,
                     const WaitNotice& notice, OutputSteps& steps) {
  bool told = false;
  for (;;) {
    Target target{};
    if (!open_known_target(name, target, steps)) return Opened::failed(errno);
    // Pipes, terminals and devices are written as they are, as by any writer.
    const bool regular = S_ISREG(target.status.st_mode);
    if (regular) {
      // The files of the run's own streams are refused before any wait,
      // which would write its notice into them.
      if (is_file_of(target.status, console.out)) {
        return refuse(target, steps, Refusal::standard_output_file);
      }
      if (is_file_of(target.status, console.err)) {
        return refuse(target, steps, Refusal::standard_error_file);
      }
      if (!wait_for_turn(target, notice, steps, told)) {
        return abandon(target, steps);
      }
      // Started over; a file made on the way goes, as on a failure.
      if (replaced(name, target.status)) {
        let_go(target, steps);
        continue;
      }
    }
    // Everything that can fail comes before the emptying, so that a file
    // that cannot be made is left as it was.
    std::FILE* file = steps.make_stream(target.fd, "w");
    if (file == nullptr) return abandon(target, steps);
    if (regular && steps.empty(target.fd, 0) != 0) {
      return abandon(target, steps, file);
    }
    close_folder(target);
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

// Enter shows as the kernel's line discipline shows the line feed that the
// run reads. Read by lines, it shows it as a new line, with the rest (ECHO)
// or alone (ECHONL). Read as keys come, ECHONL shows nothing; and with
// ECHOCTL a line feed typed as Ctrl-J shows as ^J, while Enter's CR, which
// ICRNL turns into the same line feed, shows as a new line. Only where INLCR
// turns a typed Ctrl-J into a CR is every line feed then shown as a new
// line. Without OPOST or ONLCR a new line moves down alone, with no return;
// so does every line the run writes.
Typing watch_typing(std::FILE* stream) {
  termios modes{};
  const int fd = fileno(stream);
  if (fd < 0 || tcgetattr(fd, &modes) != 0) {
    // No terminal. Without a buffer of its own, the C library would read
    // the stream's status at the first read to size one. The buffer spares
    // that call, so asking for the modes costs piped answers nothing.
    static char buffer[BUFSIZ];
    (void)std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    return {};
  }
  const tcflag_t local = modes.c_lflag;
  Typing typing;
  typing.terminal = true;
  typing.by_lines = (local & ICANON) != 0;
  if (typing.by_lines) {
    typing.enter_shown = (local & (ECHO | ECHONL)) != 0;
    return typing;
  }
#ifdef ECHOCTL
  const bool feed_as_caret =
      (local & ECHOCTL) != 0 && (modes.c_iflag & INLCR) == 0;
#else
  const bool feed_as_caret = false;
#endif
  typing.enter_shown = (local & ECHO) != 0 && !feed_as_caret;
  // The C library's buffer would hide how far the keys typed go.
  (void)std::setvbuf(stream, nullptr, _IONBF, 0);
  return typing;
}

std::size_t keys_waiting(std::FILE* stream) {
  int count = 0;
  const int fd = fileno(stream);
  if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<std::size_t>(count);
}

}  // namespace junkmill
