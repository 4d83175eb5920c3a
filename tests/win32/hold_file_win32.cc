// Holds the file its argument names open for writing, denying others the
// writing, as another program busy with it would, until its standard input
// ends. It says "held" once it has the file. Meanwhile each line it reads
// names a program, such as one that waits for the file, whose handles and
// threads it counts: it answers "HANDLES THREADS" of the one process that
// runs the program, or says why it cannot.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// GetProcessHandleCount counts nothing under wine: it gives 0 for every
// process. Nor can the system's list of every open handle be asked for
// there, which stalls wine's server while processes start and end. So each
// handle value of the first 1024 handles is tried: a copy of one that is
// open can be made, and is closed again at once. A small program holds a
// few dozen.
long handles_of(DWORD id) {
  const HANDLE process = OpenProcess(PROCESS_DUP_HANDLE, FALSE, id);
  if (process == nullptr) return -1;
  long count = 0;
  for (ULONG_PTR value = 4; value <= 4096; value += 4) {
    HANDLE copy = nullptr;
    // Handles are tried by their numbers.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value),
                        GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS) != 0) {
      CloseHandle(copy);
      ++count;
    }
  }
  CloseHandle(process);
  return count;
}

long threads_of(DWORD process) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 thread{};
  thread.dwSize = sizeof thread;
  long count = 0;
  for (BOOL more = Thread32First(snapshot, &thread); more;
       more = Thread32Next(snapshot, &thread)) {
    if (thread.th32OwnerProcessID == process) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// The processes that run the program of that file name.
std::vector<DWORD> processes_of(const std::string& program) {
  std::vector<DWORD> found;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 process{};
  process.dwSize = sizeof process;
  for (BOOL more = Process32First(snapshot, &process); more;
       more = Process32Next(snapshot, &process)) {
    if (_stricmp(process.szExeFile, program.c_str()) == 0) {
      found.push_back(process.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

void tell_counts(const std::string& program) {
  const std::vector<DWORD> processes = processes_of(program);
  if (processes.size() != 1) {
    std::printf("%zu processes run %s\n", processes.size(), program.c_str());
  } else {
    std::printf("%ld %ld\n", handles_of(processes[0]),
                threads_of(processes[0]));
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1],
                 static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::puts("held");
  std::fflush(stdout);
  char line[MAX_PATH];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    tell_counts(line);
  }
  CloseHandle(file);
  return 0;
}
