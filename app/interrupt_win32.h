// Ctrl+C at a Windows console. Windows ends the program from a thread of
// its own, and that may come after the console read that Ctrl+C cut short
// has already returned with nothing. Wine's console only cuts the read
// short. So a read that Ctrl+C ended ends the run here, as Windows would.
#ifndef JUNKMILL_INTERRUPT_WIN32_H
#define JUNKMILL_INTERRUPT_WIN32_H

#include <cstdio>

namespace junkmill {

// Ends the program as Ctrl+C ends a console program, with the status
// STATUS_CONTROL_C_EXIT. Nothing more is created or changed.
[[noreturn]] void end_as_interrupted();

// Makes a Ctrl+C typed at the console end the run from now on, also while
// no read waits, as during the wait for another program. Does nothing when
// in is not a console.
void watch_for_interrupt(std::FILE* in);

}  // namespace junkmill

#endif
