// The crash reporter: the protected call under which start-up and the main loop run.
#pragma once

// Runs `fn` under the crash reporter's protection; true when it returned.
bool Guarded(void (*fn)());
