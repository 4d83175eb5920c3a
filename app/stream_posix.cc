#include <poll.h>

#include <cerrno>

#include "stream.h"

namespace junkmill {
namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Sleeps in poll until the stream can be read or written; false when it
// cannot be waited for, as a stream with no descriptor cannot.
bool wait_until_ready(std::FILE* stream, short event) {
  const int fd = fileno(stream);
  if (fd < 0) return false;
  pollfd waiting{fd, event, 0};
  while (poll(&waiting, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Whether a read or write that failed with error is to be made again: a
// signal cut it short, as a stop and continue cut a socket's timed read or
// write, or the stream is non-blocking and now ready.
bool try_again(std::FILE* stream, int error, short event) {
  return error == EINTR ||
         (would_block(error) && wait_until_ready(stream, event));
}

}  // namespace

int read_byte(std::FILE* stream, int& error) {
  for (;;) {
    const int c = std::getc(stream);
    if (c != EOF || !std::ferror(stream)) return c;
    const int reason = errno;
    if (!try_again(stream, reason, POLLIN)) {
      error = reason;
      return EOF;
    }
    std::clearerr(stream);
  }
}

bool write_all(std::FILE* stream, const char* text, std::size_t length,
               Encoding /*encoding*/) {
  for (;;) {
    const std::size_t written = std::fwrite(text, 1, length, stream);
    if (written == length) return true;
    const int reason = errno;
    if (!try_again(stream, reason, POLLOUT)) {
      errno = reason;
      return false;
    }
    std::clearerr(stream);
    text += written;
    length -= written;
  }
}

}  // namespace junkmill
