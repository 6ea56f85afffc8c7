// What the engine asks of the system for the four things a user feels the speed of: a stop, a
// single step, a breakpoint hit and a guard hit whose condition is false. Each is counted in
// the fake seam and held to the calls it needs; a change that adds one fails here and has to
// say why in the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "core/index.h"
#include "engine/breakpoints.h"
#include "engine/guard.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "expr/exprtarget.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "fake_program.h"

namespace {

using SystemCalls = FakeProgram;

FakeCalls Since(const FakeCalls& a) {
  FakeCalls b = fake_calls();
  return {b.read - a.read,
          b.write - a.write,
          b.query - a.query,
          b.get_context - a.get_context,
          b.set_context - a.set_context,
          b.suspend - a.suspend,
          b.resume - a.resume,
          b.thread_block - a.thread_block,
          b.thread_time - a.thread_time,
          b.open_thread - a.open_thread,
          b.close - a.close,
          b.wait - a.wait,
          b.continue_event - a.continue_event};
}

std::string Text(const FakeCalls& c) {
  char text[256];
  snprintf(text, sizeof text,
           "read %d, write %d, query %d, get_context %d, set_context %d, suspend %d, resume %d, "
           "thread_block %d, thread_time %d, open_thread %d, close %d, wait %d, continue %d",
           c.read, c.write, c.query, c.get_context, c.set_context, c.suspend, c.resume,
           c.thread_block, c.thread_time, c.open_thread, c.close, c.wait, c.continue_event);
  return text;
}

// One event handled as the pump's wait hands it over (PumpDebugEvents would add its polls).
void Deliver(const TargetEvent& ev) {
  fake_push_event(ev);
  ASSERT_EQ(WaitTargetEvent(nullptr, nullptr, 0, nullptr), (int)WAIT_Handled);
  ASSERT_FALSE(fake_awaiting_continue());
}

// Every kind of call at most as often as the budget says.
void ExpectWithin(const FakeCalls& used, const FakeCalls& budget) {
  const int32_t* u = &used.read;
  const int32_t* b = &budget.read;
  for (size_t i = 0; i < sizeof(FakeCalls) / sizeof(int32_t); i++)
    EXPECT_LE(u[i], b[i]) << "call kind " << i << "\n used:   " << Text(used)
                          << "\n budget: " << Text(budget);
}

TEST_F(SystemCalls, AStopAStepABreakpointHitAndAFalseGuardHitEachCostWhatTheyNeed) {
  const ExprTarget memory = {ReadMemory, WriteMemory, ReadRegisters, WriteRegisters, nullptr};
  expr_install_target(&memory);

  // A stop: the user pauses the running program.
  RunPause();
  FakeCalls at = fake_calls();
  RunPause();
  ASSERT_EQ(RunState(), RUN_Paused);
  //                      rd wr q  gc sc su re tb tt ot cl wt ct
  // The registers and the thread block's address (the fake has none, so it is asked each time;
  // a real one is kept per thread).
  ExpectWithin(Since(at), {0, 0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0});

  // A single step into a NOP and its trap.
  at = fake_calls();
  StepCommand(0);
  fake_context(MAIN)->eip = CODE + 2;
  Deliver(Exception(MAIN, EXC_SINGLE_STEP, CODE + 2));
  ASSERT_EQ(RunState(), RUN_Paused);
  // The instruction's bytes, the trap flag on (one write), the resume and its CPU-time mark, the
  // event, the stop's registers and hold.
  ExpectWithin(Since(at), {1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1});

  // A breakpoint hit in a running program, and the resume over it.
  AddBreakpoint("0x401100");
  RunPause();
  at = fake_calls();
  fake_context(MAIN)->eip = CODE + 0x101;
  Deliver(Exception(MAIN, EXC_BREAKPOINT, CODE + 0x100));
  ASSERT_EQ(RunState(), RUN_Paused);
  // The event, the hold and registers of the stop, EIP set back onto the instruction.
  ExpectWithin(Since(at), {0, 0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1});
  ClearBreakpoints();

  // A guard whose condition is false: the thread goes on at once.
  uint32_t counter = CODE + 0x800;
  QK_DefineEntry("counter", counter, type_base(BT_LONG), nullptr);
  ASSERT_TRUE(SetGuard(0, "counter", "counter==9999"));
  RunPause();
  ASSERT_EQ(RunState(), RUN_Running);
  at = fake_calls();
  fake_context(MAIN)->dr6 = 0xFFFF0FF1;
  Deliver(Exception(MAIN, EXC_SINGLE_STEP, CODE + 0x10));
  EXPECT_EQ(RunState(), RUN_Running);
  // The event, DR6, the hit thread's registers and the counter for the condition, DR6 cleared.
  ExpectWithin(Since(at), {1, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 1, 1});

  SetGuard(0, "", "");
  expr_install_target(nullptr);
}

// Once the program has ended its threads are gone: a panel asking for registers (the data
// panel's labels are drawn many times a second) costs no system call and no log line.
TEST_F(SystemCalls, ARegisterReadAfterTheProgramEndedAsksNothing) {
  TargetEvent exit = Plain(TEV_ExitProcess, MAIN);
  exit.exit_code = 3;
  fake_push_event(exit);
  ASSERT_EQ(WaitTargetEvent(nullptr, nullptr, 0, nullptr), (int)WAIT_Handled);
  ASSERT_EQ(RunState(), RUN_Exited);
  FakeCalls at = fake_calls();
  RegisterSnapshot r;
  EXPECT_FALSE(ReadRegisters(&r));
  ExpectWithin(Since(at), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}

}  // namespace
