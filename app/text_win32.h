// Windows: the handle behind a standard stream, and the code page in which
// the system reads a name's bytes. The name that is shown is the name that
// is opened only while the console's write, the visible form and the open
// all judge the bytes here.
#ifndef JUNKMILL_TEXT_WIN32_H
#define JUNKMILL_TEXT_WIN32_H

#include <windows.h>

#include <cstddef>
#include <cstdio>

namespace junkmill {

HANDLE handle_of(std::FILE* stream);

// Whether the handle is a console, which is read and written in UTF-16.
bool is_console(HANDLE handle);

// CP_UTF8 when the bytes are valid UTF-8, as every name typed at a console
// is, else CP_ACP: piped bytes that are not UTF-8 keep the ANSI code page
// that the narrow file functions always read them in.
UINT code_page_of(const char* text, std::size_t length);
UINT code_page_of(const char* text);  // up to its NUL

}  // namespace junkmill

#endif
