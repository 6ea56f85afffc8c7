// The DWARF plug-in as qk.exe runs it, over a real program stopped inside a function at -O0:
// this program exports the functions the plug-in calls (the type and symbol modules behind
// them), the plug-in reads the program's DWARF, and the expression language reads each
// parameter and local through the frame the plug-in defined, and the globals through their
// entries, equal to what the program printed for itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "../engine/harness.h"
#include "core/index.h"
#include "core/log.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "expr/expr.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"

namespace {
uint32_t section1;       // where the program's first section lies, for QK_GetAddress
std::string plugin_log;  // what the plug-in wrote through QK_Printf
}  // namespace

// The part of the exported interface the plug-in uses beyond the type and symbol modules, the
// way qk.exe answers it for the module being handed over.
extern "C" {
DWORD __cdecl QK_GetAddress(WORD section, DWORD offset) {
  return section == 1 ? section1 + offset : 0;
}
void __cdecl QK_Printf(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  plugin_log += text;
}
const void* __cdecl QK_MapFile(const char* name) {
  HANDLE f = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
  CloseHandle(f);
  if (!m) return nullptr;
  const void* view = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(m);
  return view;
}
void __cdecl QK_UnmapFile(const void* view) { UnmapViewOfFile(view); }
void __cdecl QK_SetTitle(const char*) {}
void* __cdecl QK_GetModule(DWORD) { return nullptr; }
BOOL __cdecl QK_GetModulePath(void*, char* path) {
  snprintf(path, 260, "dwarfvars.exe");
  return TRUE;
}
}

namespace {

typedef void(__cdecl* Init)(void);
typedef BOOL(__cdecl* Seek)(char*);

uint32_t Read32(uint32_t address) {
  uint32_t v = 0;
  ReadMemory(address, 4, &v);
  return v;
}

int64_t Number(const char* text) {
  ExprValue v;
  EXPECT_TRUE(expr_evaluate(&v, text)) << text << ": " << (expr_error() ? expr_error() : "");
  return val_integer(&v);
}

class DwarfWine : public ::testing::Test {
 protected:
  void SetUp() override {
    HarnessStart();
    pool_init();
    type_init();
    sym_init();
    const ExprTarget engine = {ReadMemory, WriteMemory, ReadRegisters, WriteRegisters, nullptr};
    expr_install_target(&engine);
  }
  void TearDown() override {
    expr_install_target(nullptr);
    sym_done();
    type_done();
    pool_done();
    HarnessStop();
  }
};

TEST_F(DwarfWine, LocalsParametersAndGlobalsReadWhatTheProgramPrinted) {
  ASSERT_TRUE(StartToEntry("dwarfvars.exe"));
  ASSERT_TRUE(RunToNextStop()) << "the program's int3 inside walk";
  const uint32_t base = ProgramImageBase();
  const uint32_t pe = base + Read32(base + 0x3C);
  const uint32_t first_section = pe + 24 + (Read32(pe + 20) & 0xFFFF);
  section1 = base + Read32(first_section + 12);
  // The module table the scoped lookup consults, as the module list fills it.
  char program[PROGRAM_PATH_SIZE];
  ASSERT_TRUE(ProgramPath(program));
  modtab_set_program(program);
  modtab_add(base, base + Read32(pe + 0x50), "dwarfvars.exe", program, true, ProgramEntryPoint());

  HMODULE dll = LoadLibraryA(QK_PLUGIN_DIR "\\dwarf.dll");
  ASSERT_TRUE(dll);
  Init init =
      reinterpret_cast<Init>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "PLUGIN_Init")));
  Seek seek = reinterpret_cast<Seek>(
      reinterpret_cast<void (*)()>(GetProcAddress(dll, "PLUGIN_SeekDebugInfo")));
  ASSERT_TRUE(init && seek);
  init();
  std::string path = TargetPath("dwarfvars.exe");
  ASSERT_TRUE(seek(&path[0])) << plugin_log;
  EXPECT_NE(plugin_log.find("DWARF: dwarfvars.exe: "), std::string::npos) << plugin_log;
  EXPECT_EQ(plugin_log.find("skipped: "), std::string::npos) << plugin_log;

  // What the program printed before its int3.
  HENTRY printed = QK_FindEntry("printed");
  ASSERT_TRUE(printed);
  char text[161] = {0};
  ASSERT_EQ(ReadMemory(QK_GetEntryAddress(printed), 160, text), 160u);
  int i, value, arr3, n, c, ui;
  ASSERT_EQ(sscanf(text, "i=%d p->next->value=%d arr[3]=%d n=%d c=%d u.i=%d", &i, &value, &arr3, &n,
                   &c, &ui),
            6)
      << text;
  // Parameters and locals through the frame, at their offsets from EBP.
  EXPECT_EQ(Number("i"), i);
  EXPECT_EQ(Number("p->next->value"), value);
  EXPECT_EQ(Number("arr[3]"), arr3);
  EXPECT_EQ(Number("n"), n);
  EXPECT_EQ(Number("c"), c);
  EXPECT_EQ(Number("u.i"), ui);
  EXPECT_EQ(Number("p->value"), 10);
  // Globals through their entries and types: a structure chain, an array, a typedef'd
  // anonymous structure, an enumeration.
  EXPECT_EQ(Number("first.next->next->value"), 30);
  EXPECT_EQ(Number("table[5]"), 8);
  EXPECT_EQ(Number("origin.y"), 4);
  EXPECT_EQ(Number("shade"), 6);
  // The line table: the stop lies in a line of dwarfvars.c.
  RegisterSnapshot r;
  ASSERT_TRUE(ReadRegisters(&r));
  HSOURCE source = src_by_address(r.eip);
  ASSERT_TRUE(source);
  EXPECT_NE(std::string(source->name).find("dwarfvars.c"), std::string::npos);
  FreeLibrary(dll);
}

}  // namespace
