// The debugged program's life cycle, and the one stop and the one resume.
//
//   StartProgram     full path, tio_create with the host's Arguments
//   AttachProcess    first thread of a snapshot, tio_attach
//   RunPause         StopProgram + AnnounceStop / ResumeProgram
//   CloseProgram     release the held exit event or terminate a paused program, then forget it
//   CloseProgramAtQuit  the same as the debugger ends, terminating a running program too
//
// The re-arm step: resuming from an address that holds a user breakpoint puts the program's
// byte back, runs that one instruction under the trap flag and, at its single step (the pump
// calls EndRearmStep), writes the 0xCC again before the thread runs on. So a breakpoint in
// a loop stops on every pass.
#include "engine/program.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/os.h"
#include "engine/breakpoints.h"
#include "engine/events.h"
#include "engine/host.h"
#include "engine/memory.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "engine/threadhold.h"
#include "engine/tio.h"
#include "x86/disasm.h"

TargetRecord Target;

namespace {

constexpr int32_t MAX_PARKED = 64;             // threads held beside the debugged one
constexpr uint32_t kRestartExitWaitMs = 5000;  // how long Restart waits for the old one to end

struct RearmStep {
  uint32_t thread_id;  // the thread under the trap flag, 0 when none
  uint32_t from, to;   // the lifted range
};

struct ParkedThread {
  uint32_t thread_id;
  void* handle;  // ours
};

ResumeHook resume_hook = nullptr;     // register history push of the stepping module
uint32_t (*image_entry)() = nullptr;  // the module list's entry of the program image
RearmStep rearm = {};                 // the re-arm step in progress
ParkedThread parked[MAX_PARKED];      // threads suspended beside the debugged one
int32_t parked_count = 0;
uint32_t start_error = 0;            // the system's code when the last start failed
char start_path[PROGRAM_PATH_SIZE];  // the full path of that start
ExitWaitHook exit_wait = nullptr;    // waits for the exit event of a program we ended

void ResumeParked() {
  for (int32_t i = 0; i < parked_count; i++) {
    ResumeChecked(parked[i].handle);
    tio_close(parked[i].handle);
  }
  parked_count = 0;
}

void EndRearm(bool clear_trap) {
  if (!rearm.thread_id) return;
  SetBreakpointBytes(rearm.from, rearm.to, true);
  if (clear_trap) {
    if (rearm.thread_id == Target.thread_id) {
      SetTrapFlag(Target.thread, false);
    } else {
      void* thread = tio_open_thread(rearm.thread_id);
      if (thread) SetTrapFlag(thread, false);
      tio_close(thread);
    }
  }
  rearm = {};
}

void Forget() {
  EndRearm(false);
  for (int32_t i = 0; i < parked_count; i++) tio_close(parked[i].handle);
  parked_count = 0;
  tio_close(Target.thread);
  tio_close(Target.process);
  Target = TargetRecord{};
  memset(&Registers, 0, sizeof Registers);
  ForgetBreakpointBytes();
  InvalidateMemoryCache();
}

// Until the exit event of a program we ended has arrived (the pump logs its exit code), at most
// `ms`: the process is gone when this returns true.
// The waiting is the pump's: it is handed in from above (SetExitWaitHook).
bool AwaitExit(uint32_t ms) { return exit_wait && exit_wait(ms); }

// A program closed while it runs is let go rather than ended: none of the debugger's bytes or
// trap steps stay in it, and the system no longer ends it when the debugger goes.
void Detach() {
  EndRearm(true);
  ClearStepping();
  if (SuspendChecked(Target.thread)) {
    SetTrapFlag(Target.thread, false);
    ResumeChecked(Target.thread);
  }
  ResumeParked();
  if (tio_detach(Target.process_id))
    log_printf("Detached from process %u (%s); it runs on without the debugger\n",
               Target.process_id, Target.path);
  else
    log_printf("Cannot detach from process %u (error %u); it ends when the debugger does\n",
               Target.process_id, tio_last_error());
}

void Terminate(uint32_t code) {
  log_printf("Terminating executable %s\n", Target.path);
  if (tio_terminate(code))
    log_printf("Terminated with exit code 0x%X\n", (unsigned)code);
  else
    log_printf("TerminateProcess failed (error %u)\n", tio_last_error());
}

uint32_t ReadForDisasm(uint32_t address, void* dst, uint32_t count) {
  return ReadMemory(address, count, dst);
}

// The code panel asks for this anchor once per decoded instruction: while the program is paused
// the snapshot taken at the stop (kept current by every register write) is EIP, and reading the
// thread's context again for each of a thousand questions costs a build 75 ms under Wine.
uint32_t EipWhenLoaded() {
  if (!TargetLoaded()) return 0;
  return RunState() == RUN_Paused ? Registers.eip : CurrentEip();
}

void Loaded(const TargetStart& s, int state) {
  Target.process = s.process;
  Target.thread = s.thread;
  Target.process_id = s.process_id;
  Target.thread_id = s.thread_id;
  Target.thread_block = 0;
  Target.run_state = state;
  Target.history_count = 0;
  InvalidateMemoryCache();
  ResumePoint();
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Update);
  SendStateEvent(EVN_Load);
}

}  // namespace

