// One whole run of the program: the console dialogue and the filling of the
// named file.
#ifndef JUNKMILL_DIALOGUE_H
#define JUNKMILL_DIALOGUE_H

#include <cstdio>

namespace junkmill {

struct Console {
  std::FILE* in;
  std::FILE* out;  // unbuffered, so that every prompt shows before a read
  std::FILE* err;
};

// Opens the named file for writing, creating or truncating it; nullptr with
// errno set when it cannot.
using FileOpener = std::FILE* (*)(const char* name);

// Asks for a name and a count, creates the file through open_file and fills
// it from the character source, which the caller has seeded. Returns the exit
// status: 0 once " Done." is shown, 1 after a message on console.err.
int run(const Console& console, FileOpener open_file);

}  // namespace junkmill

#endif
