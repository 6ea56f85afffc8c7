/*
 * Builds a paused program on the fake I/O seam before each test and tears it down afterwards.
 * SetUp resets the fake, initialises the services, installs the event recorder, then starts the
 * program and sends its first breakpoint. Each recorded event adds one entry to all three vectors,
 * so equal indexes describe the same event.
 */
#include "fake_program.h"

#include "core/index.h"
#include "core/notify.h"
#include "engine/breakpoints.h"
#include "engine/engine.h"
#include "engine/events.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "expr/sym.h"
#include "expr/type.h"

std::vector<int> Events;
std::vector<bool> EventsWhileHeld;
std::vector<uint32_t> EventBases;

namespace {
void Record(int event) {
  Events.push_back(event);
  EventsWhileHeld.push_back(fake_awaiting_continue());
  const TargetEvent* cause = HandledDebugEvent();
  EventBases.push_back(cause ? cause->base : 0);
  // Names that a module's arrival or departure changes are resolved here, before the pump returns
  // to the test.
  if (event == EVN_Update) ResolveBreakpoints();
}
}  // namespace

void FakeProgram::SetUp() {
  fake_reset();
  fake_set_process(PID, MAIN);
  fake_add_thread(WORKER);
  fake_map(CODE, 0x1000, 0x20, 0x90);
  fake_context(MAIN)->eip = CODE;
  fake_context(WORKER)->eip = CODE + 0x800;
  pool_init();
  notify_init();
  type_init();
  sym_init();
  EngineInit();
  SetStateEventSink(Record);
  ASSERT_TRUE(StartProgram("C:\\fake.exe"));
  // The loader breakpoint: the program stops on its main thread.
  fake_context(MAIN)->eip = CODE + 1;
  Send(Exception(MAIN, EXC_BREAKPOINT, CODE));
  ASSERT_EQ(RunState(), RUN_Paused);
  // Drops what the start-up stop recorded, so a test's expectations begin empty.
  Events.clear();
  EventsWhileHeld.clear();
  EventBases.clear();
}

void FakeProgram::TearDown() {
  // Detached first, so no event raised during shutdown reaches Record.
  SetStateEventSink(nullptr);
  EngineDone();
  sym_done();
  type_done();
  notify_done();
  pool_done();
  EXPECT_EQ(fake_open_handles(), 0);
}

void FakeProgram::Send(const TargetEvent& ev) {
  fake_push_event(ev);
  PumpDebugEvents();
  // A failed ASSERT leaves only Send; the calling test carries on.
  ASSERT_FALSE(fake_awaiting_continue());
  ASSERT_EQ(fake_pending_events(), 0);
}

TargetEvent FakeProgram::Exception(uint32_t thread, uint32_t code, uint32_t address, bool first) {
  TargetEvent ev = {};
  ev.kind = TEV_Exception;
  ev.process_id = PID;
  ev.thread_id = thread;
  ev.code = code;
  ev.address = address;
  ev.first_chance = first;
  return ev;
}

TargetEvent FakeProgram::Plain(uint32_t kind, uint32_t thread) {
  TargetEvent ev = {};
  ev.kind = kind;
  ev.process_id = PID;
  ev.thread_id = thread;
  return ev;
}
