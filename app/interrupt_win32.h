// Ctrl+C at a Windows console. While the console's processed input is on,
// as it is unless a program turns it off, Windows sends Ctrl+C's event to
// the program whether or not a read waits, and a handler ends the program.
// The handler runs on a thread of its own, so the console read that Ctrl+C
// cut short may return with nothing before the handler ends the program.
// So a read that Ctrl+C ended ends the run here too.
#ifndef JUNKMILL_INTERRUPT_WIN32_H
#define JUNKMILL_INTERRUPT_WIN32_H

namespace junkmill {

// Ends the program as Ctrl+C ends a console program, with the status
// STATUS_CONTROL_C_EXIT. Nothing more is created or changed.
[[noreturn]] void end_as_interrupted();

// Makes Ctrl+C's and Ctrl+Break's events end the run by end_as_interrupted,
// as Windows' default handler would. Wine 8's default handler gives the
// status 0 instead.
void end_on_interrupt();

// Takes back one end_on_interrupt; false when none is left. The console
// keeps the handler once for each time it was set, so tests count with
// this how many times a wait set it.
bool stop_ending_on_interrupt();

}  // namespace junkmill

#endif
