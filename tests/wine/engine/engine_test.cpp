// The engine against real programs under Wine: life cycle, registers, memory, the read-only
// prompt, code blocks and regions.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/breakpoints.h"
#include "engine/codeblock.h"
#include "engine/memory.h"
#include "engine/pagecache.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "harness.h"
#include "settings/settings.h"

namespace {

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    Arguments[0] = 0;
    WriteReadOnly = 0;
    HarnessStart();
  }
  void TearDown() override { HarnessStop(); }
};

uint8_t RawByte(uint32_t address) {
  uint8_t b = 0;
  SIZE_T n = 0;
  ReadProcessMemory((HANDLE)ProgramProcessHandle(), (LPCVOID)(uintptr_t)address, &b, 1, &n);
  return b;
}

// Until the sleeper's exported counter shows its loop running (at most 20 s).
bool WaitForNaps(HANDLE process, const std::string& path) {
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!image) return false;
  uintptr_t naps = (uintptr_t)GetProcAddress(image, "Naps");
  // Where the image lies in its own process: its preferred base, taken from the headers.
  const uint8_t* base = (const uint8_t*)image;
  uint32_t pe = *(const uint32_t*)(base + 0x3C);
  uint32_t preferred = *(const uint32_t*)(base + pe + 24 + 28);
  FreeLibrary(image);
  if (!naps) return false;
  uintptr_t address = naps - (uintptr_t)image + preferred;
  for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
    uint32_t value = 0;
    SIZE_T n = 0;
    if (ReadProcessMemory(process, (LPCVOID)address, &value, 4, &n) && n == 4 && value >= 1)
      return true;
  }
  return false;
}

uint32_t RunToExit() {
  if (IsPaused()) RunPause();
  EXPECT_TRUE(PumpUntil(IsExited));
  return ExitCode();
}

TEST_F(Engine, StartRunsToTheEntryThenToTheExitCodeAndUnloads) {
  EXPECT_EQ(ProgramProcessId(), NO_PROGRAM_ID);
  EXPECT_TRUE(CloseProgram());  // nothing loaded: succeeds
  RunPause();                   // nothing loaded: nothing happens
  EXPECT_EQ(RunState(), RUN_None);
  EXPECT_FALSE(RestartProgram());

  ASSERT_TRUE(StartProgram(TargetPath("loop42.exe").c_str()));
  EXPECT_EQ(RunState(), RUN_Started);
  EXPECT_EQ(Events, (std::vector<int>{EVN_Update, EVN_Load}));
  EXPECT_FALSE(StartProgram(TargetPath("loop42.exe").c_str()));  // one program at a time
  char path[PROGRAM_PATH_SIZE];
  EXPECT_TRUE(ProgramPath(path));
  EXPECT_STREQ(path, TargetPath("loop42.exe").c_str());
  EXPECT_NE(ProgramProcessId(), NO_PROGRAM_ID);
  RunPause();  // not yet at its first exception: nothing happens
  EXPECT_EQ(RunState(), RUN_Started);

  // The loader breakpoint: EVN_Update, EVN_Pause from the stop, EVN_Initiate after it; then the
  // run to the entry point stops there.
  ClearEvents();
  ASSERT_TRUE(PumpUntil(IsPaused) && !Events.empty());
  ASSERT_TRUE(PumpUntil([] { return IsPaused() && Registers.eip == ProgramEntryPoint(); }));
  std::vector<int> want = {EVN_Update, EVN_Pause, EVN_Initiate, EVN_Run, EVN_Update, EVN_Pause};
  std::vector<int> seen;
  for (int e : Events)
    if (e != EVN_Update || seen.empty() || seen.back() != EVN_Update) seen.push_back(e);
  // DLL loads add EVN_Update on the way; the order of the stops is what counts.
  std::vector<int> stops;
  for (int e : seen)
    if (e != EVN_Update) stops.push_back(e);
  EXPECT_EQ(stops, (std::vector<int>{EVN_Pause, EVN_Initiate, EVN_Run, EVN_Pause}));
  EXPECT_NE(ProgramEntryPoint(), 0u);
  EXPECT_EQ(CurrentEip(), ProgramEntryPoint());
  EXPECT_EQ(TemporaryBreakpoint(), 0u);  // removed at the stop
  EXPECT_NE(RawByte(ProgramEntryPoint()), 0xCC);

  ClearEvents();
  EXPECT_EQ(RunToExit(), 42u);
  EXPECT_EQ(Events.back(), EVN_Exit);
  ClearEvents();
  EXPECT_TRUE(CloseProgram());
  EXPECT_EQ(Events, (std::vector<int>{EVN_Unload, EVN_Update}));
  EXPECT_EQ(RunState(), RUN_None);
  EXPECT_EQ(ProgramProcessId(), NO_PROGRAM_ID);
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_FALSE(ProgramPath(path));
  EXPECT_STREQ(path, "");
  RegisterSnapshot zero = {};
  EXPECT_EQ(memcmp(&Registers, &zero, sizeof zero), 0);
}

