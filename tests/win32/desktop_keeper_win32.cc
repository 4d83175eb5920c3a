// Holds wine's desktop while the console test runs. The first console that
// needs the desktop would otherwise start wine's explorer, which would
// inherit that console's pseudo-terminal and hold it open for seconds after
// the program ended. Started here, explorer has no terminal, and it stays as
// long as this program, a user of the desktop, does: until its input ends.
#include <windows.h>

#include <cstdio>

int main() {
  // Returns once the desktop, started for it when need be, is up.
  if (GetDesktopWindow() == nullptr) return 1;
  if (std::puts("ready") < 0 || std::fflush(stdout) != 0) return 1;
  while (std::getchar() != EOF) {
  }
  return 0;
}
