// The event pump and breakpoints against real programs under Wine: every kind of exception
// with its description and its way to the program's own handlers, debug strings in the log,
// breakpoints in a loop and in a library that arrives later, and programs with many threads.
#include "engine/pump.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "engine/breakpoints.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "engine/target.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "harness.h"
#include "settings/settings.h"

namespace {

class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    Arguments[0] = 0;
    HarnessStart();
  }
  void TearDown() override {
    HarnessStop();
    Arguments[0] = 0;
  }
};

bool Stopped() { return RunState() == RUN_Paused || RunState() == RUN_Exited; }

// Resumes and pumps to the next stop or the exit; answers whether it paused.
bool Resume() {
  if (IsPaused()) RunPause();
  return PumpUntil(Stopped) && IsPaused();
}

std::string Description() {
  char text[STOP_TEXT_SIZE];
  return StopDescription(text) ? text : "";
}

uint8_t RawByte(uint32_t address) {
  uint8_t b = 0;
  SIZE_T n = 0;
  ReadProcessMemory((HANDLE)ProgramProcessHandle(), (LPCVOID)(uintptr_t)address, &b, 1, &n);
  return b;
}

// Starts a target with arguments and brings it to its entry point.
void StartWith(const char* name, const char* arguments) {
  snprintf(Arguments, sizeof Arguments, "\"%s\" %s", TargetPath(name).c_str(), arguments);
  ASSERT_TRUE(StartToEntry(name));
}

// The whole log written while `run` ran.
template <typename Run>
std::string Logged(Run run) {
  log_open();
  std::string path = log_path();
  run();
  log_close();
  std::string text;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
  }
  return text;
}

// ---- exceptions --------------------------------------------------------------------------

struct ExceptionCase {
  const char* kind;
  const char* description;
  uint32_t code;
};

TEST_F(Pump, EachKindOfExceptionStopsWithItsDescriptionAndEndsTheProgramAsWithoutUs) {
  const ExceptionCase cases[] = {
      {"null", "Access violation", 0xC0000005},
      {"div", "Int divide by zero", 0xC0000094},
      {"ud2", "Illegal instruction", 0xC000001D},
      {"hlt", "Priv instruction", 0xC0000096},
      {"raise", "Unknown exception 0xE0001234", 0xE0001234},
  };
  for (const ExceptionCase& c : cases) {
    SCOPED_TRACE(c.kind);
    StartWith("faults.exe", c.kind);
    // The first chance stops; resumed, the program's handlers (none) see it, and the second
    // chance stops again; resumed again, the program ends with the exception's code.
    ASSERT_TRUE(Resume());
    EXPECT_EQ(LastExceptionCode(), c.code);
    EXPECT_EQ(Description(), c.description);
    ASSERT_TRUE(Resume());
    EXPECT_EQ(LastExceptionCode(), c.code);
    EXPECT_FALSE(Resume());
    EXPECT_TRUE(IsExited());
    EXPECT_EQ(ExitCode(), c.code);
    CloseProgram();
  }
  // A breakpoint instruction in the program stops it after the int3 and goes on from there.
  StartWith("faults.exe", "int3");
  ASSERT_TRUE(Resume());
  EXPECT_EQ(Description(), "Breakpoint");
  uint8_t before;
  ASSERT_EQ(ReadMemory(Registers.eip - 1, 1, &before), 1u);
  EXPECT_EQ(before, 0xCC);
  // The program's last error, in the system's words.
  EXPECT_EQ(Registers.last_error, 2u);
  char text[STOP_TEXT_SIZE], want[STOP_TEXT_SIZE];
  ASSERT_TRUE(LastErrorText(text));
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), want, sizeof want, nullptr);
  while (n > 0 && (want[n - 1] == '\n' || want[n - 1] == '\r' || want[n - 1] == ' ')) n--;
  want[n] = 0;
  EXPECT_STREQ(text, want);
  EXPECT_GT(strlen(text), 0u);
  EXPECT_FALSE(Resume());
  EXPECT_EQ(ExitCode(), 3u);
}

