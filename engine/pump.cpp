// The debug event pump.
//
//   PumpDebugEvents           drain within the tick's budget: WaitTargetEvent until quiet
//     WaitTargetEvent         the one wait; a filter may claim an event, the rest -> Handle
//       Handle                hold the state events, act by kind, continue, deliver them
//         DebuggedException   the debugged thread's: stop, our breakpoints and steps, the
//                             program's own exceptions passed on when it resumes
//         OtherException      another thread's: our breakpoints stop the program on it (or
//                             it steps over the temporary one), its own exceptions go to its
//                             handlers, a second chance stops the program on it
//
// Other threads and the debugger's bytes: a user breakpoint hit by another thread makes that
// thread the debugged one and stops there (with the program paused already, the thread is
// parked with EIP on the breakpoint and meets it again when the program resumes). The temporary
// breakpoint belongs to the debugged thread's run-until or step: another thread that meets it is
// set back onto the instruction and stepped over it with the trap flag, the debugged thread held
// meanwhile so it cannot pass the lifted byte. No thread is ever continued one byte into an
// instruction.
#include "engine/pump.h"

#include <cstdio>
#include <cstring>

#include "core/excname.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/os.h"
#include "core/zone.h"
#include "engine/breakpoints.h"
#include "engine/events.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "engine/step.h"

