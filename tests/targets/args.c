/* Prints its command line and its arguments. When QK_ARGS_OUT names a file, the command line is
   also written there so a test can see what the program received. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv) {
  const char* line = GetCommandLineA();
  printf("%s\n", line);
  for (int i = 0; i < argc; i++) printf("[%d] %s\n", i, argv[i]);
  const char* out = getenv("QK_ARGS_OUT");
  if (out && *out) {
    FILE* f = fopen(out, "wb");
    if (f) {
      fputs(line, f);
      fclose(f);
    }
  }
  return argc;
}
