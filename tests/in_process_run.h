// The dialogue run in-process: junkmill::run over streams a test gives and a
// stand-in file system, with what it showed, said and asked for given back.
#ifndef JUNKMILL_IN_PROCESS_RUN_H
#define JUNKMILL_IN_PROCESS_RUN_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialogue.h"

namespace junkmill::testing {

struct Transcript {
  int status = -1;
  std::string out;  // what standard output was given
  std::string err;
  // The names the run asked its file system to create, in turn.
  std::vector<std::string> asked;
};

// The run's standard input and output, and what the output holds so far:
// read once the run has ended, or while it still runs if it overstays.
struct Streams {
  std::FILE* in;
  std::FILE* out;
  std::function<std::string()> shown;
};

// Standard error is a scratch stream. The run has a thread of its own, and
// a thread cannot be stopped: one still running after a few seconds ends
// the test process, with what it had shown.
Transcript run_in_process(const Streams& streams, const FileSystem& files);

// With answers to read and a scratch stream for standard output.
Transcript run_in_process(const std::string& answers, const FileSystem& files);

}  // namespace junkmill::testing

#endif
