// The event pump against the fake program: which events stop the program and how each is
// continued, the re-arm step of a resume, other threads at the debugger's bytes, the order of
// state events around a held debug event, and the drain's bound.
#include "engine/pump.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "../settings/log_capture.h"
#include "core/log.h"
#include "engine/breakpoints.h"
#include "engine/events.h"
#include "engine/guard.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "expr/exprtarget.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "fake_program.h"

namespace {

using PumpFake = FakeProgram;

// The program runs into a breakpoint at `address` on `thread` (EIP after the int3).
TargetEvent Hit(uint32_t thread, uint32_t address) {
  fake_context(thread)->eip = address + 1;
  TargetEvent ev = {};
  ev.kind = TEV_Exception;
  ev.process_id = PID;
  ev.thread_id = thread;
  ev.code = EXC_BREAKPOINT;
  ev.address = address;
  ev.first_chance = 1;
  return ev;
}

TEST_F(PumpFake, TheLoaderBreakpointStopsAndInitiateFollowsTheContinue) {
  // (SetUp sent it.) The stop was held by a suspension, not by the event.
  EXPECT_EQ(fake_suspend_count(MAIN), 1);
  EXPECT_EQ(LastContinue().how, (uint32_t)CONTINUE_Handled);
  char text[STOP_TEXT_SIZE];
  EXPECT_TRUE(StopDescription(text));
  EXPECT_STREQ(text, "Breakpoint");
}

TEST_F(PumpFake, ABreakpointInALoopIsArmedAgainAfterOneTrapFlagStep) {
  AddBreakpoint("0x401100");
  ResumeProgram(RESUME_Announce | RESUME_OverLifted);  // from the loader's stop: nothing lifted
  EXPECT_EQ(fake_context(MAIN)->eflags & EFLAGS_TRAP, 0u);
  for (int pass = 0; pass < 3; pass++) {
    Send(Hit(MAIN, CODE + 0x100));
    ASSERT_EQ(RunState(), RUN_Paused);
    EXPECT_EQ(fake_context(MAIN)->eip, CODE + 0x100);  // set back onto the instruction
    EXPECT_EQ(LastContinue().how, (uint32_t)CONTINUE_Handled);
    Events.clear();
    RunPause();
    // The program's byte is back for one instruction under the trap flag...
    EXPECT_EQ(Byte(CODE + 0x100), 0x90);
    EXPECT_NE(fake_context(MAIN)->eflags & EFLAGS_TRAP, 0u);
    EXPECT_EQ(fake_suspend_count(MAIN), 0);
    // ...and its single step arms it again without a stop.
    fake_context(MAIN)->eip = CODE + 0x101;
    Send(Exception(MAIN, EXC_SINGLE_STEP, CODE + 0x101));
    EXPECT_EQ(Byte(CODE + 0x100), INT3_BYTE);
    EXPECT_EQ(fake_context(MAIN)->eflags & EFLAGS_TRAP, 0u);
    EXPECT_EQ(RunState(), RUN_Running);
    EXPECT_EQ(Events, (std::vector<int>{EVN_Run}));
  }
}

TEST_F(PumpFake, AWorkerAtAUserBreakpointBecomesTheDebuggedThread) {
  AddBreakpoint("0x401200");
  RunPause();
  Events.clear();
  Send(Hit(WORKER, CODE + 0x200));
  EXPECT_EQ(RunState(), RUN_Paused);
  EXPECT_EQ(ProgramThreadId(), WORKER);
  EXPECT_EQ(fake_context(WORKER)->eip, CODE + 0x200);  // never one byte into the instruction
  EXPECT_EQ(fake_suspend_count(WORKER), 1);
  EXPECT_EQ(fake_suspend_count(MAIN), 0);  // it was running and runs on
  EXPECT_EQ(Registers.eip, CODE + 0x200);
  EXPECT_EQ(Events, (std::vector<int>{EVN_Update, EVN_Pause}));
}

TEST_F(PumpFake, AWorkerAtABreakpointWhilePausedWaitsParkedUntilTheResume) {
  AddBreakpoint("0x401200");
  Send(Hit(WORKER, CODE + 0x200));
  EXPECT_EQ(ProgramThreadId(), MAIN);
  EXPECT_EQ(fake_context(WORKER)->eip, CODE + 0x200);
  EXPECT_EQ(fake_suspend_count(WORKER), 1);
  EXPECT_EQ(ParkedThreadCount(), 1);
  EXPECT_TRUE(Events.empty());
  RunPause();
  EXPECT_EQ(fake_suspend_count(WORKER), 0);  // it meets the breakpoint again, running
  EXPECT_EQ(ParkedThreadCount(), 0);
}

TEST_F(PumpFake, AWorkerAtTheTemporaryBreakpointIsSteppedOverIt) {
  ASSERT_TRUE(RunTo(CODE + 0x300));
  EXPECT_EQ(Byte(CODE + 0x300), INT3_BYTE);
  Events.clear();
  Send(Hit(WORKER, CODE + 0x300));
  EXPECT_EQ(RunState(), RUN_Running);
  EXPECT_EQ(fake_context(WORKER)->eip, CODE + 0x300);
  EXPECT_NE(fake_context(WORKER)->eflags & EFLAGS_TRAP, 0u);
  EXPECT_EQ(Byte(CODE + 0x300), 0x90);     // lifted for the worker's one instruction
  EXPECT_EQ(fake_suspend_count(MAIN), 1);  // the run-until's thread waits meanwhile
  fake_context(WORKER)->eip = CODE + 0x301;
  Send(Exception(WORKER, EXC_SINGLE_STEP, CODE + 0x301));
  EXPECT_EQ(Byte(CODE + 0x300), INT3_BYTE);
  EXPECT_EQ(fake_context(WORKER)->eflags & EFLAGS_TRAP, 0u);
  EXPECT_EQ(fake_suspend_count(MAIN), 0);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(TemporaryBreakpoint(), CODE + 0x300);  // the run-until goes on
  // The debugged thread arrives: the run-until ends there.
  Send(Hit(MAIN, CODE + 0x300));
  EXPECT_EQ(RunState(), RUN_Paused);
  EXPECT_EQ(TemporaryBreakpoint(), 0u);
  EXPECT_EQ(Byte(CODE + 0x300), 0x90);
}

TEST_F(PumpFake, ProgramExceptionsStopAndThenGoToItsHandlers) {
  struct Case {
    uint32_t thread;
    bool first;
    bool stops;
    uint32_t how;
  } cases[] = {
      {MAIN, true, true, CONTINUE_NotHandled},     // the debugged thread's first chance
      {MAIN, false, true, CONTINUE_NotHandled},    // ... and its second
      {WORKER, true, false, CONTINUE_NotHandled},  // a worker's first: its handlers only
      {WORKER, false, true, CONTINUE_NotHandled},  // nobody handled it: stop on the worker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.thread * 10 + c.first);
    if (RunState() == RUN_Paused) RunPause();
    Events.clear();
    Send(Exception(c.thread, 0xC0000005, CODE + 0x400, c.first));
    EXPECT_EQ(LastContinue().how, c.how);
    EXPECT_EQ(RunState() == RUN_Paused, c.stops);
    if (c.stops) EXPECT_EQ(ProgramThreadId(), c.thread);
  }
  char text[STOP_TEXT_SIZE];
  EXPECT_TRUE(StopDescription(text));
  EXPECT_STREQ(text, "Access violation");
  RunPause();
  Send(Exception(ProgramThreadId(), 0xE0001234, CODE));
  EXPECT_TRUE(StopDescription(text));
  EXPECT_STREQ(text, "Unknown exception 0xE0001234");
}

TEST_F(PumpFake, AnExceptionThatIsNoPartOfARunUntilEndsIt) {
  ASSERT_TRUE(RunTo(CODE + 0x500));
  Send(Exception(MAIN, 0xC0000094, CODE + 0x10));
  EXPECT_EQ(RunState(), RUN_Paused);
  EXPECT_EQ(TemporaryBreakpoint(), 0u);
  EXPECT_EQ(Byte(CODE + 0x500), 0x90);
  EXPECT_FALSE(RunToActive());
}

TEST_F(PumpFake, AModulesUpdateComesBeforeItsEventIsContinuedAndAPauseAfter) {
  RunPause();
  Events.clear();
  EventsWhileHeld.clear();
  EventBases.clear();
  TargetEvent load = Plain(TEV_LoadDll, WORKER);  // on a worker: counts as the process's
  load.base = 0x6A000000;
  Send(load);
  Send(Hit(MAIN, CODE + 0x600));  // an int3 of the program's own
  EXPECT_EQ(Events, (std::vector<int>{EVN_Update, EVN_Update, EVN_Pause}));
  EXPECT_EQ(EventsWhileHeld, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(EventBases[0], 0x6A000000u);  // the refresh can see where the library lies
  EXPECT_EQ(HandledDebugEvent(), nullptr);
}

// A state event's handler that takes a while, as a module refresh may.
void SlowSink(int) { std::this_thread::sleep_for(std::chrono::milliseconds(2)); }

TEST_F(PumpFake, ADrainEndsWithinItsBudgetAndTheRestWaitsForTheNextTick) {
  RunPause();
  SetStateEventSink(SlowSink);
  for (int i = 0; i < 200; i++) fake_push_event(Plain(TEV_LoadDll, MAIN));
  auto start = std::chrono::steady_clock::now();
  PumpDebugEvents();
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_LT(spent, std::chrono::milliseconds(PUMP_BUDGET_MS + 20));
  int left = fake_pending_events();
  EXPECT_GT(left, 100);
  EXPECT_LT(left, 200);
  while (fake_pending_events()) PumpDebugEvents();
  EXPECT_EQ(fake_continue_count(), 1 + 200);
}

TEST_F(PumpFake, APumpCalledFromAStateEventReturnsAtOnce) {
  RunPause();
  static int inner_events_left = -1;
  SetStateEventSink([](int event) {
    if (event != EVN_Update) return;
    PumpDebugEvents();  // a message loop inside the handler would do this
    if (inner_events_left < 0) inner_events_left = fake_pending_events();
  });
  fake_push_event(Plain(TEV_LoadDll, MAIN));
  fake_push_event(Plain(TEV_UnloadDll, MAIN));
  PumpDebugEvents();
  EXPECT_EQ(inner_events_left, 1);  // the nested call handled nothing
  EXPECT_EQ(fake_pending_events(), 0);
}

TEST_F(PumpFake, LibrariesBeforeTheFirstStopShareThatStopsUpdate) {
  CloseProgram();
  ASSERT_TRUE(StartProgram("C:\\fake.exe"));
  Events.clear();
  for (int i = 0; i < 5; i++) Send(Plain(TEV_LoadDll, MAIN));
  Send(Plain(TEV_UnloadDll, MAIN));
  EXPECT_TRUE(Events.empty());
  fake_context(MAIN)->eip = CODE + 1;
  Send(Exception(MAIN, EXC_BREAKPOINT, CODE));
  EXPECT_EQ(Events, (std::vector<int>{EVN_Update, EVN_Pause, EVN_Initiate}));
}

TEST_F(PumpFake, AProgramLeftRunningAtUnloadKeepsNoneOfOurBytes) {
  *fake_bytes(CODE + 0x700) = 0x55;
  AddBreakpoint("0x401700");
  RunPause();
  EXPECT_EQ(Byte(CODE + 0x700), INT3_BYTE);
  CloseProgram();
  EXPECT_EQ(Byte(CODE + 0x700), 0x55);
}

TEST_F(PumpFake, AfterAnUnloadTheOldProcessesEventsGoOnAsWithoutUs) {
  RunPause();
  CloseProgram();
  fake_push_event(Exception(MAIN, 0xC0000005, CODE));
  PumpDebugEvents();
  EXPECT_EQ(LastContinue().how, (uint32_t)CONTINUE_NotHandled);  // to its own handlers
  fake_push_event(Plain(TEV_LoadDll, MAIN));
  PumpDebugEvents();
  EXPECT_EQ(LastContinue().how, (uint32_t)CONTINUE_Handled);
  EXPECT_TRUE(Events.empty() || Events.back() != EVN_Pause);
}

TEST_F(PumpFake, WhenTheDebuggedThreadEndsALiveOneTakesItsPlace) {
  Send(Plain(TEV_CreateThread, WORKER));
  RunPause();
  Send(Plain(TEV_ExitThread, MAIN));
  EXPECT_EQ(ProgramThreadId(), WORKER);
  EXPECT_EQ(RunState(), RUN_Running);
  RunPause();
  EXPECT_EQ(fake_suspend_count(WORKER), 1);  // pausing now holds the thread that lives
}

TEST_F(PumpFake, WideDebugStringsArriveInChunksAsText) {
  // 200 UTF-16 characters with their terminating zero: chunks of 79, 79 and 42.
  uint32_t at = CODE + 0x800;
  uint16_t* wide = (uint16_t*)fake_bytes(at);
  for (int i = 0; i < 199; i++) wide[i] = (uint16_t)('a' + i % 26);
  wide[199] = 0;
  TargetEvent ev = Plain(TEV_DebugString, MAIN);
  ev.string_address = at;
  ev.string_unicode = 1;
  ev.string_length = 200;
  std::vector<std::string> lines = logged_lines([&] { Send(ev); });
  std::string want;
  for (int i = 0; i < 199; i++) want += (char)('a' + i % 26);
  // Whole, and on a line of its own.
  EXPECT_EQ(lines, std::vector<std::string>{want});
}

TEST_F(PumpFake, ADebugStringWhoseReadFailsIsReadAgainOrItsLossLoggedWithTheError) {
  uint32_t at = CODE + 0x800;
  memcpy(fake_bytes(at), "flood 0001716\n", 15);
  TargetEvent ev = Plain(TEV_DebugString, MAIN);
  ev.string_address = at;
  ev.string_length = 15;
  // Reads the system refused a few times: the string arrives all the same.
  fake_fail_reads(DEBUG_STRING_READ_TRIES - 1);
  EXPECT_EQ(logged_lines([&] { Send(ev); }), std::vector<std::string>{"flood 0001716"});
  // Refused every time: the log says what was lost and the system's reason; the program goes on.
  fake_fail_reads(DEBUG_STRING_READ_TRIES);
  int32_t continues = fake_continue_count();
  EXPECT_EQ(logged_lines([&] { Send(ev); }),
            std::vector<std::string>{"Cannot read the debug string of thread 101 at 401800 (15 of "
                                     "15 characters): Error 299 (error 299)"});
  EXPECT_EQ(fake_continue_count(), continues + 1);
  EXPECT_FALSE(fake_awaiting_continue());
}

// ---- data guards ----------------------------------------------------------------------

struct GuardRefusal {
  const char* name;
  int32_t refused;  // debug-register reads the system refuses at the hit
};

TEST_F(PumpFake, AGuardHitStopsTheProgramEvenWhenTheSystemRefusesTheDebugRegistersAtFirst) {
  const ExprTarget memory = {ReadMemory, WriteMemory, ReadRegisters, WriteRegisters, nullptr};
  expr_install_target(&memory);
  uint32_t counter = CODE + 0x800;
  QK_DefineEntry("counter", counter, type_base(BT_LONG), nullptr);
  const GuardRefusal cases[] = {{"none", 0}, {"once", 1}, {"twice", 2}};
  for (const GuardRefusal& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SetGuard(0, "counter", ""));
    EXPECT_EQ(fake_context(MAIN)->dr0, counter);
    RunPause();
    ASSERT_EQ(RunState(), RUN_Running);
    // The write trapped: DR6 tells slot 0.
    fake_context(MAIN)->dr6 = 0xFFFF0FF1;
    fake_fail_debug_reads(c.refused);
    Send(Exception(MAIN, EXC_SINGLE_STEP, CODE + 0x10));
    EXPECT_EQ(RunState(), RUN_Paused);
    EXPECT_EQ(GuardHit(), 0);
    EXPECT_EQ(LastContinue().how, (uint32_t)CONTINUE_Handled);  // not passed to the program
    EXPECT_EQ(fake_context(MAIN)->dr6 & 0xF, 0u);
  }
  SetGuard(0, "", "");
  expr_install_target(nullptr);
}

}  // namespace
