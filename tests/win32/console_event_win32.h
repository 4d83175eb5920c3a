// A console event delivered as Windows' console delivers each of its
// events: as a new thread of the program that starts at kernelbase's
// CtrlRoutine, which calls the program's handlers. The system's libraries
// lie at the same address in every process. Wine's console sends no event
// while no read waits, and wine 8 sends no Ctrl+Break event at all.
#ifndef JUNKMILL_CONSOLE_EVENT_WIN32_H
#define JUNKMILL_CONSOLE_EVENT_WIN32_H

#include <windows.h>

// The program's handle needs PROCESS_CREATE_THREAD,
// PROCESS_QUERY_INFORMATION, PROCESS_VM_OPERATION, PROCESS_VM_READ and
// PROCESS_VM_WRITE.
inline bool send_console_event(HANDLE program, DWORD event) {
  const HMODULE kernelbase = GetModuleHandleA("kernelbase.dll");
  const FARPROC routine = kernelbase == nullptr
                              ? nullptr
                              : GetProcAddress(kernelbase, "CtrlRoutine");
  if (routine == nullptr) return false;
  // The routine takes the event's number where a thread takes its argument.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  void* const argument = reinterpret_cast<void*>(static_cast<DWORD_PTR>(event));
  const HANDLE thread =
      CreateRemoteThread(program, nullptr, 0,
                         reinterpret_cast<LPTHREAD_START_ROUTINE>(
                             reinterpret_cast<void*>(routine)),
                         argument, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

#endif
