// The debugged program's life cycle over the Win32 debug API.
//
//   StartProgram     GetFullPathNameA, CreateProcessA(DEBUG_PROCESS) with Arguments
//   AttachProcess    thread snapshot, OpenProcess, OpenThread, DebugActiveProcess
//   RunPause         SuspendThread / ResumeThread around the register snapshot
//   CloseProgram     release the held exit event or terminate a paused program, then forget it
#include "engine/program.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "app/notify.h"
#include "app/settings.h"
#include "core/log.h"
#include "engine/events.h"
#include "engine/memory.h"
#include "engine/pagecache.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/runto.h"
#include "x86/disasm.h"

namespace {

struct ProgramRecord {
  int run_state;                    // RUN_*
  HANDLE process;                   // the debugged process, 0 when none
  HANDLE thread;                    // the debugged thread, 0 when none
  DWORD process_id;                 // 0 when none
  DWORD thread_id;                  // 0 when none
  DWORD exit_code;                  // from the exit event
  DWORD exit_thread_id;             // thread the held exit event arrived on
  char path[PROGRAM_PATH_SIZE];     // full path of the image; empty when none
  uint32_t history_count;           // entries in the register history (stepping module)
  uint64_t cpu_baseline;            // kernel + user time of the thread at the last resume
  uint32_t image_base;              // where the executable is mapped, 0 until known
  uint32_t entry_point;             // its entry point, 0 until known
};

ProgramRecord program;                          // the one debugged program
uint32_t (*image_entry)() = nullptr;            // the module list's entry of the program image
ResumeHook resume_hook = nullptr;               // register history push of the stepping module
LiftBreakpointsFn lift_breakpoints = nullptr;   // user breakpoints lifted before a resume

using OpenThreadFn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);

bool Loaded() { return program.run_state != RUN_None; }

uint64_t ThreadTimes(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!thread || !GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  auto value = [](const FILETIME& t) { return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime; };
  return value(kernel) + value(user);
}

void Forget() {
  if (program.thread) CloseHandle(program.thread);
  if (program.process) CloseHandle(program.process);
  program = ProgramRecord{};
  memset(&Registers, 0, sizeof Registers);
  InvalidateMemoryCache();
}

uint32_t ReadForDisasm(uint32_t address, void* dst, uint32_t count) {
  return ReadMemory(address, count, dst);
}

uint32_t EipWhenLoaded() { return Loaded() ? CurrentEip() : 0; }

}  // namespace

void EngineInit() {
  program = ProgramRecord{};
  memset(&Registers, 0, sizeof Registers);
  MemoryInit();
  disasm_set_memory_reader(ReadForDisasm);
  AnchorSources s = {};
  s.eip = EipWhenLoaded;
  SetAnchorSources(s);
  log_caller("OK\n");
}

void EngineDone() {
  CloseProgram();
  disasm_set_memory_reader(nullptr);
  MemoryDone();
  log_caller("OK\n");
}

void SetResumeHook(ResumeHook hook) { resume_hook = hook; }
void SetLiftBreakpointsHook(LiftBreakpointsFn hook) { lift_breakpoints = hook; }

bool StartProgram(const char* path) {
  if (Loaded()) return false;
  char full[PROGRAM_PATH_SIZE];
  DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) {
    log_printf("Invalid filename '%s'\n", path);
    return false;
  }
  // The program's whole command line is the Arguments setting. With none it gets its own path,
  // as any program started without a command line does; an empty line would leave it no argv[0].
  char command_line[sizeof Arguments];
  snprintf(command_line, sizeof command_line, "%s", Arguments);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  // No current directory of our own: the debugger's is used (an empty one makes the call fail).
  if (!CreateProcessA(full, command_line[0] ? command_line : nullptr, nullptr, nullptr, FALSE,
                      DEBUG_PROCESS, nullptr, nullptr, &si, &pi)) {
    log_printf("Cannot open executable '%s'\n", full);
    return false;
  }
  program.process = pi.hProcess;
  program.thread = pi.hThread;
  program.process_id = pi.dwProcessId;
  program.thread_id = pi.dwThreadId;
  snprintf(program.path, sizeof program.path, "%s", full);
  program.run_state = RUN_Started;
  program.history_count = 0;
  InvalidateMemoryCache();
  ResumePoint();
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Update);
  SendStateEvent(EVN_Load);
  return true;
}

