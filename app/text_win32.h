// Windows: the handle behind a standard stream, and a name's characters.
// text_win32.cc holds Windows' form of character.h: the one place where a
// name's bytes become characters, for the visible form, the open and the
// console alike.
#ifndef JUNKMILL_TEXT_WIN32_H
#define JUNKMILL_TEXT_WIN32_H

#include <windows.h>

#include <cstddef>
#include <cstdio>

#include "character.h"

namespace junkmill {

HANDLE handle_of(std::FILE* stream);

// Whether the handle is a console, which is read and written in UTF-16.
bool is_console(HANDLE handle);

// Puts the character's UTF-16 in units, which has room for two, and
// returns how many units it takes.
int to_utf16(unsigned code, wchar_t* units);

// The UTF-16 of a name of the length bytes at text, as the system is to
// open it: the count of its units, of which the first room are put in
// units. Or -1 when a byte of it is lost (see Character), so that Windows
// would open another name than the one shown.
long name_to_utf16(const char* text, std::size_t length, wchar_t* units,
                   std::size_t room);

}  // namespace junkmill

#endif
