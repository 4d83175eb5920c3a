// Reading and writing the program's streams, any of which the program that
// started junkmill may have left non-blocking: a stream that has nothing to
// give, or no room, yet is waited for, not taken for an end or a failure.
// A read or write that a signal cuts short is made again.
// stream_posix.cc and stream_win32.cc hold the two systems' forms; on
// Windows, piped_input_win32.cc reads what is not a console.
#ifndef JUNKMILL_STREAM_H
#define JUNKMILL_STREAM_H

#include <cstddef>
#include <cstdio>

#include "character.h"

namespace junkmill {

// The next byte of stream, or EOF: at the end of input, with error left as
// it was, or when the read failed, with error set to errno's reason.
int read_byte(std::FILE* stream, int& error);

// Writes all of text; false with errno set when a write fails. A stream
// that takes characters rather than bytes, as a Windows console does, reads
// text with encoding.
bool write_all(std::FILE* stream, const char* text, std::size_t length,
               Encoding encoding = Encoding::utf8);

}  // namespace junkmill

#endif
