// Junkmill: asks for a file name and a size, then writes a file of that many
// characters drawn from the letter table.
#include <csignal>
#include <cstdio>
#include <ctime>

#include "dialogue.h"
#include "platform.h"
#include "random_source.h"

int main() {
#ifndef _WIN32
  // A reader that has gone away, or a file size limit, is a failed write to
  // report, not a way to die.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
  junkmill::srand(junkmill::seed_for(std::time(nullptr)));
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
  return junkmill::run({stdin, stdout, stderr}, [](const char* name) {
    return junkmill::create_output(name, stdout);
  });
}
