// The C library's streams on Windows are never non-blocking, so there is
// nothing to wait for here.
#include <cerrno>

#include "stream.h"

namespace junkmill {

int read_byte(std::FILE* stream, int& error) {
  const int c = std::getc(stream);
  if (c == EOF && std::ferror(stream)) error = errno;
  return c;
}

bool write_all(std::FILE* stream, const char* text, std::size_t length) {
  return std::fwrite(text, 1, length, stream) == length;
}

}  // namespace junkmill