void ProgramInit() {
  Target = TargetRecord{};
  memset(&Registers, 0, sizeof Registers);
  rearm = {};
  parked_count = 0;
  disasm_set_memory_reader(ReadForDisasm);
  AnchorSources s = {};
  s.eip = EipWhenLoaded;
  SetAnchorSources(s);
}

void ProgramDone() { disasm_set_memory_reader(nullptr); }

void SetResumeHook(ResumeHook hook) { resume_hook = hook; }
void SetExitWaitHook(ExitWaitHook hook) { exit_wait = hook; }

bool StartProgram(const char* path) {
  if (TargetLoaded()) return false;
  char full[PROGRAM_PATH_SIZE];
  if (!tio_full_path(path, full, sizeof full)) {
    log_printf("Invalid filename '%s'\n", path);
    return false;
  }
  // The program's whole command line is the Arguments setting. With none it gets its own path,
  // as any program started without a command line does; an empty line would leave it no argv[0].
  TargetStart s;
  if (!tio_create(full, HostArguments(full), &s)) {
    start_error = tio_last_error();
    snprintf(start_path, sizeof start_path, "%s", full);
    log_printf("Cannot open executable '%s'\n", full);
    char reason[STOP_REASON_SIZE];
    StartProgramReason(reason, sizeof reason);
    log_printf("Reason: %s (error %u)\n", reason, (unsigned)start_error);
    return false;
  }
  snprintf(Target.path, sizeof Target.path, "%s", full);
  Loaded(s, RUN_Started);
  return true;
}

bool AttachProcess(uint32_t process_id) {
  uint32_t thread_id = tio_first_thread(process_id);
  if (TargetLoaded() || process_id == tio_own_process_id()) return false;
  TargetStart s;
  if (!tio_attach(process_id, thread_id, &s)) {
    log_printf("Cannot attach to process %i and thread %i\n", (int)process_id, (int)thread_id);
    log_printf("Attach failed (error %u)\n", tio_last_error());
    return false;
  }
  snprintf(Target.path, sizeof Target.path, "%s", s.path);
  // The entry comes from the module list, which reads the image once the snapshot shows it.
  SetProgramImage(s.base, 0);
  Loaded(s, RUN_Running);
  return true;
}

void AdoptThread(uint32_t thread_id, void* handle) {
  // A re-arm step of the old thread ends at that thread's own single step, seen by id.
  tio_close(Target.thread);
  Target.thread = handle;
  Target.thread_id = thread_id;
  Target.thread_block = 0;
  Target.history_count = 0;
  RaiseNotification(NTF_Thread);
}

