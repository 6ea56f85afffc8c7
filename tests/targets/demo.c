/* The demo program `make run` opens: a few nested calls over a table, printed, so stepping has
   something to show. */
#include <stdio.h>

int Table[16];

int Square(int x) { return x * x; }
int Fill(int n) {
  int sum = 0;
  for (int i = 0; i < n; i++) {
    Table[i] = Square(i);
    sum += Table[i];
  }
  return sum;
}

int main(void) {
  int sum = Fill(16);
  printf("Sum of the first 16 squares: %d\n", sum);
  return 0;
}
