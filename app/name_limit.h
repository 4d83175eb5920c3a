// The longest name the system takes, to which the name's reader holds
// names, so that a name past it costs no memory.
#ifndef JUNKMILL_NAME_LIMIT_H
#define JUNKMILL_NAME_LIMIT_H

#include <climits>

namespace junkmill {

#ifdef _WIN32
// Windows counts its limit in UTF-16 units: PATH_MAX, which is MAX_PATH,
// less the NUL it counts. platform_win32.cc checks the name against it once
// the name is UTF-16.
inline constexpr int max_name_units = PATH_MAX - 1;
// No name within that limit takes more than 3 bytes a unit.
inline constexpr int max_name_length = 3 * max_name_units;
#elif defined(PATH_MAX)
inline constexpr int max_name_length = PATH_MAX - 1;  // PATH_MAX counts the NUL
#else
inline constexpr int max_name_length = 4095;
#endif

}  // namespace junkmill

#endif
