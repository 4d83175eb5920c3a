/* Reference: the same dialogue written the obvious way, with scanf, and one
   fputs call for every character drawn.
   JUNKMILL_VERSION is given by whole_run.sh, read from the banner of the
   program measured. */
#include <stdio.h>
#include <time.h>

static const char *letters[63] = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
    "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", " "};

static unsigned int state = 1;

static int draw(void) {
  state = state * 22695477u + 1u;
  return (int)((state >> 16) & 0x7FFFu);
}

int main(void) {
  char filename[4096];
  short size = 0;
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
  for (i = 1; i <= size; i++) fputs(letters[draw() % 63], fp);
  fclose(fp);
  printf(" Done.");
  return 0;
}
