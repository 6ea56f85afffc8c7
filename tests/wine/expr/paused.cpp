// The exprs target stopped and described for the expression tests and the benchmark.
#include "paused.h"

#include <windows.h>

#include "../engine/harness.h"
#include "core/index.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "expr/exprtarget.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"

uint32_t Read32(uint32_t address) {
  uint32_t v = 0;
  ReadMemory(address, 4, &v);
  return v;
}

namespace {

// The size of the image at `base` in the debugged program, from its PE header.
uint32_t ImageSize(uint32_t base) { return Read32(base + Read32(base + 0x3C) + 0x50); }

// The export table of the image at `base` in the program, as entries of the symbol database:
// what the module list does for every image it loads.
int DefineExports(uint32_t base) {
  uint32_t nt = base + Read32(base + 0x3C);
  uint32_t dir = Read32(nt + 0x78);
  if (!dir) return 0;
  uint32_t count = Read32(base + dir + 0x18);
  uint32_t functions = base + Read32(base + dir + 0x1C);
  uint32_t names = base + Read32(base + dir + 0x20);
  uint32_t ordinals = base + Read32(base + dir + 0x24);
  for (uint32_t i = 0; i < count; i++) {
    char name[128] = {0};
    ReadMemory(base + Read32(names + 4 * i), sizeof name - 1, name);
    uint16_t ordinal = 0;
    ReadMemory(ordinals + 2 * i, 2, &ordinal);
    QK_DefineEntry(name, base + Read32(functions + 4 * ordinal), nullptr, nullptr);
  }
  return (int)count;
}

}  // namespace

void PausedStart() {
  HarnessStart();
  pool_init();
  type_init();
  sym_init();
  const ExprTarget engine = {ReadMemory, WriteMemory, ReadRegisters, WriteRegisters, nullptr};
  expr_install_target(&engine);
}

void PausedStop() {
  expr_install_target(nullptr);
  sym_done();
  type_done();
  pool_done();
  HarnessStop();
}

bool PausedExprs(RegisterSnapshot* r) {
  if (!StartToEntry("exprs.exe") || !RunToNextStop() || !ReadRegisters(r)) return false;
  // The program's image and kernel32, which Wine maps at the same address in every process.
  char path[PROGRAM_PATH_SIZE];
  if (!ProgramPath(path)) return false;
  uint32_t base = ProgramImageBase();
  modtab_set_program(path);
  modtab_add(base, base + ImageSize(base), "exprs.exe", path, true, ProgramEntryPoint());
  HMODULE k32 = GetModuleHandleA("kernel32.dll");
  uint32_t k32_base = (uint32_t)(uintptr_t)k32;
  // Wine maps kernel32 at the same address in every process: its header matches ours.
  if (Read32(k32_base + 0x3C) != *(uint32_t*)((char*)k32 + 0x3C)) return false;
  modtab_add(k32_base, k32_base + ImageSize(k32_base), "kernel32.dll",
             "C:\\windows\\system32\\kernel32.dll", false, 0);
  QK_DefineEntry("CreateFileA", (uint32_t)(uintptr_t)GetProcAddress(k32, "CreateFileA"), nullptr,
                 nullptr);

  // What a plug-in would describe from debug information, before the exports come in.
  HTYPE item = QK_DefineStruct("Item", 8);
  QK_DefineMember(item, "tag", 0, QK_FindType("short"));
  QK_DefineMember(item, "value", 4, QK_FindType("long"));
  HTYPE rec = QK_DefineStruct("Rec", 44);
  QK_DefineMember(rec, "id", 0, QK_FindType("long"));
  QK_DefineMember(rec, "items", 4, QK_DefineArray(item, 32));
  QK_DefineMember(rec, "name", 36, QK_DefineArray(QK_FindType("char"), 8));
  QK_DefineEntry("Record", r->eax, rec, nullptr);
  return DefineExports(base) > 2;
}
