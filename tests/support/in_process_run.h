// The dialogue run in-process: junkmill::run over streams that a test gives
// and a stand-in file system. The test gets back what the run showed, what
// it said on standard error and which names it asked for.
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

// The run's standard input and output. shown gives what the output holds so
// far; it is called once the run has ended, or while the run still goes on
// if it overstays its limit.
struct Streams {
  std::FILE* in;
  std::FILE* out;
  std::function<std::string()> shown;
};

// Standard error is a scratch stream. The run goes in a thread of its own.
// A thread cannot be stopped, so a run still going after a few seconds ends
// the whole test process, once it has printed what the run had shown.
Transcript run_in_process(const Streams& streams, const FileSystem& files);

// With answers to read and a scratch stream for standard output.
Transcript run_in_process(const std::string& answers, const FileSystem& files);

}  // namespace junkmill::testing

#endif
