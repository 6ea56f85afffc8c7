// The target I/O seam over the Win32 debug API.
//
// The thread information block is found with NtQueryInformationThread: GetThreadSelectorEntry
// on the program's FS may describe the debugger's own block (it does under Wine).
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "core/zone.h"
#include "engine/target.h"
#include "engine/tio.h"

namespace {

// Carries the seam's calls to Win32 for a 32-bit x86 program, reading Target.process anew for each
// memory call. Context calls turn part bits into CONTEXT flags and copy just those groups.
// tio_wait flattens a debug event and notes the handles a creation event brings; tio_continue lets
// the event go and then closes what is left of the handles an exit has ended, and tio_done does so
// for the whole process. Windows delivers debug events only to the thread that created or attached
// to the program, so tio_create or tio_attach, tio_wait and tio_continue belong on one thread.
HANDLE Process() { return (HANDLE)Target.process; }

DWORD ContextFlags(uint32_t parts) {
  // The part constants carry this bit themselves; control and debug together give 0x10001 |
  // 0x10010 = 0x10011.
  DWORD flags = CONTEXT_i386;
  if (parts & CTX_Control) flags |= CONTEXT_CONTROL;
  if (parts & CTX_Integer) flags |= CONTEXT_INTEGER;
  if (parts & CTX_Segments) flags |= CONTEXT_SEGMENTS;
  if (parts & CTX_Float) flags |= CONTEXT_FLOATING_POINT;
  if (parts & CTX_Debug) flags |= CONTEXT_DEBUG_REGISTERS;
  return flags;
}

// Groups not asked for stay as the caller had them: c holds just zeros there, and copying those
// would wipe registers read earlier.
void FromContext(const CONTEXT& c, uint32_t parts, ThreadContext* s) {
  if (parts & CTX_Control) {
    s->ebp = c.Ebp, s->eip = c.Eip, s->cs = c.SegCs, s->eflags = c.EFlags, s->esp = c.Esp;
    s->ss = c.SegSs;
  }
  if (parts & CTX_Integer) {
    s->eax = c.Eax, s->ebx = c.Ebx, s->ecx = c.Ecx, s->edx = c.Edx, s->edi = c.Edi;
    s->esi = c.Esi;
  }
  if (parts & CTX_Segments) s->gs = c.SegGs, s->fs = c.SegFs, s->es = c.SegEs, s->ds = c.SegDs;
  if (parts & CTX_Float) memcpy(s->fpu, c.FloatSave.RegisterArea, sizeof s->fpu);
  if (parts & CTX_Debug) {
    s->dr0 = c.Dr0, s->dr1 = c.Dr1, s->dr2 = c.Dr2, s->dr3 = c.Dr3, s->dr6 = c.Dr6;
    s->dr7 = c.Dr7;
  }
}

void ToContext(const ThreadContext& s, uint32_t parts, CONTEXT* c) {
  if (parts & CTX_Control) {
    c->Ebp = s.ebp, c->Eip = s.eip, c->SegCs = s.cs, c->EFlags = s.eflags, c->Esp = s.esp;
    c->SegSs = s.ss;
  }
  if (parts & CTX_Integer) {
    c->Eax = s.eax, c->Ebx = s.ebx, c->Ecx = s.ecx, c->Edx = s.edx, c->Edi = s.edi;
    c->Esi = s.esi;
  }
  if (parts & CTX_Segments) c->SegGs = s.gs, c->SegFs = s.fs, c->SegEs = s.es, c->SegDs = s.ds;
  if (parts & CTX_Float) memcpy(c->FloatSave.RegisterArea, s.fpu, sizeof s.fpu);
  if (parts & CTX_Debug) {
    c->Dr0 = s.dr0, c->Dr1 = s.dr1, c->Dr2 = s.dr2, c->Dr3 = s.dr3, c->Dr6 = s.dr6;
    c->Dr7 = s.dr7;
  }
}

// The layout NtQueryInformationThread fills for class 0. Order and sizes have to match, as the
// call checks the length it is given: seven four-byte fields, 28 bytes, on x86. teb_base is the
// one field read here.
struct ThreadBasicInformation {
  LONG exit_status;
  PVOID teb_base;
  PVOID client_process;
  PVOID client_thread;
  ULONG_PTR affinity;
  LONG priority;
  LONG base_priority;
};
using NtQueryInformationThreadFn = LONG(WINAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
using OpenThreadFn = HANDLE(WINAPI*)(DWORD, BOOL, DWORD);

// Looked up at first use: a system without it cannot attach or switch threads.
OpenThreadFn OpenThreadRoutine() {
  static OpenThreadFn fn =
      (OpenThreadFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "OpenThread");
  return fn;
}

uint32_t Address(const void* p) { return (uint32_t)(uintptr_t)p; }

// The thread and process handles the creation events bring. Windows closes them itself when
// the matching exit event is continued; Wine leaves them open. So at that continue we look: a
// handle still valid is ours to close. Nothing else of ours opens a handle in between, so the
// value cannot have been handed out again.
struct EventHandle {
  uint32_t thread_id;
  HANDLE handle;
};
EventHandle* event_threads = nullptr;  // from CREATE_PROCESS and CREATE_THREAD (heap array)
int event_thread_count = 0;
int event_thread_capacity = 0;
HANDLE event_process = nullptr;     // from CREATE_PROCESS
uint32_t exit_thread_pending = 0;   // an EXIT_THREAD event of this thread awaits its continue
bool exit_process_pending = false;  // the EXIT_PROCESS event awaits its continue

void RememberThread(uint32_t thread_id, HANDLE handle) {
  if (!handle) return;
  if (event_thread_count == event_thread_capacity) {
    int capacity = event_thread_capacity * 2 + 16;
    EventHandle* grown = (EventHandle*)zone_realloc(event_threads, sizeof(EventHandle) * capacity);
    event_threads = grown;
    event_thread_capacity = capacity;
  }
  event_threads[event_thread_count++] = {thread_id, handle};
}

void CloseIfStillOpen(HANDLE handle) {
  DWORD flags;
  // GetHandleInformation serves as the test: it fails on a value that is no longer a handle. What
  // it puts in flags is not used.
  if (handle && GetHandleInformation(handle, &flags)) CloseHandle(handle);
}

void ForgetThread(uint32_t thread_id) {
  for (int i = 0; i < event_thread_count; i++) {
    if (event_threads[i].thread_id != thread_id) continue;
    CloseIfStillOpen(event_threads[i].handle);
    // The last entry fills the hole, as order does not matter: removing the first of three moves
    // the third to the front and leaves two.
    event_threads[i] = event_threads[--event_thread_count];
    return;
  }
}

// Empties the list and nulls event_process, so that a second call, from tio_done after the exit's
// continue for instance, does not look at handle values the system may have given out again.
void ForgetProcess() {
  for (int i = 0; i < event_thread_count; i++) CloseIfStillOpen(event_threads[i].handle);
  event_thread_count = 0;
  zone_free(event_threads);
  event_threads = nullptr;
  event_thread_capacity = 0;
  CloseIfStillOpen(event_process);
  event_process = nullptr;
}

}  // namespace

void tio_done() { ForgetProcess(); }

uint32_t tio_read(uint32_t address, void* dst, uint32_t count) {
  HANDLE process = Process();
  SIZE_T got = 0;
  if (!process || !count ||
      !ReadProcessMemory(process, (LPCVOID)(uintptr_t)address, dst, count, &got))
    return 0;
  return got == count ? count : 0;
}

uint32_t tio_write(uint32_t address, const void* src, uint32_t count) {
  HANDLE process = Process();
  if (!process || !count) return 0;
  SIZE_T put = 0;
  if (!WriteProcessMemory(process, (LPVOID)(uintptr_t)address, src, count, &put) || put != count)
    return 0;
  // Without this the processor may go on running the old instructions after code bytes are
  // changed.
  FlushInstructionCache(process, (LPCVOID)(uintptr_t)address, count);
  return count;
}

bool tio_query(uint32_t address, MemoryRegion* out) {
  HANDLE process = Process();
  MEMORY_BASIC_INFORMATION m;
  // VirtualQueryEx answers the bytes it stored, 0 for an address above the program's space, so any
  // size other than the whole structure is a failure.
  if (!process || VirtualQueryEx(process, (LPCVOID)(uintptr_t)address, &m, sizeof m) != sizeof m)
    return false;
  out->BaseAddress = Address(m.BaseAddress);
  out->AllocationBase = Address(m.AllocationBase);
  out->AllocationProtect = m.AllocationProtect;
  out->RegionSize = (uint32_t)m.RegionSize;
  out->State = m.State;
  out->Protect = m.Protect;
  out->Type = m.Type;
  return true;
}

bool tio_protect(uint32_t address, uint32_t size, uint32_t protect, uint32_t* old) {
  // VirtualProtectEx insists on a place for the old protection, so it goes here even when the
  // caller wants none. Without a process *old becomes 0.
  DWORD was = 0;
  bool ok = Process() &&
            VirtualProtectEx(Process(), (LPVOID)(uintptr_t)address, size, protect, &was) != 0;
  if (old) *old = was;
  return ok;
}

// The thread should be suspended or stopped at a debug event: the registers of a running thread
// are stale by the time they arrive.
bool tio_get_context(void* thread, uint32_t parts, ThreadContext* out) {
  if (!thread) return false;
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = ContextFlags(parts);
  if (!GetThreadContext((HANDLE)thread, &c)) return false;
  FromContext(c, parts, out);
  return true;
}

bool tio_set_context(void* thread, uint32_t parts, const ThreadContext* in) {
  if (!thread) return false;
  CONTEXT c;
  memset(&c, 0, sizeof c);
  c.ContextFlags = ContextFlags(parts);
  ToContext(*in, parts, &c);
  return SetThreadContext((HANDLE)thread, &c) != 0;
}

// Success gives the former suspend count, which may well be 0, so only (DWORD)-1 means failure.
bool tio_suspend(void* thread) { return thread && SuspendThread((HANDLE)thread) != (DWORD)-1; }
bool tio_resume(void* thread) { return thread && ResumeThread((HANDLE)thread) != (DWORD)-1; }

uint32_t tio_thread_block(void* thread) {
  static NtQueryInformationThreadFn query = (NtQueryInformationThreadFn)(void*)GetProcAddress(
      GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread");
  ThreadBasicInformation info{};
  if (!thread || !query ||
      query((HANDLE)thread, 0 /* ThreadBasicInformation */, &info, sizeof info, nullptr) != 0)
    return 0;
  return Address(info.teb_base);
}

uint64_t tio_thread_time(void* thread) {
  FILETIME created, exited, kernel, user;
  if (!thread || !GetThreadTimes((HANDLE)thread, &created, &exited, &kernel, &user)) return 0;
  auto value = [](const FILETIME& t) {
    // A FILETIME is two 32-bit halves: high 1 and low 0 make 4294967296 units of 100 ns, about 429
    // seconds.
    return ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
  };
  return value(kernel) + value(user);
}

void* tio_open_thread(uint32_t thread_id) {
  OpenThreadFn open_thread = OpenThreadRoutine();
  return open_thread ? (void*)open_thread(THREAD_ALL_ACCESS, FALSE, thread_id) : nullptr;
}

void tio_close(void* handle) {
  if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle((HANDLE)handle);
}

bool tio_wait(TargetEvent* out, uint32_t ms) {
  DEBUG_EVENT ev;
  // From here to tio_continue the program's threads stay stopped. False covers both a timeout and
  // an error.
  if (!WaitForDebugEvent(&ev, ms)) return false;
  memset(out, 0, sizeof *out);
  out->kind = ev.dwDebugEventCode;
  out->process_id = ev.dwProcessId;
  out->thread_id = ev.dwThreadId;
  switch (ev.dwDebugEventCode) {
    case EXCEPTION_DEBUG_EVENT: {
      const EXCEPTION_RECORD& er = ev.u.Exception.ExceptionRecord;
      out->code = er.ExceptionCode;
      out->address = Address(er.ExceptionAddress);
      out->first_chance = ev.u.Exception.dwFirstChance != 0;
      break;
    }
    case CREATE_THREAD_DEBUG_EVENT:
      RememberThread(ev.dwThreadId, ev.u.CreateThread.hThread);
      out->thread = ev.u.CreateThread.hThread;
      out->start = Address((const void*)ev.u.CreateThread.lpStartAddress);
      break;
    case CREATE_PROCESS_DEBUG_EVENT: {
      const CREATE_PROCESS_DEBUG_INFO& cp = ev.u.CreateProcessInfo;
      // Has to come before the new handles are stored, or it would close them with the old ones.
      ForgetProcess();  // an earlier process's, if its exit never came
      event_process = cp.hProcess;
      RememberThread(ev.dwThreadId, cp.hThread);
      out->file = cp.hFile;
      out->process = cp.hProcess;
      out->thread = cp.hThread;
      out->base = Address(cp.lpBaseOfImage);
      out->start = Address((const void*)cp.lpStartAddress);
      break;
    }
    case EXIT_THREAD_DEBUG_EVENT:
      // Only noted: closing waits for the continue, when Windows closes the handle by itself.
      exit_thread_pending = ev.dwThreadId;
      out->exit_code = ev.u.ExitThread.dwExitCode;
      break;
    case EXIT_PROCESS_DEBUG_EVENT:
      exit_process_pending = true;
      out->exit_code = ev.u.ExitProcess.dwExitCode;
      break;
    case LOAD_DLL_DEBUG_EVENT:
      out->file = ev.u.LoadDll.hFile;
      out->base = Address(ev.u.LoadDll.lpBaseOfDll);
      break;
    case UNLOAD_DLL_DEBUG_EVENT:
      out->base = Address(ev.u.UnloadDll.lpBaseOfDll);
      break;
    case OUTPUT_DEBUG_STRING_EVENT:
      out->string_address = Address(ev.u.DebugString.lpDebugStringData);
      out->string_unicode = ev.u.DebugString.fUnicode != 0;
      out->string_length = ev.u.DebugString.nDebugStringLength;
      break;
    default:
      break;
  }
  return true;
}

bool tio_continue(uint32_t process_id, uint32_t thread_id, uint32_t how) {
  DWORD status = how == CONTINUE_NotHandled ? DBG_EXCEPTION_NOT_HANDLED : DBG_CONTINUE;
  bool ok = ContinueDebugEvent(process_id, thread_id, status) != 0;
  // Kept because the handle checks below make system calls that can set the error code;
  // tio_last_error would then tell of them and not of the continue.
  DWORD error = GetLastError();
  if (exit_thread_pending && exit_thread_pending == thread_id) ForgetThread(thread_id);
  exit_thread_pending = 0;
  if (exit_process_pending) ForgetProcess();
  exit_process_pending = false;
  SetLastError(error);
  return ok;
}

bool tio_create(const char* path, const char* command_line, TargetStart* out) {
  memset(out, 0, sizeof *out);
  char line[1024];
  // CreateProcessA takes a writable buffer, hence the copy, which holds 1023 characters. With no
  // command line or an empty one null is passed, and the path itself becomes the command line.
  snprintf(line, sizeof line, "%s", command_line ? command_line : "");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW | STARTF_FORCEONFEEDBACK;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi{};
  // No current directory of our own: the debugger's is used (an empty one makes the call fail).
  if (!CreateProcessA(path, line[0] ? line : nullptr, nullptr, nullptr, FALSE, DEBUG_PROCESS,
                      nullptr, nullptr, &si, &pi))
    return false;
  out->process = pi.hProcess;
  out->thread = pi.hThread;
  out->process_id = pi.dwProcessId;
  out->thread_id = pi.dwThreadId;
  return true;
}

bool tio_attach(uint32_t process_id, uint32_t thread_id, TargetStart* out) {
  memset(out, 0, sizeof *out);
  HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process_id);
  void* thread = process ? tio_open_thread(thread_id) : nullptr;
  // DebugActiveProcess comes last, so that a thread that cannot be opened leaves the program
  // unattached. tio_close takes the null of whichever failed.
  if (!process || !thread || !DebugActiveProcess(process_id)) {
    tio_close(thread);
    tio_close(process);
    return false;
  }
  out->process = process;
  out->thread = thread;
  out->process_id = process_id;
  out->thread_id = thread_id;
  // Only a help: if the snapshot fails, the attach still succeeds with path "" and base 0. The
  // first module listed is the program's own image.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, process_id);
  if (snap != INVALID_HANDLE_VALUE) {
    MODULEENTRY32 me;
    me.dwSize = sizeof me;
    if (Module32First(snap, &me)) {
      snprintf(out->path, sizeof out->path, "%s", me.szExePath);
      out->base = Address(me.modBaseAddr);
    }
    CloseHandle(snap);
  }
  return true;
}

// TerminateProcess just starts the end; the exit event still arrives through tio_wait and needs
// its continue.
bool tio_terminate(uint32_t exit_code) {
  return Process() && TerminateProcess(Process(), exit_code) != 0;
}

bool tio_detach(uint32_t process_id) {
  using StopFn = BOOL(WINAPI*)(DWORD);
  static StopFn stop =
      (StopFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "DebugActiveProcessStop");
  if (!stop) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
  return stop(process_id) != 0;
}

bool tio_full_path(const char* path, char* out, uint32_t size) {
  DWORD n = GetFullPathNameA(path, size, out, nullptr);
  // When the path does not fit, the result is the size needed with the terminator: in 260 bytes,
  // 259 characters give 259, but 260 give 261.
  return n != 0 && n < size;
}

uint32_t tio_first_thread(uint32_t process_id) {
  uint32_t found = 0;
  // A thread snapshot covers the whole system, whatever process id is passed, hence the owner test
  // in the loop.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 te;
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
    if (te.th32OwnerProcessID == process_id) {
      found = te.th32ThreadID;
      break;
    }
  }
  CloseHandle(snap);
  return found;
}

