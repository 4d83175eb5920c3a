/* Reference: the same dialogue, with the characters drawn into one buffer
   and written with a single fwrite.
   JUNKMILL_VERSION is given by whole_run.sh, read from the banner of the
   program measured. */
#include <stdio.h>
#include <time.h>

static const char letters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

static char buffer[32767];

int main(void) {
  char filename[4096];
  short size = 0;
  unsigned int state;
  int i;
  FILE *fp;
  state = (unsigned int)(time(NULL) & 0xFFFF);
  setvbuf(stdout, NULL, _IONBF, 0);
  printf("\n Junkmill v" JUNKMILL_VERSION " By: O-BRIX\n");
  printf("\n File: ");
  if (scanf("%4095s", filename) != 1) return 1;
  printf(" Size: ");
  if (scanf("%hd", &size) != 1) return 1;
  printf("\n Creating %s with %d bytes...\n", filename, size);
  fp = fopen(filename, "w");
  if (fp == NULL) return 1;
  for (i = 0; i < size; i++) {
    state = state * 22695477u + 1u;
    buffer[i] = letters[((state >> 16) & 0x7FFFu) % 63];
  }
  fwrite(buffer, 1, size > 0 ? (size_t)size : 0, fp);
  fclose(fp);
  printf(" Done.");
  return 0;
}
