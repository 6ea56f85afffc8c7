// What the expression language reaches of the debugged program: its memory, the registers of
// the debugged thread, and writes to both. The shell installs the debug engine's routines here
// at start-up; the tests install a made-up program. With nothing installed there is no program:
// reads and writes fail and the registers read as zero.
//
// The current module is not asked for here: it is the module that holds EIP, found through the
// module facts of modlookup.
#pragma once
#include <cstdint>

#include "x86/regsnap.h"

struct ExprTarget {
  // Bytes read or written, 0 on failure (a read fails as a whole when any part is unreadable).
  uint32_t (*read_memory)(uint32_t address, uint32_t size, void* buffer);
  uint32_t (*write_memory)(uint32_t address, uint32_t size, const void* data);
  // The debugged thread's registers; false (and *out zeroed) when there is no thread.
  bool (*read_registers)(RegisterSnapshot* out);
  bool (*write_registers)(const RegisterSnapshot* in);
  // One byte of the ANSI code page as a UTF-16 unit, for L"..." strings; none widens as Latin-1.
  uint16_t (*widen)(uint8_t c);
};

// Installs a target (copied); none goes back to "no program".
void expr_install_target(const ExprTarget* target);
// Until the next call, evaluations take the registers from `s` instead of asking the target
// (none: ask it again). For a caller that holds the thread's registers already, such as the
// guard check at a hit, where asking the thread again costs about 0.2 ms under Wine. `s` must
// stay valid while it is in use.
void expr_use_registers(const RegisterSnapshot* s);

// ---- for the expression modules ----------------------------------------------------------

uint32_t xt_read(uint32_t address, uint32_t size, void* buffer);
uint32_t xt_write(uint32_t address, uint32_t size, const void* data);
// The registers as read once since the last xt_begin: every evaluation sees one consistent
// snapshot and asks the engine at most once.
const RegisterSnapshot* xt_registers();
bool xt_write_registers(const RegisterSnapshot* in);
uint16_t xt_widen(uint8_t c);
// Forgets the registers read so far; every public entry point of the language calls it first.
void xt_begin();
