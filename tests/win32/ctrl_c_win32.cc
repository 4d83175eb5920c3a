// Sends Ctrl+C's console event to the running program whose file name is
// its first argument, as Windows' console does when Ctrl+C is typed; with
// the second argument "break", Ctrl+Break's. Wine's console sends none: it
// only cuts a waiting read short. Exits 0 once the event is sent, and 3 when
// no such program runs, as when the Ctrl+C typed has ended it already.
// tlhelp32.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <cstdio>
#include <cstring>

#include "console_event_win32.h"

namespace {

DWORD find(const char* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 process{};
  process.dwSize = sizeof process;
  DWORD id = 0;
  for (BOOL more = Process32First(snapshot, &process); more;
       more = Process32Next(snapshot, &process)) {
    if (_stricmp(process.szExeFile, name) == 0) id = process.th32ProcessID;
  }
  CloseHandle(snapshot);
  return id;
}

// Ctrl+C's event goes to a console, so this program joins the other's.
// Wine makes a program started from Linux the first of a process group of
// its own, and sends the event to that group.
bool send_ctrl_c(DWORD id) {
  FreeConsole();
  return AttachConsole(id) != 0 &&
         GenerateConsoleCtrlEvent(CTRL_C_EVENT, id) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const bool ctrl_break = argc == 3 && std::strcmp(argv[2], "break") == 0;
  if (argc == 3 && !ctrl_break) return 2;
  const DWORD id = find(argv[1]);
  const DWORD access =
      SYNCHRONIZE |
      (ctrl_break
           ? PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION |
                 PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE
           : 0);
  const HANDLE program = id == 0 ? nullptr : OpenProcess(access, FALSE, id);
  if (program == nullptr) return 3;
  const bool sent = ctrl_break ? send_console_event(program, CTRL_BREAK_EVENT)
                               : send_ctrl_c(id);
  const DWORD error = GetLastError();
  const bool gone = WaitForSingleObject(program, 0) == WAIT_OBJECT_0;
  CloseHandle(program);
  if (sent) return 0;
  if (gone) return 3;
  std::fprintf(stderr, "cannot send %s to %s: error %lu\n",
               ctrl_break ? "Ctrl+Break" : "Ctrl+C", argv[1],
               static_cast<unsigned long>(error));
  return 1;
}