TEST_F(Engine, BadPathsFailAndLeaveNothingLoaded) {
  EXPECT_FALSE(StartProgram(TargetPath("no-such-program.exe").c_str()));
  EXPECT_EQ(RunState(), RUN_None);
  EXPECT_TRUE(Events.empty());
}

TEST_F(Engine, AWorkerThreadEndingTheProcessGivesItsExitCode) {
  ASSERT_TRUE(StartToEntry("worker.exe"));
  EXPECT_EQ(RunToExit(), 5u);
}

TEST_F(Engine, ArgumentsAreTheProgramsWholeCommandLine) {
  char out[MAX_PATH];
  GetTempPathA(sizeof out, out);
  strcat(out, "qk-args-out.txt");
  DeleteFileA(out);
  SetEnvironmentVariableA("QK_ARGS_OUT", out);
  strcpy(Arguments, "first \"second word\" third");
  ASSERT_TRUE(StartToEntry("args.exe"));
  EXPECT_EQ(RunToExit(), 3u);  // argc
  SetEnvironmentVariableA("QK_ARGS_OUT", nullptr);
  char got[512] = {};
  FILE* f = fopen(out, "rb");
  ASSERT_NE(f, nullptr);
  size_t n = fread(got, 1, sizeof got - 1, f);
  fclose(f);
  EXPECT_EQ(std::string(got, n), "first \"second word\" third");
}

TEST_F(Engine, AttachToARunningProgramThenPauseAndUnload) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string path = TargetPath("sleeper.exe");
  ASSERT_TRUE(CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &pi));
  // Attached while the system still starts it, the program would meet its loader breakpoint
  // with us: wait until its own loop counts naps.
  ASSERT_TRUE(WaitForNaps(pi.hProcess, path));
  EXPECT_FALSE(AttachProcess(GetCurrentProcessId()));  // never ourselves
  EXPECT_TRUE(Events.empty());
  ASSERT_TRUE(AttachProcess(pi.dwProcessId));
  EXPECT_EQ(RunState(), RUN_Running);
  EXPECT_EQ(Events, (std::vector<int>{EVN_Update, EVN_Load}));
  EXPECT_EQ(ProgramProcessId(), pi.dwProcessId);
  EXPECT_EQ(ProgramThreadId(), pi.dwThreadId);
  char exe[PROGRAM_PATH_SIZE];
  ProgramPath(exe);
  EXPECT_NE(strstr(exe, "sleeper.exe"), nullptr) << exe;
  // The attach's own break comes on a thread of the system's making: it stops nothing.
  DWORD until = GetTickCount() + 500;
  while (GetTickCount() < until) PumpDebugEvents();
  EXPECT_EQ(RunState(), RUN_Running);
  RunPause();
  EXPECT_TRUE(IsPaused());
  EXPECT_NE(Registers.eip, 0u);
  EXPECT_NE(Registers.esp, 0u);
  EXPECT_TRUE(CloseProgram());  // paused: terminated
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 5000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST_F(Engine, RegisterSnapshotRoundTripAndSetEip) {
  ASSERT_TRUE(StartToEntry("marks.exe"));
  ASSERT_TRUE(RunToNextStop());
  RegisterSnapshot before;
  ASSERT_TRUE(ReadRegisters(&before));
  // The information block is the thread's own: its Self field points at itself.
  uint32_t self = 0;
  ASSERT_NE(before.tib, 0u);
  ASSERT_EQ(ReadMemory(before.tib + 24, 4, &self), 4u);
  EXPECT_EQ(self, before.tib);

  RegisterSnapshot changed = before;
  changed.edi = 0x01020304;
  changed.esi = 0xA5A5A5A5;
  changed.ebp = before.ebp + 0;  // frames stay walkable
  changed.last_error = 0x57;
  for (int i = 0; i < 80; i++) changed.fpu[i] = (uint8_t)(i * 3);
  ASSERT_TRUE(WriteRegisters(&changed));
  RegisterSnapshot back;
  ASSERT_TRUE(ReadRegisters(&back));
  EXPECT_EQ(memcmp(&back, &changed, sizeof back), 0);
  EXPECT_EQ(memcmp(&Registers, &changed, sizeof back), 0);  // the current one too

  SetEip(before.ecx);  // ExitSeven
  EXPECT_EQ(CurrentEip(), before.ecx);
  EXPECT_EQ(RunToExit(), 7u);
}

