/* Built with -g at -O0: a structure, a union, an enumeration, an array and a pointer chain,
   and a function with parameters and locals that prints them and then stops at an int3, so
   the debugger can read the same values through the DWARF plug-in's frame. */
#include <stdio.h>

enum color { RED, GREEN = 5, BLUE };
struct node {
  int value;
  struct node* next;
};
union number {
  int i;
  float f;
};
typedef struct {
  short x, y;
} point;

struct node third = {30, 0}, second = {20, &third}, first = {10, &second};
int table[6] = {1, 1, 2, 3, 5, 8};
point origin = {3, 4};
enum color shade = BLUE;
char printed[160];

int walk(struct node* p, int n, enum color c) {
  int arr[5];
  int i;
  union number u;
  for (i = 0; i < 5; i++) arr[i] = n * i + (int)c;
  u.i = i * 100;
  snprintf(printed, sizeof printed, "i=%d p->next->value=%d arr[3]=%d n=%d c=%d u.i=%d", i,
           p->next->value, arr[3], n, (int)c, u.i);
  puts(printed);
  fflush(stdout);
  __asm__ volatile("int3");
  return arr[3] + p->next->value + u.i;
}

int main(void) { return walk(&first, 7, shade) > 0 ? 0 : 1; }