namespace {

constexpr int32_t MAX_STEP_OVERS = 16;  // other threads stepping over the temporary breakpoint

// Another thread stepping over the temporary breakpoint.
struct StepOver {
  uint32_t thread_id;  // 0 in a free entry
  void* handle;        // ours
  void* held;          // the debugged thread, suspended for the step (a handle of ours), or none
};

bool pumping = false;                  // a drain is running further up the stack
const TargetEvent* handled = nullptr;  // the event being handled, for its state events
PumpHooks hooks = {};                  // the stepping and guard modules'
DllEventHook dll_hook = nullptr;       // the module list's
StepOver step_overs[MAX_STEP_OVERS];
uint32_t* threads = nullptr;  // ids of the program's live threads (zone array)
int32_t thread_count = 0;
int32_t thread_capacity = 0;
uint32_t event_count = 0;  // debug events handed to the handler since the start

// ---- the program's threads ---------------------------------------------------------------

void AddThread(uint32_t id) {
  if (thread_count == thread_capacity) {
    thread_capacity = thread_capacity * 2 + 16;
    threads = (uint32_t*)zone_realloc(threads, sizeof(uint32_t) * thread_capacity);
  }
  threads[thread_count++] = id;
}

void RemoveThread(uint32_t id) {
  for (int32_t i = 0; i < thread_count; i++) {
    if (threads[i] != id) continue;
    threads[i] = threads[--thread_count];
    return;
  }
}

void ForgetThreads() {
  zone_free(threads);
  threads = nullptr;
  thread_count = thread_capacity = 0;
}

// The debugged thread ended while the program runs on: another live thread takes its place,
// so that pausing and the registers have a thread to act on.
void DebuggedThreadEnded() {
  for (int32_t i = 0; i < thread_count; i++) {
    void* handle = tio_open_thread(threads[i]);
    if (!handle) continue;
    log_printf("Thread %u ended; the debugged thread is now %u\n", Target.thread_id, threads[i]);
    AdoptThread(threads[i], handle);
    return;
  }
}

// ---- other threads over the temporary breakpoint -----------------------------------------

StepOver* FindStepOver(uint32_t thread_id) {
  for (StepOver& s : step_overs)
    if (s.thread_id && s.thread_id == thread_id) return &s;
  return nullptr;
}

bool AnyStepOver() {
  for (const StepOver& s : step_overs)
    if (s.thread_id) return true;
  return false;
}

// The step is over (or the thread is gone): the byte is armed again, the debugged thread let go.
void EndStepOver(StepOver* s, bool clear_trap) {
  if (clear_trap) SetTrapFlag(s->handle, false);
  tio_close(s->handle);
  void* held = s->held;
  *s = {};
  if (!AnyStepOver()) ArmTemporaryBreakpoint();
  if (held) {
    ResumeChecked(held);
    tio_close(held);
  }
}

bool SetThreadEip(void* thread, uint32_t eip) {
  ThreadContext c;
  memset(&c, 0, sizeof c);
  if (!tio_get_context(thread, CTX_Control, &c)) return false;
  c.eip = eip;
  return tio_set_context(thread, CTX_Control, &c);
}

// ---- exceptions --------------------------------------------------------------------------

// The debugged thread stopped on an exception; answers how the event is continued.
uint32_t DebuggedException(const TargetEvent& ev) {
  // A guard on the instruction just run: none (0), one whose condition does not hold (1, the
  // thread goes on at once), one that stops the program (2).
  int32_t slot = -1;
  auto guard = [&] {
    return hooks.guard_on_thread ? hooks.guard_on_thread(ev.thread_id, Target.thread, &slot) : 0;
  };
  // The re-arm step of a resume: the lifted instruction ran; its breakpoints are armed again
  // and the thread goes on without a stop, unless a guard fired on the same instruction. (The
  // system clears the trap flag as it reports the single step.)
  if (ev.code == EXC_SINGLE_STEP && EndRearmStep(ev.thread_id, false)) {
    if (guard() != 2) return CONTINUE_Handled;
  } else if (ev.code == EXC_SINGLE_STEP && guard() == 1) {
    return CONTINUE_Handled;
  }
  StopProgram();
  Target.last_exception = ev.code;
  SetGuardHit(-1);
  uint32_t how = CONTINUE_Handled;
  if (ev.code == EXC_BREAKPOINT) {
    // EIP stands after the int3. At our own breakpoint it goes back onto the instruction;
    // any other int3 (the loader's, one compiled into the program) just stops it there.
    uint32_t at = ev.address;
    if (at && Registers.eip == at + 1 && (at == TemporaryBreakpoint() || HasBreakpointAt(at))) {
      SetHeldEip(at);
      bool stepping = hooks.continue_step && hooks.continue_step();
      if (!stepping) FinishRunTo();
    }
  } else if (ev.code == EXC_SINGLE_STEP) {
    bool ours = hooks.continue_step && hooks.continue_step();
    if (!ours) ours = hooks.check_guard_hit && hooks.check_guard_hit();
    // A trap-flag step the program took itself is its own business.
    if (!ours) how = CONTINUE_NotHandled;
  } else {
    // The program's own exception: it stops here, and its handlers get it when it resumes. A
    // step or run-until it interrupted is over.
    how = CONTINUE_NotHandled;
    if (hooks.drop_step) hooks.drop_step();
    ClearRunTo();
  }
  if (RunState() == RUN_Paused) AnnounceStop();
  return how;
}

// Makes `thread` (a handle of ours) the debugged thread and stops the program on it. A step or
// run-until of the old debugged thread is over.
void StopOnThread(const TargetEvent& ev, void* thread) {
  if (Target.run_state == RUN_Paused) {
    // The old debugged thread stays held: it runs again with the program.
    ParkThread(Target.thread_id, Target.thread);
    Target.thread = nullptr;
  }
  Target.run_state = RUN_Running;  // the new thread is not held yet
  AdoptThread(ev.thread_id, thread);
  log_printf("DEBUG_EVENT: EXCEPTION %X in thread %u, now the debugged thread\n", ev.code,
             ev.thread_id);
  StopProgram();
  Target.last_exception = ev.code;
  SetGuardHit(-1);
  if (hooks.drop_step) hooks.drop_step();
  ClearRunTo();
  AnnounceStop();
}

uint32_t OtherException(const TargetEvent& ev) {
  // The end of another thread's step over the temporary breakpoint.
  if (ev.code == EXC_SINGLE_STEP) {
    if (StepOver* s = FindStepOver(ev.thread_id)) {
      EndStepOver(s, true);
      return CONTINUE_Handled;
    }
    if (EndRearmStep(ev.thread_id, false)) return CONTINUE_Handled;  // switched meanwhile
    // A guard fires on this thread: a false condition lets it go on, a true one stops the
    // program on it.
    if (hooks.guard_on_thread) {
      void* thread = tio_open_thread(ev.thread_id);
      int32_t slot = -1;
      int answer = thread ? hooks.guard_on_thread(ev.thread_id, thread, &slot) : 0;
      if (answer == 2) {
        StopOnThread(ev, thread);
        if (hooks.check_guard_hit) hooks.check_guard_hit();
        return CONTINUE_Handled;
      }
      tio_close(thread);
      if (answer == 1) return CONTINUE_Handled;
    }
    return CONTINUE_NotHandled;
  }
  uint32_t at = ev.address;
  bool user = ev.code == EXC_BREAKPOINT && HasBreakpointAt(at);
  bool temp = ev.code == EXC_BREAKPOINT && at && at == TemporaryBreakpoint();
  if (user || temp) {
    void* thread = tio_open_thread(ev.thread_id);
    if (!thread || !SetThreadEip(thread, at)) {
      // Without its context the thread cannot be set back; running on from mid-instruction
      // would break the program, so it ends here as the program would without us.
      log_printf("Cannot set thread %u back onto %X (error %u)\n", ev.thread_id, at,
                 tio_last_error());
      tio_close(thread);
      return CONTINUE_Handled;
    }
    if (user && Target.run_state == RUN_Paused) {
      // Held until the program resumes; it meets the breakpoint again then.
      if (SuspendChecked(thread))
        ParkThread(ev.thread_id, thread);
      else
        tio_close(thread);
      return CONTINUE_Handled;
    }
    if (user) {
      StopOnThread(ev, thread);
      return CONTINUE_Handled;
    }
    // The temporary breakpoint: step the thread over it.
    StepOver* s = nullptr;
    for (StepOver& f : step_overs)
      if (!f.thread_id) s = &f;
    if (!s || !SetTrapFlag(thread, true)) {
      tio_close(thread);
      return CONTINUE_Handled;  // it meets the 0xCC again and comes back
    }
    *s = {ev.thread_id, thread, nullptr};
    if (Target.run_state == RUN_Running) {
      void* held = tio_open_thread(Target.thread_id);
      if (held && SuspendChecked(held))
        s->held = held;
      else
        tio_close(held);
    }
    LiftTemporaryBreakpoint();
    return CONTINUE_Handled;
  }
  if (ev.code == EXC_BREAKPOINT) return CONTINUE_Handled;  // not ours: it stops nothing
  if (ev.first_chance) {
    log_printf("DEBUG_EVENT: EXCEPTION %X at %X in thread %u, passed to the program\n", ev.code,
               ev.address, ev.thread_id);
    return CONTINUE_NotHandled;
  }
  // Nobody handled it: the program stops on that thread before it ends.
  void* thread = tio_open_thread(ev.thread_id);
  if (!thread) return CONTINUE_NotHandled;
  StopOnThread(ev, thread);
  return CONTINUE_NotHandled;
}

// ---- debug strings -----------------------------------------------------------------------

// Reads one piece of a debug string. The writing thread waits in the system until the event is
// continued, so its bytes stay put; a read that fails even so (the system can refuse one while it
// is busy) is tried again before it counts as failed.
bool ReadStringPiece(uint32_t address, void* out, uint32_t bytes) {
  for (int attempt = 0; attempt < DEBUG_STRING_READ_TRIES; attempt++)
    if (tio_read(address, out, bytes) == bytes) return true;
  return false;
}

void LogDebugString(const TargetEvent& ev) {
  uint32_t address = ev.string_address;
  uint32_t length = ev.string_length;
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done;
    if (n > DEBUG_STRING_CHUNK) n = DEBUG_STRING_CHUNK;
    // A UTF-16 character may take two bytes in the ANSI code page.
    char text[DEBUG_STRING_CHUNK * 2 + 1];
    uint32_t used = 0;
    uint32_t width = ev.string_unicode ? 2 : 1;
    uint32_t at = address + done * width;
    bool read;
    if (ev.string_unicode) {
      uint16_t wide[DEBUG_STRING_CHUNK];
      read = ReadStringPiece(at, wide, n * 2);
      if (read) used = tio_wide_to_ansi(wide, n, text, sizeof text - 1);
    } else {
      read = ReadStringPiece(at, text, n);
      if (read) used = n;
    }
    if (!read) {
      // The text is gone for good once the event is continued: say what was lost and why.
      uint32_t error = tio_last_error();
      char reason[STOP_TEXT_SIZE];
      if (!tio_error_text(error, reason, sizeof reason)) reason[0] = 0;
      log_printf(
          "Cannot read the debug string of thread %u at %X (%u of %u characters): %s "
          "(error %u)\n",
          ev.thread_id, at, length - done, length, reason, error);
      return;
    }
    text[used] = 0;  // the terminating zero of the last chunk ends it early
    log_program_text(text);
    done += n;
  }
}

