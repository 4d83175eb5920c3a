// Runs the built program as a separate process, the way a shell would.
#ifndef JUNKMILL_PROCESS_H
#define JUNKMILL_PROCESS_H

#include <cstddef>
#include <string>

namespace junkmill::testing {

enum class Output {
  captured,     // a file the test reads afterwards
  closed,       // the descriptor is not open at all
  broken_pipe,  // a pipe whose reader has already gone
};

struct Options {
  bool stdin_open = true;
  Output stdout_mode = Output::captured;
  long file_size_limit = -1;  // bytes, for RLIMIT_FSIZE; -1 leaves it unset
  // Bytes of 'n' fed before the answers, made as they are sent so that the
  // test itself never holds them.
  std::size_t token_bytes = 0;
};

struct Outcome {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
  // The child's peak resident memory, which counts the test process's own
  // pages that the child inherited before it started the program.
  long peak_kib = 0;
};

// Runs the program in folder dir with answers piped to its standard input.
Outcome run_program(const std::string& dir, const std::string& answers,
                    const Options& options = {});

}  // namespace junkmill::testing

#endif