TEST_F(Engine, MemoryWrittenReadsBackAndTheProgramSeesIt) {
  ASSERT_TRUE(StartToEntry("marks.exe"));
  ASSERT_TRUE(RunToNextStop());
  uint32_t scratch = Registers.ebx, value = 0;
  ASSERT_EQ(ReadMemory(scratch, 4, &value), 4u);
  EXPECT_EQ(value, 0x10u);
  uint32_t put = 0x20;
  EXPECT_EQ(WriteMemory(scratch, 4, &put), 4u);
  EXPECT_EQ(ReadMemory(scratch, 4, &value), 4u);
  EXPECT_EQ(value, 0x20u);
  EXPECT_EQ(ReadMemory(0x10, 4, &value), 0u);  // nothing mapped there
  EXPECT_EQ(WriteMemory(0x10, 4, &put), 0u);
  EXPECT_EQ(RunToExit(), 0x21u);  // Scratch + the constant's low byte
}

TEST_F(Engine, BreakpointBytesReadAsTheProgramsOwn) {
  ASSERT_TRUE(StartToEntry("loop42.exe"));
  uint32_t at = ProgramEntryPoint() + 3;
  uint8_t original[8];
  ASSERT_EQ(ReadMemory(at - 2, 8, original), 8u);
  ASSERT_TRUE(SetTemporaryBreakpoint(at));
  uint8_t seen[8];
  ASSERT_EQ(ReadMemory(at - 2, 8, seen), 8u);
  EXPECT_EQ(memcmp(seen, original, 8), 0);
  EXPECT_EQ(RawByte(at), 0xCC);
  // A write over the breakpoint's byte becomes its saved byte; the breakpoint stays armed, and
  // removing it leaves the new byte.
  uint8_t nop = 0x90;
  ASSERT_EQ(WriteMemory(at, 1, &nop), 1u);
  EXPECT_EQ(RawByte(at), 0xCC);
  ASSERT_EQ(ReadMemory(at, 1, seen), 1u);
  EXPECT_EQ(seen[0], 0x90);
  RemoveTemporaryBreakpoint();
  EXPECT_EQ(RawByte(at), 0x90);
}

TEST_F(Engine, CachedReadsEqualRawReadsAcrossPagesAndHoles) {
  ASSERT_TRUE(StartToEntry("marks.exe"));
  ASSERT_TRUE(RunToNextStop());
  uint32_t big = Registers.edx, esp = Registers.esp;
  ASSERT_TRUE(SetTemporaryBreakpoint(ProgramEntryPoint() + 1));
  RefreshRegions();
  // Addresses near region ends (readable next to unreadable), in the image, on the stack and in
  // the big array; sizes from one byte to several pages.
  std::vector<uint32_t> starts = {ProgramEntryPoint() - 5, ProgramImageBase(), big + 4090, esp - 64,
                                  0x1000};
  for (int32_t i = 0; i < RegionCount() && starts.size() < 60; i += 3) {
    const MemoryRegion* r = RegionAt(i);
    starts.push_back(r->BaseAddress + r->RegionSize - 3);
  }
  const uint32_t sizes[] = {1, 2, 7, 4096, 4097, 8192, 9000, 70000};
  std::vector<uint8_t> cached(70000), raw(70000);
  int compared = 0;
  for (uint32_t start : starts) {
    for (uint32_t size : sizes) {
      uint32_t a = ReadMemory(start, size, cached.data());
      uint32_t b = ReadMemoryRaw(start, size, raw.data());
      uint32_t t = TemporaryBreakpoint();
      if (b && t - start < size) raw[t - start] = TemporaryBreakpointByte();
      ASSERT_EQ(a, b) << std::hex << start << " " << size;
      ASSERT_EQ(memcmp(cached.data(), raw.data(), a), 0) << std::hex << start << " " << size;
      compared++;
    }
  }
  EXPECT_GT(compared, 40);
  // Served from the cache once filled, and refilled after a write.
  InvalidateMemoryCache();
  uint8_t byte;
  PageCacheStats s0 = PageCacheCounts();
  for (int i = 0; i < 100; i++) ReadMemory(big + i, 1, &byte);
  PageCacheStats s1 = PageCacheCounts();
  EXPECT_EQ(s1.fills - s0.fills, 1u);
  uint8_t put = 0x77;
  ASSERT_EQ(WriteMemory(big + 5, 1, &put), 1u);
  ASSERT_EQ(ReadMemory(big + 5, 1, &byte), 1u);
  EXPECT_EQ(byte, 0x77);
}