TEST_F(Pump, ExceptionsTheProgramHandlesItselfReachItsHandlers) {
  // A C++ throw, the C++ exception code raised under a handler, a null write under a handler
  // that skips it, and IsBadReadPtr, which probes under the system's own handler.
  ASSERT_TRUE(StartToEntry("handlers.exe"));
  int stops = 0;
  while (Resume()) {
    EXPECT_NE(LastExceptionCode(), 0u);
    ASSERT_LT(++stops, 20);
  }
  EXPECT_GE(stops, 3);  // the raise, the null write and IsBadReadPtr each stopped first
  EXPECT_EQ(ExitCode(), 63u);
}

// ---- debug strings -----------------------------------------------------------------------

TEST_F(Pump, DebugStringsReachTheLogWholeAndOurLinesStartOnTheirOwn) {
  std::string log = Logged([] {
    ASSERT_TRUE(StartToEntry("strings.exe"));
    EXPECT_FALSE(Resume());
    EXPECT_EQ(ExitCode(), 0u);
  });
  std::string long_text;
  for (int i = 0; i < 199; i++) long_text += (char)('A' + i % 26);
  EXPECT_NE(log.find(long_text), std::string::npos);
  EXPECT_NE(log.find("wide \xE9t\xE9 text\n"), std::string::npos);  // UTF-16 as ANSI text
  // The program's text stays as it is; the debugger's next line starts on a new line.
  size_t at = log.find("no line feed");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(log[at + strlen("no line feed")], '\n');
  EXPECT_NE(log.find("DEBUG_EVENT: EXIT_PROCESS", at), std::string::npos);
  EXPECT_NE(log.find("exited with code 0 (0x0)"), std::string::npos);
}

TEST_F(Pump, EveryStringOfAFloodThroughOneBufferArrives) {
  std::string log = Logged([] {
    StartWith("strings.exe", "3000");
    EXPECT_FALSE(Resume());
  });
  for (unsigned i = 0; i < 3000; i++) {
    char line[32];
    snprintf(line, sizeof line, "flood %07u\n", i);
    ASSERT_NE(log.find(line), std::string::npos) << line;
  }
}

// ---- breakpoints -------------------------------------------------------------------------

TEST_F(Pump, ABreakpointInALoopStopsOnEveryPass) {
  StartWith("loop.exe", "25");
  ASSERT_TRUE(Resume());  // the compiled-in stop with the addresses
  uint32_t pass = Registers.eax, counter = Registers.ebx;
  char text[32];
  snprintf(text, sizeof text, "0x%X", pass);
  BreakpointRecord* bp = AddBreakpoint(text);
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->address, pass);
  EXPECT_EQ(RawByte(pass), 0xCC);
  unsigned stops = 0;
  while (Resume()) {
    ASSERT_EQ(Registers.eip, pass);
    ASSERT_EQ(LastExceptionCode(), 0x80000003u);
    uint32_t seen = 0;
    ASSERT_EQ(ReadMemory(counter, 4, &seen), 4u);
    ASSERT_EQ(seen, stops);  // stopped before the pass counts itself
    stops++;
  }
  EXPECT_EQ(stops, 25u);
  EXPECT_EQ(ExitCode(), 25u);
}

TEST_F(Pump, ToggleTwiceRestoresTheProgramsByte) {
  StartWith("loop.exe", "1");
  ASSERT_TRUE(Resume());
  uint32_t pass = Registers.eax;
  uint8_t original = RawByte(pass);
  ToggleBreakpoint(pass);
  EXPECT_TRUE(HasBreakpointAt(pass));
  EXPECT_EQ(RawByte(pass), 0xCC);
  uint8_t seen;
  ASSERT_EQ(ReadMemory(pass, 1, &seen), 1u);
  EXPECT_EQ(seen, original);
  ToggleBreakpoint(pass);
  EXPECT_FALSE(HasBreakpointAt(pass));
  EXPECT_EQ(BreakpointCount(), 0);
  EXPECT_EQ(RawByte(pass), original);
  EXPECT_FALSE(Resume());
  EXPECT_EQ(ExitCode(), 1u);
}

// ---- threads -----------------------------------------------------------------------------

