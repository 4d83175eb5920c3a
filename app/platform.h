// What the program asks of its operating system, behind one interface:
// platform_posix.cc for POSIX systems, platform_win32.cc for Windows.
#ifndef JUNKMILL_PLATFORM_H
#define JUNKMILL_PLATFORM_H

#include <cstdio>

namespace junkmill {

// The reason given when the file named is the one standard output writes
// to: emptying it would destroy the transcript, and filling it would mix the
// two.
inline constexpr int is_standard_output = -1;

struct Opened {
  std::FILE* file;  // nullptr when the file cannot be written
  int error;        // then errno's reason, or is_standard_output
};

// Opens the named file for writing, waits while another run of the program
// is writing it, then empties it. The name is the bytes the user gave.
Opened create_output(const char* name, std::FILE* standard_output);

// After a read or write of stream failed because it would block, waits until
// it is ready; false when that cannot be waited for.
bool wait_until_ready(std::FILE* stream, bool for_writing);

bool is_terminal(std::FILE* stream);

}  // namespace junkmill

#endif