// Presses `button` in every "Write protection enabled" box that shows while `run` is set and
// counts them.
struct PromptAnswerer {
  int button;
  volatile bool run = true;
  volatile int answered = 0;
  std::thread worker;
  explicit PromptAnswerer(int b) : button(b) {
    worker = std::thread([this] {
      while (run) {
        HWND box = FindWindowA("#32770", "Write protection enabled");
        if (box && IsWindowVisible(box)) {
          Sleep(100);  // a button press posted while the box is still being set up is lost
          answered = answered + 1;
          PostMessageA(box, WM_COMMAND, button, 0);
          while (run && IsWindow(box)) Sleep(10);
        }
        Sleep(10);
      }
    });
  }
  ~PromptAnswerer() {
    run = false;
    worker.join();
  }
};

uint32_t ProtectAt(uint32_t address) {
  MEMORY_BASIC_INFORMATION m;
  VirtualQueryEx((HANDLE)ProgramProcessHandle(), (LPCVOID)(uintptr_t)address, &m, sizeof m);
  return m.Protect;
}

TEST_F(Engine, ReadOnlyConstantAsksBeforeItIsWritten) {
  ASSERT_TRUE(StartToEntry("marks.exe"));
  ASSERT_TRUE(RunToNextStop());
  uint32_t constant = Registers.eax, value = 0;
  ASSERT_EQ(ProtectAt(constant), (uint32_t)PAGE_READONLY);
  uint32_t put = 0x11223305;
  {
    PromptAnswerer cancel(IDCANCEL);
    EXPECT_EQ(WriteMemoryChecked(constant, 4, &put), 0u);
    EXPECT_EQ(cancel.answered, 1);
  }
  ReadMemory(constant, 4, &value);
  EXPECT_EQ(value, 0x11223301u);
  {
    PromptAnswerer ok(IDOK);
    EXPECT_EQ(WriteMemoryChecked(constant, 4, &put), 4u);
    EXPECT_EQ(ok.answered, 1);
  }
  ReadMemory(constant, 4, &value);
  EXPECT_EQ(value, 0x11223305u);
  EXPECT_EQ(ProtectAt(constant), (uint32_t)PAGE_READONLY);
  {
    PromptAnswerer none(IDCANCEL);
    WriteReadOnly = 1;
    put = 0x11223306;
    EXPECT_EQ(WriteMemoryChecked(constant, 4, &put), 4u);
    EXPECT_EQ(none.answered, 0);
  }
  // Code (EXECUTE_READ) is written without a prompt.
  WriteReadOnly = 0;
  {
    PromptAnswerer none(IDCANCEL);
    uint8_t code;
    ReadMemory(ProgramEntryPoint(), 1, &code);
    EXPECT_EQ(WriteMemoryChecked(ProgramEntryPoint(), 1, &code), 1u);
    EXPECT_EQ(none.answered, 0);
  }
  EXPECT_EQ(RunToExit(), 0x16u);  // the program read the new constant
}

TEST_F(Engine, CheckedWriteAcrossRegionsGivesEachItsOwnProtection) {
  ASSERT_TRUE(StartToEntry("marks.exe"));
  ASSERT_TRUE(RunToNextStop());
  RefreshRegions();
  // Two neighbouring committed regions of the image with different protections, the first
  // read-only.
  uint32_t boundary = 0, first = 0, second = 0;
  for (int32_t i = 0; i + 1 < RegionCount(); i++) {
    const MemoryRegion* a = RegionAt(i);
    const MemoryRegion* b = RegionAt(i + 1);
    if (a->AllocationBase == ProgramImageBase() && b->AllocationBase == ProgramImageBase() &&
        a->State == MEM_COMMIT && b->State == MEM_COMMIT && (a->Protect & PAGE_READONLY) &&
        a->Protect != b->Protect && a->BaseAddress + a->RegionSize == b->BaseAddress) {
      boundary = b->BaseAddress, first = a->Protect, second = b->Protect;
      break;
    }
  }
  ASSERT_NE(boundary, 0u) << "no read-only region followed by another in the image";
  uint8_t bytes[8];
  ASSERT_EQ(ReadMemory(boundary - 4, 8, bytes), 8u);
  WriteReadOnly = 1;
  EXPECT_EQ(WriteMemoryChecked(boundary - 4, 8, bytes), 8u);
  EXPECT_EQ(ProtectAt(boundary - 4), first);
  EXPECT_EQ(ProtectAt(boundary), second);
}

