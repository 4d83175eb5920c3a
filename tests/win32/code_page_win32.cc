// Prints the ANSI code page that the system gives its programs, which under
// wine the locale decides.
#include <windows.h>

#include <cstdio>

int main() { return std::printf("%u\n", GetACP()) > 0 ? 0 : 1; }
