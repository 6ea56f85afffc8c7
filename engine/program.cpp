// The debugged program's life cycle over the Win32 debug API.
//
//   StartProgram     GetFullPathNameA, CreateProcessA(DEBUG_PROCESS) with Arguments
//   AttachProcess    thread snapshot, OpenProcess, OpenThread, DebugActiveProcess
//   RunPause         SuspendThread / ResumeThread around the register snapshot
//   CloseProgram     release the held exit event or terminate a paused program, then forget it
//   CloseProgramAtQuit  the same as the debugger ends, terminating a running program too
#include "engine/program.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "app/notify.h"
#include "app/settings.h"
#include "core/log.h"
#include "core/os.h"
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

// Entry point and preferred base from the headers of an executable image, read through `read`
// (the file at start, the process at attach). The module list refines them once it exists.
template <typename Read>
bool ImageHeaders(Read read, uint32_t* base, uint32_t* entry) {
  uint8_t dos[64];
  if (!read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
  uint32_t pe;
  memcpy(&pe, dos + 0x3C, 4);
  if (pe > 0x10000) return false;
  uint8_t nt[24 + 32];
  if (!read(pe, nt, sizeof nt) || memcmp(nt, "PE\0\0", 4) != 0) return false;
  uint32_t rva, image_base;
  memcpy(&rva, nt + 24 + 16, 4);
  memcpy(&image_base, nt + 24 + 28, 4);
  *base = image_base;
  *entry = rva ? image_base + rva : 0;
  return true;
}

void GuessImageFromFile(const char* path) {
  HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  auto read = [f](uint32_t offset, void* dst, uint32_t n) {
    DWORD got = 0;
    return SetFilePointer(f, (LONG)offset, nullptr, FILE_BEGIN) == offset &&
           ReadFile(f, dst, n, &got, nullptr) && got == n;
  };
  uint32_t base, entry;
  if (ImageHeaders(read, &base, &entry)) SetProgramImage(base, entry);
  CloseHandle(f);
}

void Forget() {
  if (program.thread) CloseHandle(program.thread);
  if (program.process) CloseHandle(program.process);
  program = ProgramRecord{};
  memset(&Registers, 0, sizeof Registers);
  InvalidateMemoryCache();
}

void Terminate(uint32_t code) {
  log_printf("Terminating executable %s\n", program.path);
  if (TerminateProcess(program.process, code)) {
    log_printf("Terminated with exit code 0x%X\n", (unsigned)code);
  } else {
    char reason[256];
    os_error_text(GetLastError(), reason, sizeof reason);
    log_warning("Cannot terminate the program: %s", reason);
  }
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
    DWORD error = GetLastError();
    log_printf("Cannot open executable '%s'\n", full);
    char reason[256];
    os_error_text(error, reason, sizeof reason);
    log_printf("Reason: %s\n", reason);
    SetLastError(error);  // the shell shows the reason too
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
  GuessImageFromFile(full);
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
    if (Module32First(snap, &me)) {
      snprintf(program.path, sizeof program.path, "%s", me.szExePath);
      uint32_t base = (uint32_t)(uintptr_t)me.modBaseAddr, image_base, entry;
      auto read = [base](uint32_t offset, void* dst, uint32_t n) {
        return ReadMemoryRaw(base + offset, n, dst) == n;
      };
      if (ImageHeaders(read, &image_base, &entry) && entry)
        SetProgramImage(base, entry - image_base + base);
    }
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
    Terminate(0);
  }
  ClearRunTo();
  program.run_state = RUN_Closing;
  SendStateEvent(EVN_Unload);
  RaiseNotification(NTF_RunState);
  Forget();
  SendStateEvent(EVN_Update);
  return true;
}

bool CloseProgramAtQuit() {
  // A program still running when its debugger ends is ended by the system with this status,
  // and the log would not say so; end it here with the same status, and say so.
  constexpr uint32_t kDebuggerInactive = 0xC0000354;
  if (program.run_state == RUN_Running || program.run_state == RUN_Started)
    Terminate(kDebuggerInactive);
  return CloseProgram();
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
uint32_t ProgramEntryPoint() { return program.entry_point; }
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
