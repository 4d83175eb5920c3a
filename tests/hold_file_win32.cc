// Holds the file its argument names open for writing, denying others the
// writing, as another program busy with it would, until its standard input
// ends. It says "held" once it has the file. Meanwhile each line it reads
// names a program, such as one that waits for the file, whose handles and
// threads it counts: it answers "HANDLES THREADS" of the one process that
// runs the program, or says why it cannot.
#include <windows.h>
// These need windows.h first.
#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// GetProcessHandleCount counts nothing under wine: it gives 0 for every
// process. The system's list of every open handle, which names each one's
// process, gives the count both there and on Windows.
struct HandleEntry {
  PVOID object;
  ULONG_PTR process;
  ULONG_PTR value;
  ULONG access;
  USHORT back_trace;
  USHORT type;
  ULONG attributes;
  ULONG reserved;
};

struct HandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry entries[1];
};

constexpr auto extended_handle_information =
    static_cast<SYSTEM_INFORMATION_CLASS>(64);
constexpr NTSTATUS length_mismatch = static_cast<NTSTATUS>(0xC0000004L);

long handles_of(DWORD process) {
  std::vector<char> list(1 << 16);
  NTSTATUS status;
  for (int tries = 0;
       (status = NtQuerySystemInformation(
            extended_handle_information, list.data(),
            static_cast<ULONG>(list.size()), nullptr)) == length_mismatch &&
       tries < 10;
       ++tries) {
    list.resize(list.size() * 2);
  }
  if (status != 0) return -1;
  const auto* handles = reinterpret_cast<const HandleList*>(list.data());
  long count = 0;
  for (ULONG_PTR i = 0; i < handles->count; ++i) {
    if (handles->entries[i].process == process) ++count;
  }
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

void count(const std::string& program) {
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
    count(line);
  }
  CloseHandle(file);
  return 0;
}
