// Junkmill: asks for a file name and a size, then writes a file of that many
// characters drawn from the letter table.
#include <csignal>
#include <cstdio>
#include <ctime>

#include "dialogue.h"
#include "platform.h"
#include "random_source.h"

namespace {

// The file system that the run writes to outside the tests. It passes the
// console on, so that create_output can refuse a name that is one of the
// program's own streams.
class SystemFiles final : public junkmill::FileSystem {
 public:
  explicit SystemFiles(const junkmill::Console& console) : console_(console) {}
  junkmill::Opened create(const char* name,
                          const junkmill::WaitNotice& notice) const override {
    return junkmill::create_output(name, console_, notice);
  }

 private:
  junkmill::Console console_;
};

}  // namespace

int main() {
#ifndef _WIN32
  // By default a reader that has gone away (SIGPIPE) or the file size limit
  // (SIGXFSZ) kills the program. Ignored, each one makes the write fail, and
  // the run reports that failure.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
  junkmill::srand(junkmill::seed_for(std::time(nullptr)));
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
  // Windows' C library buffers standard error too when it is no console,
  // which would hold the wait's notice back until the run ends. Each line
  // is one write anyway.
  (void)std::setvbuf(stderr, nullptr, _IONBF, 0);
  const junkmill::Console console{stdin, stdout, stderr};
  return junkmill::run(console, SystemFiles(console));
}
