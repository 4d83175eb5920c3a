// Junkmill: asks for a file name and a size, then writes a file of that many
// characters drawn from the letter table.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "dialogue.h"
#include "platform.h"
#include "random_source.h"

namespace {

std::FILE* create_for_writing(const char* name) {
#ifdef _WIN32
  const junkmill::Opened opened = junkmill::create_output(name, stdout);
  errno = opened.error;
  return opened.file;
#else
  return std::fopen(name, "w");
#endif
}

}  // namespace

int main() {
#ifndef _WIN32
  // A reader that has gone away, or a file size limit, is a failed write to
  // report, not a way to die.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
  // Only the low 16 bits of the calendar time seed the generator.
  junkmill::srand(static_cast<std::uint16_t>(std::time(nullptr) & 0xFFFF));
  (void)std::setvbuf(stdout, nullptr, _IONBF, 0);
  return junkmill::run({stdin, stdout, stderr}, create_for_writing);
}
