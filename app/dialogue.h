// One whole run of the program: the console dialogue and the filling of the
// named file.
#ifndef JUNKMILL_DIALOGUE_H
#define JUNKMILL_DIALOGUE_H

#include <cstdio>

#include "platform.h"

namespace junkmill {

// Where the run gets its file: the system's create_output in the program, a
// stand-in that records or fails in the tests and the fuzzer.
class FileSystem {
 public:
  // The named file open for writing and emptied, or why it cannot be.
  virtual Opened create(const char* name, const WaitNotice& notice) const = 0;

 protected:
  ~FileSystem() = default;
};

// Asks for a name and a count, creates the file through files and fills it
// from the character source, which the caller has seeded. Returns the exit
// status: 0 once " Done." is shown, 1 after a message on console.err.
int run(const Console& console, const FileSystem& files);

}  // namespace junkmill

#endif