bool SwitchThread(uint32_t thread_id) {
  if (!TargetLoaded()) return false;
  void* thread = tio_open_thread(thread_id);
  if (!thread) {
    log_printf("Cannot open thread %u (error %u)\n", thread_id, tio_last_error());
    return false;
  }
  if (Target.run_state == RUN_Paused) {
    EndRearm(true);
    ResumeChecked(Target.thread);
  }
  AdoptThread(thread_id, thread);
  Target.run_state = RUN_Running;
  ResumePoint();
  ResumeParked();  // the program runs: whatever was held with it goes too
  return true;
}

void ParkThread(uint32_t thread_id, void* handle) {
  if (parked_count == MAX_PARKED) {
    // No room to hold it: it runs on over the breakpoint's address and misses the stop.
    ResumeChecked(handle);
    tio_close(handle);
    return;
  }
  parked[parked_count++] = {thread_id, handle};
}

int32_t ParkedThreadCount() { return parked_count; }

bool RearmStepPending(uint32_t thread_id) {
  return rearm.thread_id && rearm.thread_id == thread_id;
}

bool EndRearmStep(uint32_t thread_id, bool clear_trap) {
  if (!RearmStepPending(thread_id)) return false;
  EndRearm(clear_trap);
  return true;
}

bool StopProgram() {
  bool ok = Target.run_state == RUN_Paused || SuspendChecked(Target.thread);
  Target.run_state = RUN_Paused;
  InvalidateMemoryCache();
  // A stop inside the re-arm step: the instruction did not finish (it faulted, or the user
  // paused right then); its breakpoints are armed again and the trap flag goes.
  if (rearm.thread_id == Target.thread_id) EndRearm(true);
  ReadRegisters(&Registers);
  return ok;
}

void AnnounceStop() {
  EndRearm(true);
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Update);
  SendStateEvent(EVN_Pause);
}

bool ResumeProgram(uint32_t flags) {
  if (Target.run_state != RUN_Paused) return false;
  EndRearm(true);
  uint32_t eip = Registers.eip;
  // The instruction is decoded only when a breakpoint may lie inside it past its first byte.
  if ((flags & RESUME_OverLifted) && AnyBreakpointIn(eip, eip + MAX_INSTRUCTION_READ)) {
    uint32_t length = 1;
    if (AnyBreakpointIn(eip + 1, eip + MAX_INSTRUCTION_READ)) length = InstructionLengthAt(eip);
    if (length < 1) length = 1;
    if (SetBreakpointBytes(eip, eip + length, false) > 0) {
      if (SetHeldControl(eip, Registers.eflags | EFLAGS_TRAP))
        rearm = {Target.thread_id, eip, eip + length};
      else
        SetBreakpointBytes(eip, eip + length, true);  // better a stop again than none later
    }
  }
  ResumePoint();
  ResumeParked();
  bool ok = ResumeChecked(Target.thread);
  Target.run_state = RUN_Running;
  if (flags & RESUME_Announce) {
    RaiseNotification(NTF_RunState);
    SendStateEvent(EVN_Run);
  }
  return ok;
}

void RunPause() {
  if (Target.run_state == RUN_Running) {
    StopProgram();
    AnnounceStop();
  } else if (Target.run_state == RUN_Paused) {
    ResumeProgram(RESUME_Announce | RESUME_OverLifted);
  }
}

void ResumePoint() {
  Target.cpu_baseline = tio_thread_time(Target.thread);
  InvalidateMemoryCache();
  if (resume_hook) resume_hook();
}

