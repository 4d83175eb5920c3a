/* Runs a program and reports on standard error, as its last line, the KiB of
   memory that are its own when it exits: the anonymous pages (stack, heap,
   data it wrote), which only its own work can touch. Peak resident memory
   also counts the pages of the program file and the C library that the
   kernel maps in around each fault, as many as the page cache happens to
   hold, so it changes from one run to the next without the program doing
   anything different. Nothing is unmapped before the exit, so the pages
   held then are the most it held.
   Usage: own_memory PROGRAM [ARGUMENT...] */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

/* The RssAnon line of /proc/PID/status, in KiB, or -1. */
static long anonymous_kib(pid_t pid) {
  char path[64];
  char line[256];
  long kib = -1;
  FILE *status;
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  status = fopen(path, "r");
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (sscanf(line, "RssAnon: %ld kB", &kib) == 1) break;
  fclose(status);
  return kib;
}

int main(int argc, char **argv) {
  pid_t child;
  int status;
  long kib = -1;
  if (argc < 2) {
    fprintf(stderr, "usage: own_memory PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  /* The child stops at its exec; from there on, once more as it exits. */
  if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return 2;
  ptrace(PTRACE_SETOPTIONS, child, NULL,
         (void *)(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, child, NULL, NULL);
  while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
    int signal = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
      kib = anonymous_kib(child);
    else
      signal = WSTOPSIG(status);
    ptrace(PTRACE_CONT, child, NULL, (void *)(long)signal);
  }
  fprintf(stderr, "%ld\n", kib);
  if (kib < 0) return 2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
