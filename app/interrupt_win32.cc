#include "interrupt_win32.h"

#include <windows.h>

#include "text_win32.h"

namespace junkmill {
namespace {

struct Watch {
  HANDLE console;
  HANDLE ready;  // set once what was typed before is read
};

DWORD WINAPI watch(void* argument) {
  const Watch watched = *static_cast<const Watch*>(argument);
  INPUT_RECORD record{};
  DWORD count = 0;
  // The run has both of its answers, so what was typed meanwhile is no
  // answer.
  while (GetNumberOfConsoleInputEvents(watched.console, &count) != 0 &&
         count > 0 &&
         ReadConsoleInputW(watched.console, &record, 1, &count) != 0) {
  }
  SetEvent(watched.ready);
  while (ReadConsoleInputW(watched.console, &record, 1, &count) != 0) {
    if (count == 0) end_as_interrupted();
  }
  return 0;  // the console has gone
}

}  // namespace

void end_as_interrupted() { ExitProcess(STATUS_CONTROL_C_EXIT); }

void watch_for_interrupt(std::FILE* in) {
  static Watch watched{};  // the thread's, for as long as the run lasts
  watched.console = handle_of(in);
  if (!is_console(watched.console)) return;
  watched.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (watched.ready == nullptr) return;
  const HANDLE watcher = CreateThread(nullptr, 0, watch, &watched, 0, nullptr);
  if (watcher == nullptr) return;
  CloseHandle(watcher);
  // Wine's console drops a Ctrl+C that comes while no read waits for it.
  // So the notice that invites one waits, for a while, for the read.
  (void)WaitForSingleObject(watched.ready, 1000);
}

}  // namespace junkmill
