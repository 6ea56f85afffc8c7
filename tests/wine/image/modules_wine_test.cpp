// The module list against real programs under Wine: the program and its DLLs are loaded with
// their lines, a DLL the program loads and frees comes and goes with its symbols, and system
// DLLs' exports name their addresses.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../engine/harness.h"
#include "core/index.h"
#include "core/log.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "image/modules.h"

namespace {

bool dll_seen_running = false;  // pefix.dll was listed, with its symbols, while the program ran

// What the shell does with the state events that matter here.
void Sink(int event) {
  Events.push_back(event);
  if (event == EVN_Initiate) RunTo(ProgramEntryPoint());
  if (event == EVN_Update) {
    RefreshModules();
    InvalidateRegions();
    ResolveBreakpoints();
    ModuleRecord* lib = FindModule("pefix.dll");
    if (lib && RunState() == RUN_Running && sym_address_of("fix_alpha", lib))
      dll_seen_running = true;
  }
}

std::string LogText() {
  std::ifstream in(log_path(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Text(uint32_t context, uint32_t address) {
  char out[SYM_TEXT_MAX];
  sym_text(context, address, true, out);
  return out;
}

class ModulesWine : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    pool_init();
    type_init();
    sym_init();
    HarnessStart();
    InitModules();
    SetImageEntrySource(ImageEntryPoint);
    SetDllEventHook(NoteDllEvent);
    SetStateEventSink(Sink);
  }
  void TearDown() override {
    HarnessStop();
    SetImageEntrySource(nullptr);
    SetDllEventHook(nullptr);
    ShutdownModules();
    sym_done();
    type_done();
    pool_done();
    log_close();
  }
};

TEST_F(ModulesWine, DllLoadedAndFreedComesAndGoesWithItsSymbols) {
  ASSERT_TRUE(StartToEntry("dllcycle.exe"));
  std::string exe = TargetPath("dllcycle.exe");
  ModuleRecord* program = FindModule(exe.c_str());
  ASSERT_TRUE(program) << "the program is in the list by its path";
  EXPECT_EQ(ImageEntryPoint(), program->entry);
  EXPECT_EQ(Registers.eip, program->entry);
  ASSERT_TRUE(FindModule("kernel32.dll"));
  std::string log = LogText();
  char line[400];
  snprintf(line, sizeof line, "Loading module '%s' at %X\n", program->path, program->base);
  EXPECT_NE(log.find(line), std::string::npos) << log;
  // A DLL is named at its load event by the file the system mapped, which for Wine's own DLLs
  // lies in Wine's library folder; the snapshot's name for it follows.
  ModuleRecord* k32 = FindModule("kernel32.dll");
  EXPECT_STRCASEEQ(k32->path, "C:\\windows\\system32\\kernel32.dll");
  snprintf(line, sizeof line, "kernel32.dll' at %X\n", k32->base);
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.rfind("Loading module '", at), std::string::npos);
  EXPECT_EQ(FindModule("pefix.dll"), nullptr);

  // First stop: the library is loaded (EAX its handle, EBX its fix_alpha). It was listed
  // already at its load event, while the program ran on.
  dll_seen_running = false;
  ASSERT_TRUE(RunToNextStop());
  EXPECT_TRUE(dll_seen_running);
  ModuleRecord* lib = FindModule("pefix.dll");
  ASSERT_TRUE(lib);
  EXPECT_EQ(lib->base, Registers.eax);
  EXPECT_EQ(sym_address_of("fix_alpha", lib), Registers.ebx);
  EXPECT_EQ(Text(Registers.eip, Registers.ebx), "<pefix.dll>+/fix_alpha");
  EXPECT_EQ(FindModuleByAddress(Registers.ebx), lib);

  // Second stop: freed, and its symbols with it.
  uint32_t alpha = Registers.ebx;
  ASSERT_TRUE(RunToNextStop());
  EXPECT_EQ(FindModule("pefix.dll"), nullptr);
  EXPECT_EQ(sym_address_of("fix_alpha", nullptr), 0u);
  EXPECT_EQ(FindModuleByAddress(alpha), nullptr);
  EXPECT_NE(
      LogText().find("Unloading module " + exe.substr(0, exe.rfind('\\') + 1) + "pefix.dll\n"),
      std::string::npos);
}

TEST_F(ModulesWine, SystemDllExportsNameTheirAddresses) {
  ASSERT_TRUE(StartToEntry("loop42.exe"));
  ModuleRecord* k32 = FindModule("KERNEL32.DLL");
  ASSERT_TRUE(k32);
  uint32_t create = sym_address_of("CreateFileA", k32);
  ASSERT_NE(create, 0u);
  // Wine maps its system DLLs at the same address in every process: ours agrees.
  EXPECT_EQ(create,
            (uint32_t)(uintptr_t)GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateFileA"));
  EXPECT_EQ(Text(Registers.eip, create), "<kernel32.dll>+/CreateFileA");
  EXPECT_EQ(Text(Registers.eip, create + 5), "<kernel32.dll>+/CreateFileA+/0x5");
  EXPECT_GT(k32->export_count, 500u);
  EXPECT_GT(k32->section_count, 2u);
  EXPECT_EQ(SectionAddress(k32, 1, 0), k32->sections[0].address);
  // The whole list answers the region walk too: every module starts an image allocation.
  for (ModuleRecord* m = NextModule(nullptr); m; m = NextModule(m)) {
    EXPECT_NE(RegionStart(m->base), 0u) << m->path;
  }
}

}  // namespace