uint32_t tio_own_process_id() { return GetCurrentProcessId(); }

bool tio_error_text(uint32_t code, char* out, uint32_t size) {
  if (!size) return false;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), out, size, nullptr);
  // Keeps out[n] inside the buffer. A failed lookup gives n 0, so out becomes "" and the answer is
  // false; "Access is denied." with its line end goes from 19 characters to 17.
  if (n >= size) n = size - 1;
  while (n > 0 &&
         (out[n - 1] == ' ' || out[n - 1] == '\r' || out[n - 1] == '\n' || out[n - 1] == '\t'))
    n--;
  out[n] = 0;
  return n > 0;
}

uint32_t tio_own_procedure(const char* library, const char* name) {
  HMODULE module = GetModuleHandleA(library);
  return module ? Address((const void*)GetProcAddress(module, name)) : 0;
}

uint32_t tio_wide_to_ansi(const uint16_t* wide, uint32_t count, char* out, uint32_t size) {
  // A size of 0 would make WideCharToMultiByte answer the length needed without writing a byte.
  if (!count || !size) return 0;
  int n =
      WideCharToMultiByte(CP_ACP, 0, (LPCWSTR)wide, (int)count, out, (int)size, nullptr, nullptr);
  return n > 0 ? (uint32_t)n : 0;
}

// To be asked straight after the failure, as a later system call may overwrite the code.
uint32_t tio_last_error() { return GetLastError(); }