// ---- the handler -------------------------------------------------------------------------

void HandleOurs(const TargetEvent& ev) {
  switch (ev.kind) {
    case TEV_Exception: {
      int before = RunState();
      if (before == RUN_Started) Target.run_state = RUN_Running;
      uint32_t how = ev.thread_id == Target.thread_id ? DebuggedException(ev) : OtherException(ev);
      ContinueTargetEvent(ev, how);
      if (before == RUN_Started) SendStateEvent(EVN_Initiate);
      break;
    }
    case TEV_CreateThread:
      log_printf("DEBUG_EVENT: CREATE_THREAD\n");
      AddThread(ev.thread_id);
      if (hooks.thread_created && ev.thread) hooks.thread_created(ev.thread);
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
    case TEV_CreateProcess:
      log_printf("DEBUG_EVENT: CREATE_PROCESS hFile=%X, hProcess=%X, hThread=%X\n",
                 (unsigned)(uintptr_t)ev.file, (unsigned)(uintptr_t)ev.process,
                 (unsigned)(uintptr_t)ev.thread);
      AddThread(ev.thread_id);
      SetProgramImage(ev.base, ev.start);
      if (dll_hook) dll_hook(true, ev.base, ev.file);
      tio_close(ev.file);
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
    case TEV_ExitThread:
      // Held, the exit of the debugged thread would keep the process from ever ending (its other
      // threads may end it, as ExitProcess on a worker does); every thread exit is continued.
      log_printf("DEBUG_EVENT: EXIT_THREAD\n");
      RemoveThread(ev.thread_id);
      if (ev.thread_id == Target.thread_id && Target.run_state == RUN_Running)
        DebuggedThreadEnded();
      if (StepOver* s = FindStepOver(ev.thread_id)) EndStepOver(s, false);
      EndRearmStep(ev.thread_id, false);
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
    case TEV_ExitProcess:
      log_printf("DEBUG_EVENT: EXIT_PROCESS\n");
      log_printf("Process %u exited with code %u (0x%X)\n", ev.process_id, ev.exit_code,
                 ev.exit_code);
      HoldExitEvent(ev.thread_id, ev.exit_code);
      InvalidateMemoryCache();
      RaiseNotification(NTF_RunState);
      SendStateEvent(EVN_Exit);
      break;  // held until the program is unloaded
    case TEV_LoadDll:
      log_printf("DEBUG_EVENT: LOAD_DLL\n");
      if (dll_hook) dll_hook(true, ev.base, ev.file);
      tio_close(ev.file);
      // The new module's breakpoints are armed before the event is continued: its code, its
      // entry routine included, cannot run before they stand. Before the program's first stop
      // no module code runs yet, and that stop's update covers every library loaded till then.
      if (Target.run_state != RUN_Started) {
        SendStateEvent(EVN_Update);
        ReleaseStateEvents();
        HoldStateEvents();
      }
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
    case TEV_UnloadDll:
      log_printf("DEBUG_EVENT: UNLOAD_DLL\n");
      if (dll_hook) dll_hook(false, ev.base, nullptr);
      ContinueTargetEvent(ev, CONTINUE_Handled);
      if (Target.run_state != RUN_Started) SendStateEvent(EVN_Update);
      break;
    case TEV_DebugString:
      LogDebugString(ev);
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
    case TEV_Rip:
      log_printf("DEBUG_EVENT: RIP_EVENT\n");
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
    default:
      ContinueTargetEvent(ev, CONTINUE_Handled);
      break;
  }
}

