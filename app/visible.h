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
// every other byte stay as they are. On Windows, a name that is not valid
// UTF-8 is judged by the characters its bytes stand for in the ANSI code
// page, in which the system reads it and the console shows it; a byte that
// begins none there is shown as `cat -v` shows a byte (M-^A for 0x81), since
// as it is it could join the character after it. The line takes the name's
// encoding (see character.h).
void append_visible(Line& line, const char* text);

// The most bytes the visible form takes for each byte of text: four, or on
// Windows eight, where one byte of the ANSI code page can be a
// bidirectional control.
#ifdef _WIN32
inline constexpr int max_visible_bytes = 8;
#else
inline constexpr int max_visible_bytes = 4;
#endif

}  // namespace junkmill

#endif
