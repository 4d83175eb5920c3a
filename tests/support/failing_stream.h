// Streams that fail on demand, for staging the faults of a console or a disk
// in-process: a read that fails after some bytes, a write that fails at a
// given byte, a close that fails. Made with glibc's fopencookie.
#ifndef JUNKMILL_FAILING_STREAM_H
#define JUNKMILL_FAILING_STREAM_H

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace junkmill::testing {

struct Fault {
  // Bytes that pass before reads or writes fail; none fails when it is npos.
  std::size_t after = std::string::npos;
  int error = EIO;  // the reason a failing call gives
  // How many calls fail before the stream works again. Code that retries a
  // failure for ever then goes on as if nothing had failed, and the test
  // sees that, instead of hanging.
  std::size_t failures = 100;
  bool close_fails = false;  // with close_error as the reason
  int close_error = EIO;
};

// What a faulty stream saw, kept by the test after the stream is closed.
struct Record {
  std::string written;
  bool failed = false;  // a read, write or close was refused
  bool closed = false;
};

// A stream reading text until the fault.
std::FILE* faulty_reader(const std::string& text, const Fault& fault,
                         const std::shared_ptr<Record>& record);

// An unbuffered stream keeping what is written into record until the fault.
std::FILE* faulty_writer(const Fault& fault,
                         const std::shared_ptr<Record>& record);

}  // namespace junkmill::testing

#endif
