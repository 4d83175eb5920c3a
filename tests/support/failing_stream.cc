#include "failing_stream.h"

#include <algorithm>
#include <cstring>

namespace junkmill::testing {
namespace {

struct Cookie {
  std::string text;  // what a reader gives
  std::size_t at = 0;
  Fault fault;
  std::shared_ptr<Record> record;
  std::size_t refused = 0;  // calls failed so far

  // How many of the wanted bytes may pass; -1 with errno set while the
  // fault lasts.
  ssize_t allowed(std::size_t wanted, std::size_t done) {
    if (fault.after == std::string::npos || done < fault.after) {
      return static_cast<ssize_t>(std::min(wanted, fault.after - done));
    }
    if (refused == fault.failures) return static_cast<ssize_t>(wanted);
    ++refused;
    record->failed = true;
    errno = fault.error;
    return -1;
  }
};

ssize_t read_cookie(void* cookie, char* buffer, std::size_t size) {
  auto& c = *static_cast<Cookie*>(cookie);
  const ssize_t n = c.allowed(std::min(size, c.text.size() - c.at), c.at);
  if (n <= 0) return n;  // the fault, or the end of the text
  std::memcpy(buffer, c.text.data() + c.at, static_cast<std::size_t>(n));
  c.at += static_cast<std::size_t>(n);
  return n;
}

ssize_t write_cookie(void* cookie, const char* buffer, std::size_t size) {
  auto& c = *static_cast<Cookie*>(cookie);
  const ssize_t allowed = c.allowed(size, c.record->written.size());
  const std::size_t n = allowed < 0 ? 0 : static_cast<std::size_t>(allowed);
  c.record->written.append(buffer, n);
  // glibc takes a short write from a cookie for a failure, as a disk's short
  // write would prove to be at the next write, and errno gives the fault's
  // reason. Returning -1 instead would upset glibc's count of the bytes
  // written.
  if (n < size) {
    c.record->failed = true;
    errno = c.fault.error;
  }
  return static_cast<ssize_t>(n);
}

int close_cookie(void* cookie) {
  std::unique_ptr<Cookie> c(static_cast<Cookie*>(cookie));
  c->record->closed = true;
  if (!c->fault.close_fails) return 0;
  c->record->failed = true;
  errno = c->fault.close_error;
  return -1;
}

std::FILE* open_cookie(Cookie* cookie, const char* mode) {
  cookie_io_functions_t functions{};
  functions.read = read_cookie;
  functions.write = write_cookie;
  functions.close = close_cookie;
  std::FILE* stream = fopencookie(cookie, mode, functions);
  if (stream == nullptr) delete cookie;
  return stream;
}

}  // namespace

std::FILE* faulty_reader(const std::string& text, const Fault& fault,
                         const std::shared_ptr<Record>& record) {
  return open_cookie(new Cookie{text, 0, fault, record}, "r");
}

std::FILE* faulty_writer(const Fault& fault,
                         const std::shared_ptr<Record>& record) {
  std::FILE* stream = open_cookie(new Cookie{"", 0, fault, record}, "w");
  if (stream != nullptr) (void)std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

}  // namespace junkmill::testing
