// The program's path for the Windows tests that start it or read it: it is
// built beside the folder of the test executables.
#ifndef JUNKMILL_BUILT_PROGRAM_WIN32_H
#define JUNKMILL_BUILT_PROGRAM_WIN32_H

#include <windows.h>

#include <filesystem>
#include <string>

inline std::wstring built_program() {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return (std::filesystem::path(std::wstring(self, length))
              .parent_path()
              .parent_path() /
          L"junkmill.exe")
      .wstring();
}

#endif