bool AttachProcess(uint32_t process_id) {
  DWORD thread_id = 0;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
      if (te.th32OwnerProcessID == process_id) {
        thread_id = te.th32ThreadID;
        break;
      }
    }
    CloseHandle(snap);
  }
  if (Loaded() || process_id == GetCurrentProcessId()) return false;
  static OpenThreadFn open_thread =
      (OpenThreadFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "OpenThread");
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id);
  HANDLE thread = process && open_thread ? open_thread(THREAD_ALL_ACCESS, FALSE, thread_id) : nullptr;
  if (!process || !thread || !DebugActiveProcess(process_id)) {
    if (thread) CloseHandle(thread);
    if (process) CloseHandle(process);
    log_printf("Cannot attach to process %i and thread %i\n", (int)process_id, (int)thread_id);
    return false;
  }
  program.process = process;
  program.thread = thread;
  program.process_id = process_id;
  program.thread_id = thread_id;
  snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_id);
  if (snap != INVALID_HANDLE_VALUE) {
    MODULEENTRY32 me;
    me.dwSize = sizeof me;
    if (Module32First(snap, &me)) snprintf(program.path, sizeof program.path, "%s", me.szExePath);
    CloseHandle(snap);
  }
  program.run_state = RUN_Running;
  program.history_count = 0;
  InvalidateMemoryCache();
  ResumePoint();
  RaiseNotification(NTF_RunState);
  SendStateEvent(EVN_Update);
  SendStateEvent(EVN_Load);
  return true;
}

bool SwitchThread(uint32_t thread_id) {
  if (!Loaded()) return false;
  static OpenThreadFn open_thread =
      (OpenThreadFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "OpenThread");
  HANDLE thread = open_thread ? open_thread(THREAD_ALL_ACCESS, FALSE, thread_id) : nullptr;
  if (!thread) return false;
  if (program.run_state == RUN_Paused) ResumeThread(program.thread);
  CloseHandle(program.thread);
  program.thread = thread;
  program.thread_id = thread_id;
  program.run_state = RUN_Running;
  program.history_count = 0;
  ResumePoint();
  RaiseNotification(NTF_Thread);
  return true;
}

void RunPause() {
  if (program.run_state == RUN_Running) {
    SuspendThread(program.thread);
    program.run_state = RUN_Paused;
    InvalidateMemoryCache();
    ReadRegisters(&Registers);
    RaiseNotification(NTF_RunState);
    SendStateEvent(EVN_Update);
    SendStateEvent(EVN_Pause);
  } else if (program.run_state == RUN_Paused) {
    uint32_t eip = Registers.eip;
    uint32_t length = InstructionLengthAt(eip);
    if (length < 1) length = 1;
    if (lift_breakpoints) lift_breakpoints(eip, eip + length);
    ResumePoint();
    ResumeThread(program.thread);
    program.run_state = RUN_Running;
    RaiseNotification(NTF_RunState);
    SendStateEvent(EVN_Run);
  }
}

void ResumePoint() {
  program.cpu_baseline = ThreadTimes(program.thread);
  InvalidateMemoryCache();
  if (resume_hook) resume_hook();
}

bool CloseProgram() {
  if (!Loaded()) return true;
  if (program.run_state == RUN_Exited) {
    ContinueDebugEvent(program.process_id, program.exit_thread_id, DBG_CONTINUE);
  } else if (program.run_state == RUN_Paused) {
    log_printf("Terminating executable %s\n", program.path);
    TerminateProcess(program.process, 0);
  }
  ClearRunTo();
  program.run_state = RUN_Closing;
  SendStateEvent(EVN_Unload);
  RaiseNotification(NTF_RunState);
  Forget();
  SendStateEvent(EVN_Update);
  return true;
}

bool RestartProgram() {
  char path[PROGRAM_PATH_SIZE];
  snprintf(path, sizeof path, "%s", program.path);
  if (!path[0] || !CloseProgram()) return false;
  return StartProgram(path);
}

int RunState() { return program.run_state; }

bool ProgramPath(char* out) {
  snprintf(out, PROGRAM_PATH_SIZE, "%s", program.path);
  return Loaded();
}

uint32_t ProgramProcessId() { return Loaded() ? program.process_id : NO_PROGRAM_ID; }
uint32_t ProgramThreadId() { return Loaded() ? program.thread_id : NO_PROGRAM_ID; }
uint32_t ExitCode() { return program.run_state == RUN_Exited ? program.exit_code : 0; }

uint64_t ThreadCpuTime() {
  uint64_t now = ThreadTimes(program.thread);
  return now >= program.cpu_baseline ? now - program.cpu_baseline : 0;
}

uint32_t ProgramImageBase() { return program.image_base; }
uint32_t ProgramEntryPoint() {
  // The module list reads the entry from the program's image once its snapshot shows it; until
  // then (the system gives no snapshot before the loader has run) the start address of the
  // process creation event stands in.
  uint32_t entry = image_entry && program.run_state != RUN_None ? image_entry() : 0;
  return entry ? entry : program.entry_point;
}

void SetImageEntrySource(uint32_t (*source)()) { image_entry = source; }
void* ProgramProcessHandle() { return program.process; }
void* ProgramThreadHandle() { return program.thread; }

void SetRunState(int state) { program.run_state = state; }

void SetProgramImage(uint32_t base, uint32_t entry) {
  if (base) program.image_base = base;
  if (entry) program.entry_point = entry;
}

void HoldExitEvent(uint32_t thread_id, uint32_t code) {
  program.exit_thread_id = thread_id;
  program.exit_code = code;
  program.run_state = RUN_Exited;
}
