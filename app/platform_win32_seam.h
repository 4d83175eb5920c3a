// The part of Windows' create_output that the tests check on its own.
#ifndef JUNKMILL_PLATFORM_WIN32_SEAM_H
#define JUNKMILL_PLATFORM_WIN32_SEAM_H

#include <windows.h>

namespace junkmill {

// Whether two open files are one: the same volume and the same file index.
bool same_file(const BY_HANDLE_FILE_INFORMATION& a,
               const BY_HANDLE_FILE_INFORMATION& b);

}  // namespace junkmill

#endif
