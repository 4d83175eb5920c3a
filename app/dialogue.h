// One whole run of the program: the console dialogue and the filling of the
// named file.
#ifndef JUNKMILL_DIALOGUE_H
#define JUNKMILL_DIALOGUE_H

#include <cstdio>
#include <functional>

#include "platform.h"

namespace junkmill {

struct Console {
  std::FILE* in;
  std::FILE* out;  // unbuffered, so that every prompt shows before a read
  std::FILE* err;
};

// Opens the named file for writing, emptied; see create_output.
using FileOpener = std::function<Opened(const char* name)>;

// Asks for a name and a count, creates the file through open_file and fills
// it from the character source, which the caller has seeded. Returns the exit
// status: 0 once " Done." is shown, 1 after a message on console.err.
int run(const Console& console, const FileOpener& open_file);

// A name as it may be shown on a console: control characters in the caret
// notation of `cat -v` (^[ for ESC, ^? for DEL, M-^[ for U+009B), so that a
// name cannot move the cursor, wipe the screen or hide a message. end points
// past the visible form, which takes at most twice the name's length.
char* append_visible(char* end, const char* text);

}  // namespace junkmill

#endif