bool CloseProgram() {
  if (!TargetLoaded()) return true;
  if (Target.run_state == RUN_Exited) {
    tio_continue(Target.process_id, Target.exit_thread_id, CONTINUE_Handled);
  } else if (Target.run_state == RUN_Paused) {
    Terminate(0);
  }
  ClearRunTo();
  // A program left running keeps none of our bytes: it would meet them with nobody to help.
  if (Target.run_state == RUN_Running) {
    SetBreakpointBytes(0, 0xFFFFFFFF, false);
    Detach();
  }
  Target.run_state = RUN_Closing;
  SendStateEvent(EVN_Unload);
  RaiseNotification(NTF_RunState);
  Forget();
  SendStateEvent(EVN_Update);
  return true;
}

uint32_t StartProgramError() { return start_error; }

bool StartProgramReason(char* out, uint32_t size) {
  if (!size) return false;
  char text[STOP_REASON_SIZE];
  if (!tio_error_text(start_error, text, sizeof text)) {
    out[0] = 0;
    return false;
  }
  // The system's messages leave the file name as the insert "%1".
  FillInsert(text, start_path, out, size);
  return true;
}

void FillInsert(const char* text, const char* value, char* out, uint32_t size) {
  if (!size) return;
  uint32_t n = 0;
  for (const char* p = text; *p && n + 1 < size; p++) {
    if (p[0] == '%' && p[1] == '1') {
      for (const char* v = value; *v && n + 1 < size; v++) out[n++] = *v;
      p++;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
}

bool CloseProgramAtQuit() {
  // A program still running when its debugger ends is ended by the system with this status,
  // and the log would not say so; end it here with the same status, and say so.
  constexpr uint32_t kDebuggerInactive = 0xC0000354;
  if (Target.run_state == RUN_Running || Target.run_state == RUN_Started)
    Terminate(kDebuggerInactive);
  return CloseProgram();
}

bool RestartProgram() {
  char path[PROGRAM_PATH_SIZE];
  snprintf(path, sizeof path, "%s", Target.path);
  if (!path[0]) return false;
  // A running program is ended first, as closing a paused one ends it, and its exit is waited
  // for: the new process must not run beside the old one.
  if (Target.run_state == RUN_Running || Target.run_state == RUN_Started) {
    Terminate(0);
    if (!AwaitExit(kRestartExitWaitMs)) log_printf("The old process has not ended yet\n");
  }
  if (!CloseProgram()) return false;
  return StartProgram(path);
}

int RunState() { return Target.run_state; }

bool ProgramPath(char* out) {
  snprintf(out, PROGRAM_PATH_SIZE, "%s", Target.path);
  return TargetLoaded();
}

uint32_t ProgramProcessId() { return TargetLoaded() ? Target.process_id : NO_PROGRAM_ID; }
uint32_t ProgramThreadId() { return TargetLoaded() ? Target.thread_id : NO_PROGRAM_ID; }
uint32_t ExitCode() { return Target.run_state == RUN_Exited ? Target.exit_code : 0; }

uint64_t ThreadCpuTime() {
  uint64_t now = tio_thread_time(Target.thread);
  return now >= Target.cpu_baseline ? now - Target.cpu_baseline : 0;
}

uint32_t ProgramImageBase() { return Target.image_base; }
uint32_t ProgramEntryPoint() {
  // The module list reads the entry from the program's image once its snapshot shows it; until
  // then (the system gives no snapshot before the loader has run) the start address of the
  // process creation event stands in.
  uint32_t entry = image_entry && TargetLoaded() ? image_entry() : 0;
  return entry ? entry : Target.entry_point;
}

void SetImageEntrySource(uint32_t (*source)()) { image_entry = source; }
void* ProgramProcessHandle() { return Target.process; }
void* ProgramThreadHandle() { return Target.thread; }

void SetProgramImage(uint32_t base, uint32_t entry) {
  if (base) Target.image_base = base;
  if (entry) Target.entry_point = entry;
}

void HoldExitEvent(uint32_t thread_id, uint32_t code) {
  Target.exit_thread_id = thread_id;
  Target.exit_code = code;
  Target.run_state = RUN_Exited;
}