TEST_F(Pump, AWorkerAtABreakpointBecomesTheDebuggedThreadAndTheProgramStaysWhole) {
  StartWith("threads.exe", "bp");
  ASSERT_TRUE(Resume());
  uint32_t hit = Registers.eax, main_thread = ProgramThreadId();
  char text[32];
  snprintf(text, sizeof text, "0x%X", hit);
  ASSERT_NE(AddBreakpoint(text), nullptr);
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(Resume()) << i;
    EXPECT_EQ(Registers.eip, hit);
    EXPECT_NE(ProgramThreadId(), main_thread);
  }
  EXPECT_FALSE(Resume());
  EXPECT_EQ(ExitCode(), 0u);  // the worker's sum and count came out right
}

TEST_F(Pump, AWorkersFaultStopsOnceAtTheSecondChanceAndDoesNotFreezeUs) {
  StartWith("threads.exe", "fault");
  ASSERT_TRUE(Resume());
  uint32_t main_thread = ProgramThreadId();
  ASSERT_TRUE(Resume());  // the worker's first chance went to its handlers; the second stops
  EXPECT_EQ(LastExceptionCode(), 0xC0000005u);
  EXPECT_NE(ProgramThreadId(), main_thread);
  EXPECT_FALSE(Resume());
  EXPECT_EQ(ExitCode(), 0xC0000005u);
}

TEST_F(Pump, ExitProcessInAWorkerIsSeenWithItsExitCode) {
  std::string log = Logged([] {
    ASSERT_TRUE(StartToEntry("worker.exe"));
    EXPECT_FALSE(Resume());
    EXPECT_EQ(ExitCode(), 5u);
  });
  EXPECT_NE(log.find("exited with code 5 (0x5)"), std::string::npos);
}

// Stands in for the module list: when bpdll.dll is mapped (its fixed base shows among the
// regions), its DllWork entry is defined; when it is gone, the entry goes.
uint32_t dll_work_rva = 0;
ModuleRecord* dll_module = nullptr;

void DefineLibraryWhenMapped(int event) {
  if (event != EVN_Update || !TargetLoaded()) return;
  MEMORY_BASIC_INFORMATION m;
  bool mapped = VirtualQueryEx((HANDLE)ProgramProcessHandle(), (LPCVOID)0x6A000000, &m, sizeof m) ==
                    sizeof m &&
                m.State == MEM_COMMIT && (uintptr_t)m.AllocationBase == 0x6A000000;
  if (mapped && !dll_module) {
    dll_module = modtab_add(0x6A000000, 0x6A100000, "bpdll.dll", "bpdll.dll", false, 0);
    QK_DefineEntry("DllWork", 0x6A000000 + dll_work_rva, nullptr, nullptr);
    ResolveBreakpoints();
  }
}

TEST_F(Pump, ABreakpointByNameInALibraryAWorkerLoadsArmsWhenItArrives) {
  HMODULE image =
      LoadLibraryExA(TargetPath("bpdll.dll").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  ASSERT_NE(image, nullptr);
  dll_work_rva = (uint32_t)((uintptr_t)GetProcAddress(image, "DllWork") - (uintptr_t)image);
  FreeLibrary(image);
  dll_module = nullptr;
  SetExtraEventReaction(DefineLibraryWhenMapped);
  // Set by name before the program even starts: unresolved until the library is there.
  BreakpointRecord* bp = AddBreakpoint("DllWork");
  ASSERT_NE(bp, nullptr);
  EXPECT_EQ(bp->address, 0u);
  StartWith("threads.exe", "dll");
  ASSERT_TRUE(Resume());  // the compiled-in stop
  ASSERT_TRUE(Resume());  // DllWork
  EXPECT_EQ(bp->address, 0x6A000000 + dll_work_rva);
  EXPECT_EQ(Registers.eip, bp->address);
  EXPECT_FALSE(Resume());
  EXPECT_EQ(ExitCode(), 41u);
  SetExtraEventReaction(nullptr);
  CloseProgram();
  modtab_remove(dll_module);
  sym_drop_all();
}

TEST_F(Pump, ThreeHundredThreadsLeaveOurHandlesWhereTheyWere) {
  StartWith("threads.exe", "many");
  ASSERT_TRUE(Resume());
  int32_t before = OwnHandleCount();
  ASSERT_GT(before, 0) << "no handle count";
  EXPECT_FALSE(Resume());
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_LE(OwnHandleCount(), before);
}

}  // namespace