TEST_F(Engine, RemoteGetWindowLongRunsInTheProgramWithoutNx) {
  ASSERT_TRUE(StartToEntry("window_nonx.exe"));
  ASSERT_TRUE(RunToNextStop());
  RegisterSnapshot before = Registers;
  uint8_t stack_before[64];
  ASSERT_EQ(ReadMemory(before.esp - 64, 64, stack_before), 64u);
  uint32_t value = 0;
  EXPECT_TRUE(RemoteGetWindowLong(before.eax, GWLP_USERDATA, &value));
  EXPECT_EQ(value, before.ebx);
  RegisterSnapshot after;
  ReadRegisters(&after);
  EXPECT_EQ(memcmp(&after, &before, sizeof after), 0);
  uint8_t stack_after[64];
  ASSERT_EQ(ReadMemory(before.esp - 64, 64, stack_after), 64u);
  // The block's own bytes are gone; what the call pushed below them may stay, as any call
  // leaves its dead stack.
  EXPECT_EQ(memcmp(stack_after + 64 - 20, stack_before + 64 - 20, 20), 0);
  EXPECT_EQ(RunState(), RUN_Paused);
}

TEST_F(Engine, RemoteGetWindowLongFailsCleanlyUnderNx) {
  ASSERT_TRUE(StartToEntry("window_nx.exe"));
  ASSERT_TRUE(RunToNextStop());
  RegisterSnapshot before = Registers;
  uint32_t value = 0x1234;
  EXPECT_FALSE(RemoteGetWindowLong(before.eax, GWLP_USERDATA, &value));
  EXPECT_EQ(value, 0x1234u);
  RegisterSnapshot after;
  ReadRegisters(&after);
  EXPECT_EQ(memcmp(&after, &before, sizeof after), 0);
  EXPECT_EQ(RunState(), RUN_Paused);
  // Nothing was left pending: the program still runs and stops.
  RunPause();
  PumpUntil([] { return false; }, 200);
  EXPECT_EQ(RunState(), RUN_Running);
  RunPause();
  EXPECT_TRUE(IsPaused());
}

TEST_F(Engine, RegionsDescribeTheCodeSection) {
  ASSERT_TRUE(StartToEntry("loop42.exe"));
  RefreshRegions();
  ASSERT_GT(RegionCount(), 4);
  for (int32_t i = 1; i < RegionCount(); i++)
    ASSERT_GE(RegionAt(i)->BaseAddress, RegionAt(i - 1)->BaseAddress + RegionAt(i - 1)->RegionSize);
  uint32_t entry = ProgramEntryPoint();
  MEMORY_BASIC_INFORMATION m;
  ASSERT_EQ(VirtualQueryEx((HANDLE)ProgramProcessHandle(), (LPCVOID)(uintptr_t)entry, &m, sizeof m),
            sizeof m);
  char want[REGION_TEXT_SIZE], text[REGION_TEXT_SIZE];
  snprintf(want, sizeof want, "IMAGE\t%08X %08X [%X] COMMIT {EXECUTE_READ}",
           (unsigned)(uintptr_t)m.AllocationBase, (unsigned)(uintptr_t)m.BaseAddress,
           (unsigned)m.RegionSize);
  EXPECT_TRUE(RegionDescription(entry, text));
  EXPECT_STREQ(text, want);
  EXPECT_EQ((uint32_t)(uintptr_t)m.AllocationBase, ProgramImageBase());
  EXPECT_TRUE(RegionIsExecutable(entry));
  EXPECT_EQ(RegionStart(entry), (uint32_t)(uintptr_t)m.BaseAddress);
  EXPECT_FALSE(RegionIsExecutable(Registers.esp));
}

}  // namespace
