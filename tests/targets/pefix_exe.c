/* A console image without exports, with code, data and uninitialised data. */
#include <stdio.h>

int Table[64] = {3, 1, 4, 1, 5, 9, 2, 6};
static int Zeroes[256];

int main(int argc, char** argv) {
  int sum = 0;
  for (int i = 0; i < 64; i++) sum += Table[i] + Zeroes[(i * argc) & 255];
  printf("%d %s\n", sum, argv[0]);
  return 0;
}
