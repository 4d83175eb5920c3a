/*
 * Registers and removes one console handler, which ends the process from within its own call.
 */
#include "interrupt_win32.h"

#include <windows.h>

namespace junkmill {
namespace {

BOOL WINAPI on_event(DWORD event) {
  // FALSE passes other events, such as the console closing, on to the next handler.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  end_as_interrupted();
}

}  // namespace

void end_as_interrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

void end_on_interrupt() { (void)SetConsoleCtrlHandler(on_event, TRUE); }

bool stop_ending_on_interrupt() {
  return SetConsoleCtrlHandler(on_event, FALSE) != 0;
}

}  // namespace junkmill
