// Runs the program named by its argument at this console with echo off and
// line input on, as a password prompt sets the console, and exits with the
// program's status. The console's input mode is the console's own, so the
// program starts with it.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode) == 0 ||
      SetConsoleMode(in, (mode | ENABLE_LINE_INPUT) & ~ENABLE_ECHO_INPUT) ==
          0) {
    std::fprintf(stderr, "cannot turn the console's echo off: error %lu\n",
                 static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (CreateProcessA(argv[1], nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                     nullptr, &startup, &child) == 0) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", argv[1],
                 static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  CloseHandle(child.hThread);
  DWORD status = 2;
  if (WaitForSingleObject(child.hProcess, INFINITE) != WAIT_OBJECT_0 ||
      GetExitCodeProcess(child.hProcess, &status) == 0) {
    status = 2;
  }
  CloseHandle(child.hProcess);
  return static_cast<int>(status);
}