void Handle(const TargetEvent& ev) {
  const TargetEvent* outer = handled;  // a code block's wait inside a state event nests
  handled = &ev;
  HoldStateEvents();
  // Non-exception events count on every thread of the process; after an unload the ids are 0
  // and whatever the old process still sends is continued untouched.
  if (!TargetLoaded() || ev.process_id != Target.process_id || Target.run_state == RUN_Closing) {
    if (ev.kind == TEV_CreateProcess || ev.kind == TEV_LoadDll) tio_close(ev.file);
    ContinueTargetEvent(ev, ev.kind == TEV_Exception ? CONTINUE_NotHandled : CONTINUE_Handled);
  } else {
    HandleOurs(ev);
  }
  ReleaseStateEvents();
  handled = outer;
}

}  // namespace

void PumpInit() {
  pumping = false;
  event_count = 0;
  memset(step_overs, 0, sizeof step_overs);
  ForgetThreads();
}

void PumpDone() {
  for (StepOver& s : step_overs) {
    tio_close(s.handle);
    tio_close(s.held);
  }
  memset(step_overs, 0, sizeof step_overs);
  ForgetThreads();
}

void SetDllEventHook(DllEventHook hook) { dll_hook = hook; }

void SetPumpHooks(const PumpHooks* h) {
  if (!h) {
    hooks = {};
    return;
  }
  if (h->continue_step) hooks.continue_step = h->continue_step;
  if (h->drop_step) hooks.drop_step = h->drop_step;
  if (h->check_guard_hit) hooks.check_guard_hit = h->check_guard_hit;
  if (h->guard_expression) hooks.guard_expression = h->guard_expression;
  if (h->guard_on_thread) hooks.guard_on_thread = h->guard_on_thread;
  if (h->thread_created) hooks.thread_created = h->thread_created;
}

