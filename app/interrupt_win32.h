// Ctrl+C at a Windows console. Windows ends the program from a thread of
// its own, which may come after the console read it cut short has already
// returned with nothing, and wine's console only cuts the read short. So a
// read that Ctrl+C ended ends the run here, as Windows would.
#ifndef JUNKMILL_INTERRUPT_WIN32_H
#define JUNKMILL_INTERRUPT_WIN32_H

#include <cstdio>

namespace junkmill {

// Ends the program as Ctrl+C ends a console program, with the status
// STATUS_CONTROL_C_EXIT, having created and changed nothing more.
[[noreturn]] void end_as_interrupted();

// From now on, a Ctrl+C at the console that in is ends the run, also while
// nothing reads it, as in the wait for another program. Nothing when in is
// not a console.
void watch_for_interrupt(std::FILE* in);

}  // namespace junkmill

#endif
