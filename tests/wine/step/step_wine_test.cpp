// Stepping, run-until, step back and data guards against the target programs under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/index.h"
#include "core/zone.h"
#include "engine/breakpoints.h"
#include "engine/frames.h"
#include "engine/guard.h"
#include "engine/history.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/stepbind.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "harness.h"
#include "settings/settings.h"

namespace {

constexpr uint32_t STOP_MS = 10000;

class Stepping : public ::testing::Test {
 protected:
  void SetUp() override {
    Arguments[0] = 0;
    CpuViewMode = 1;
    TraceOverLibraryCalls = 1;
    HarnessStart();
  }
  void TearDown() override { HarnessStop(); }
  // Starts the target and runs it to its first compiled-in stop; the program's own module is
  // made known the way the module list would.
  void StartAtFirstStop(const char* name) {
    ASSERT_TRUE(StartToEntry(name));
    uint32_t base = ProgramImageBase(), header = 0, image_size = 0;
    ASSERT_EQ(ReadMemory(base + 0x3C, 4, &header), 4u);
    ASSERT_EQ(ReadMemory(base + header + 0x50, 4, &image_size), 4u);
    char path[PROGRAM_PATH_SIZE];
    ProgramPath(path);
    modtab_add(base, base + image_size, name, path, true, ProgramEntryPoint());
    modtab_set_program(path);
    ASSERT_TRUE(RunToNextStop());
  }
  // Let the step or run-until that was just given run to its stop.
  static void Await() { ASSERT_TRUE(AwaitStop(STOP_MS) && RunState() == RUN_Paused); }
};

bool InProgram(uint32_t address) { return mod_by_address(address) == mod_program(); }

// No step, run-until or temporary breakpoint is left, and the stop's registers are free of the
// trap flag.
void ExpectNothingLeft() {
  EXPECT_EQ(CurrentStep(), nullptr);
  EXPECT_EQ(CurrentRunTo(), nullptr);
  EXPECT_EQ(TemporaryBreakpoint(), 0u);
  EXPECT_EQ(Registers.eflags & 0x100, 0u);
}

TEST_F(Stepping, StepOverACallStopsAfterItAndAFaultInsideLeavesNothingBehind) {
  StartAtFirstStop("steps.exe");
  uint32_t call = Registers.eip, outer = Registers.ecx, after = Registers.edx;
  // A breakpoint in the called function ends the step there.
  char text[32];
  snprintf(text, sizeof text, "0x%X", outer);
  BreakpointRecord* bp = AddBreakpoint(text);
  ASSERT_TRUE(bp && bp->address == outer);
  StepCommand(1);
  Await();
  EXPECT_EQ(Registers.eip, outer);
  ExpectNothingLeft();
  uint8_t byte = 0;
  ReadMemoryRaw(after, 1, &byte);
  EXPECT_NE(byte, 0xCC);
  DeleteBreakpoint(bp);
  // Back to the call (the step was one resume), which this time runs over whole.
  ASSERT_TRUE(StepBack());
  ASSERT_EQ(Registers.eip, call);
  StepCommand(1);
  Await();
  EXPECT_EQ(Registers.eip, after);
  EXPECT_EQ(Registers.eax, 9u);  // Outer ran whole
  ExpectNothingLeft();

  // Step into the library call with TraceOverLibraryCalls off: it is entered, its return
  // address on top of the stack.
  ASSERT_TRUE(RunToNextStop());
  after = Registers.edx;
  TraceOverLibraryCalls = 0;
  StepCommand(0);
  Await();
  EXPECT_FALSE(InProgram(Registers.eip));
  uint32_t top = 0;
  ReadMemory(Registers.esp, 4, &top);
  EXPECT_EQ(top, after);
  ExpectNothingLeft();

  // Stop 3 is passed; at stop 4 the called function faults.
  ASSERT_TRUE(RunToNextStop());
  ASSERT_TRUE(RunToNextStop());
  uint32_t crash = Registers.ecx;
  after = Registers.edx;
  StepCommand(1);
  Await();
  EXPECT_EQ(LastExceptionCode(), 0xC0000005u);
  EXPECT_GE(Registers.eip, crash);
  EXPECT_LT(Registers.eip, after);
  ExpectNothingLeft();
  ReadMemoryRaw(after, 1, &byte);
  EXPECT_NE(byte, 0xCC);
}

TEST_F(Stepping, StepIntoEntersProgramFunctionsRunsOverLibraryCallsAndReturnsFromRecursion) {
  StartAtFirstStop("steps.exe");
  uint32_t outer = Registers.ecx, after = Registers.edx;
  StepCommand(0);
  Await();
  EXPECT_EQ(Registers.eip, outer);  // the function's first instruction
  // Past its push ebp; mov ebp,esp the frame is set and run-to-return finds the caller.
  for (int i = 0; i < 2; i++) {
    StepCommand(0);
    Await();
  }
  ASSERT_TRUE(RunToReturn());
  Await();
  EXPECT_EQ(Registers.eip, after);
  EXPECT_EQ(Registers.eax, 9u);
  ExpectNothingLeft();

  ASSERT_TRUE(RunToNextStop());
  after = Registers.edx;
  StepCommand(0);  // TraceOverLibraryCalls is on
  Await();
  EXPECT_EQ(Registers.eip, after);
  ExpectNothingLeft();

  // Inside Recurse(2), which goes on down to Recurse(0): the return breakpoint in Recurse's own
  // code is reached first by the deeper frames; the stop is Recurse(3)'s, after the call.
  ASSERT_TRUE(RunToNextStop());
  const CallFrameList* frames = CallFrames();
  ASSERT_GE(frames->count, 3u);
  uint32_t return_address = frames->code[1], frame = frames->frame[0];
  ASSERT_TRUE(RunToReturn());
  Await();
  EXPECT_EQ(Registers.eip, return_address);
  EXPECT_EQ(Registers.esp, frame + 8);
  EXPECT_EQ(Registers.eax, 2u);  // Recurse(2)'s result, not a deeper one's
  ExpectNothingLeft();
}

TEST_F(Stepping, StepBackRestoresTheLastThirtyTwoStatesExactly) {
  StartAtFirstStop("counter.exe");
  RegisterSnapshot states[40];
  for (RegisterSnapshot& s : states) {
    s = Registers;
    StepCommand(0);
    Await();
  }
  EXPECT_EQ(HistoryCount(), HISTORY_LEN);
  for (int k = 0; k < 32; k++) {
    ASSERT_TRUE(StepBack()) << k;
    RegisterSnapshot now;
    ReadRegisters(&now);
    EXPECT_EQ(0, memcmp(&now, &states[39 - k], sizeof now)) << k;
  }
  RegisterSnapshot before = Registers;
  EXPECT_FALSE(StepBack());
  EXPECT_EQ(0, memcmp(&Registers, &before, sizeof before));
}

// What the shell does at a step's stop, but the walk over all memory regions: the breakpoints
// and guards are applied again.
void StopReaction(int event) {
  Events.push_back(event);
  if (event == EVN_Update) {
    ResolveBreakpoints();
    ApplyGuards();
  }
}

TEST_F(Stepping, TenThousandStepsLeaveHandlesAndZoneBlocksWhereTheyWere) {
  StartAtFirstStop("counter.exe");
  SetStateEventSink(StopReaction);
  StepCommand(0);
  Await();
  ZoneTotals zone = zone_totals();
  int32_t handles = OwnHandleCount();
  for (int i = 0; i < 10000; i++) {
    StepCommand(0);
    Await();
  }
  EXPECT_EQ(zone_totals().blocks, zone.blocks);
  EXPECT_EQ(zone_totals().size, zone.size);
  EXPECT_EQ(OwnHandleCount(), handles);
}

class Guards : public Stepping {
 protected:
  uint32_t Dr7() {
    CONTEXT c;
    memset(&c, 0, sizeof c);
    c.ContextFlags = CONTEXT_DEBUG_REGISTERS;
    GetThreadContext((HANDLE)ProgramThreadHandle(), &c);
    return c.Dr7;
  }
};

TEST_F(Guards, ConditionStopsOnceAndTheThreadCarriesTheEncoding) {
  snprintf(Arguments, sizeof Arguments, "counter.exe 100");
  StartAtFirstStop("counter.exe");
  uint32_t counter = Registers.eax;
  QK_DefineEntry("counter", counter, type_base(BT_LONG), nullptr);
  QK_DefineEntry("second", counter + 1, type_base(BT_CHAR), nullptr);  // one entry per address

  ASSERT_TRUE(SetGuard(0, "counter", ""));
  EXPECT_EQ(Dr7(), 0x000D0003u);
  SetGuard(0, "", "");
  ASSERT_TRUE(SetGuard(1, "second", ""));
  EXPECT_EQ(Dr7(), 0x0010000Cu);
  SetGuard(1, "", "");

  ASSERT_TRUE(SetGuard(0, "counter", "counter==3"));
  ClearEvents();
  uint32_t history = HistoryCount();
  RunPause();
  Await();
  EXPECT_EQ(HistoryCount(), history + 1);  // the hits before were no stops: nothing recorded
  EXPECT_EQ(GuardHit(), 0);
  uint32_t value = 0;
  ReadMemory(counter, 4, &value);
  EXPECT_EQ(value, 3u);
  int pauses = 0;
  for (int e : Events) pauses += e == EVN_Pause;
  EXPECT_EQ(pauses, 1);  // the false hits before posted nothing

  // The remaining writes run on to the end.
  char status[STOP_TEXT_SIZE];
  ASSERT_TRUE(StopDescription(status));
  EXPECT_STREQ(status, "Breakpoint 'counter'");
  RunPause();
  ASSERT_TRUE(PumpUntil(IsExited));
  EXPECT_EQ(ExitCode(), 100u);
}

TEST_F(Guards, AWorkerThreadsWriteFiresTheGuard) {
  StartAtFirstStop("guardworker.exe");
  uint32_t shared = Registers.eax;
  uint32_t main_thread = ProgramThreadId();
  QK_DefineEntry("shared", shared, type_base(BT_LONG), nullptr);
  ASSERT_TRUE(SetGuard(0, "shared", ""));
  RunPause();
  Await();
  EXPECT_EQ(GuardHit(), 0);
  EXPECT_NE(ProgramThreadId(), main_thread);  // stopped on the worker, right after its write
  uint32_t value = 0;
  ReadMemory(shared, 4, &value);
  EXPECT_EQ(value, 42u);
  RunPause();
  ASSERT_TRUE(PumpUntil(IsExited));
  EXPECT_EQ(ExitCode(), 42u);
}

}  // namespace
