// The POSIX streams' reads and writes cut short by a stop and tried again.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "stream.h"
#include "support/child_posix.h"
#include "support/test_support.h"

namespace junkmill::testing {
namespace {

// A descriptor closed at the end of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

TEST(StreamPosix, ReadOrWriteCutShortByAStopIsTriedAgain) {
  // A socket with a time limit on its reads or its writes, as another
  // program may give one for standard input or output. A stop and a
  // continue while the run waits in a read or a write (Ctrl-Z, then fg)
  // make the call fail with EINTR, which is no failure of the stream.
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    Descriptor runs{ends[0]};
    Descriptor test{ends[1]};
    const timeval limit{30, 0};
    ASSERT_EQ(
        setsockopt(runs.fd, SOL_SOCKET, reading ? SO_RCVTIMEO : SO_SNDTIMEO,
                   &limit, sizeof limit),
        0);
    const std::string sent(std::size_t{1} << 20, 'x');  // more than it holds
    Child child([&]() -> std::string {
      close(test.fd);
      FilePtr stream(fdopen(runs.fd, reading ? "r" : "w"));
      (void)std::setvbuf(stream.get(), nullptr, _IONBF, 0);
      if (!reading) {
        if (write_all(stream.get(), sent.data(), sent.size())) return "";
        return std::string("the write failed: ") + std::strerror(errno);
      }
      int error = 0;
      const int c = read_byte(stream.get(), error);
      if (c == 'x') return "";
      if (c != EOF) return "another byte was read";
      return std::string("the read failed: ") + std::strerror(error);
    });
    close(std::exchange(runs.fd, -1));
    // Stopped and continued three times, each time once it waits again.
    for (int stop = 0; stop < 3; ++stop) {
      ASSERT_EQ(child.await_state("SZ"), 'S')
          << "the child ended while it should wait: " << child.report();
      ASSERT_EQ(kill(child.pid(), SIGSTOP), 0);
      ASSERT_EQ(child.await_state("T"), 'T') << "the child did not stop";
      ASSERT_EQ(kill(child.pid(), SIGCONT), 0);
    }
    std::size_t received = 0;
    if (reading) {
      ASSERT_EQ(write(test.fd, "x", 1), 1);
    } else {
      char block[65536];
      pollfd from{test.fd, POLLIN, 0};
      for (ssize_t n = 1; n > 0 && poll(&from, 1, 5000) > 0;) {
        n = read(test.fd, block, sizeof block);
        if (n > 0) received += static_cast<std::size_t>(n);
      }
    }
    EXPECT_EQ(child.report(), "");
    if (!reading) {
      EXPECT_EQ(received, sent.size()) << "the bytes sent were not all sent";
    }
  }
}
}  // namespace
}  // namespace junkmill::testing