int32_t ProgramThreadIds(const uint32_t** ids) {
  *ids = threads;
  return thread_count;
}

const TargetEvent* HandledDebugEvent() { return handled; }
uint32_t HandledEventCount() { return event_count; }

bool ContinueTargetEvent(const TargetEvent& ev, uint32_t how) {
  InvalidateMemoryCache();
  if (tio_continue(ev.process_id, ev.thread_id, how)) return true;
  log_printf("ContinueDebugEvent failed (error %u)\n", tio_last_error());
  return false;
}

int WaitTargetEvent(EventClaim claim, void* data, uint32_t ms, TargetEvent* out) {
  TargetEvent ev;
  if (!tio_wait(&ev, ms)) return WAIT_Timeout;
  if (claim && claim(ev, data)) {
    if (out) *out = ev;
    return WAIT_Claimed;
  }
  event_count++;
  Handle(ev);
  return WAIT_Handled;
}

bool AwaitTargetExit(uint32_t ms) {
  uint32_t start = os_tick_ms();
  while (Target.run_state != RUN_Exited && os_tick_ms() - start <= ms)
    WaitTargetEvent(nullptr, nullptr, 10, nullptr);
  return Target.run_state == RUN_Exited;
}

void PumpDebugEvents() {
  if (pumping) return;
  pumping = true;
  // Whatever the cache holds was read in an earlier tick; the program may have run since.
  InvalidateMemoryCache();
  uint32_t start = os_tick_ms(), last = start;
  bool any = false;
  for (;;) {
    int r = WaitTargetEvent(nullptr, nullptr, PUMP_POLL_MS, nullptr);
    uint32_t now = os_tick_ms();
    if (now - start >= PUMP_BUDGET_MS) break;
    if (r == WAIT_Handled) {
      // A stop ends the drain: nothing the program does matters more until it runs again.
      if (Target.run_state != RUN_Running && Target.run_state != RUN_Started) break;
      any = true;
      last = now;
      continue;
    }
    // A quiet tick costs one poll; a burst is followed while it lasts. A program on its way to
    // its first stop is followed for the whole budget: its start-up is one long burst with
    // pauses while it maps its libraries.
    if (Target.run_state == RUN_Started) continue;
    if (!any || now - last >= PUMP_BURST_GAP_MS || !TargetLoaded()) break;
  }
  pumping = false;
  FlushStateEvents();
}

bool StopDescription(char* text) {
  text[0] = 0;
  if (!Target.last_exception) return false;
  char expression[STOP_TEXT_SIZE];
  if (GuardHit() >= 0 && hooks.guard_expression &&
      hooks.guard_expression(GuardHit(), expression, sizeof expression)) {
    snprintf(text, STOP_TEXT_SIZE, "Breakpoint '%s'", expression);
  } else if (const char* name = exception_name(Target.last_exception)) {
    snprintf(text, STOP_TEXT_SIZE, "%s", name);
  } else {
    snprintf(text, STOP_TEXT_SIZE, "Unknown exception 0x%X", Target.last_exception);
  }
  return true;
}

bool LastErrorText(char* text) {
  text[0] = 0;
  if (!Registers.last_error) return false;
  return tio_error_text(Registers.last_error, text, STOP_TEXT_SIZE);
}
