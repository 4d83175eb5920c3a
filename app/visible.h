// The form in which a file name is shown on a console.
#ifndef JUNKMILL_VISIBLE_H
#define JUNKMILL_VISIBLE_H

#include "line.h"

namespace junkmill {

// Adds text to line with its control characters in the caret notation of
// `cat -v` (^[ for ESC, ^? for DEL, M-^[ for U+009B and for a byte 0x9B that
// is no part of a valid UTF-8 character), and the bidirectional controls
// as their code points (<U+202E>), so that a name cannot move the cursor,
// wipe the screen, hide a message or show as another name. Valid UTF-8 and
// every other byte stay as they are. The visible form takes at most four bytes
// for each byte of text.
void append_visible(Line& line, const char* text);

}  // namespace junkmill

#endif
