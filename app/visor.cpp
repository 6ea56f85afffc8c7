// The crash reporter. This first form only runs the protected function; the exception filter,
// the report and the program's own symbol maps come with the reporter itself. Until then a
// fatal error takes the unprotected path of core/fatal (logged, exit code 0xFFFFFFFF).
#include "app/visor.h"

bool Guarded(void (*fn)()) {
  fn();
  return true;
}
