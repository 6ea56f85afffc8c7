// The crash reporter (visor): handlers, the protected call, and the Win32 side of the symbol
// maps. The report's text and the maps themselves are in symmap.cpp.
#include "app/visor.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/os.h"

namespace {
constexpr DWORD kFatalCode = 0;           // the software exception a fatal error raises
constexpr DWORD kUnwinding = 0x2 | 0x4;   // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
constexpr UINT kCrashExit = 0xFFFFFFFFu;  // exit code of a crashed debugger
constexpr int kMaxSections = 96;          // the most sections a PE image may have

int depth = 0;                // protected calls entered and not yet returned
char pending[1024];           // message of the fatal error being reported; empty for a fault
volatile bool fatal_raised;   // the exception in flight is a fatal error's own
volatile LONG reporting = 0;  // a report is being written; anything raised now just ends it
bool installed = false;       // the handlers are in place
HMODULE self = nullptr;       // the module holding this code

// The record the system walks from fs:[0] when an exception is dispatched.
struct SehRecord {
  SehRecord* prev;
  void* handler;
};

[[noreturn]] void Die() {
  // TerminateProcess, not ExitProcess: the dying process runs no DLL detach code and no
  // destructors over the state that just failed. Every log line is already on disk.
  TerminateProcess(GetCurrentProcess(), kCrashExit);
  os_exit_process(kCrashExit);
}

// The frame walk's reader: only the calling thread's stack, and never by touching it directly,
// so a garbage frame pointer cannot fault inside the report.
bool ReadStack(uint32_t address, void* out, size_t size) {
  if (!InStack(address) || !InStack(address + (uint32_t)size - sizeof(uint32_t))) return false;
  SIZE_T got = 0;
  return ReadProcessMemory(GetCurrentProcess(), (LPCVOID)(uintptr_t)address, out, size, &got) &&
         got == size;
}

[[noreturn]] void Report(const EXCEPTION_RECORD* rec, const CONTEXT* ctx) {
  // A fault or a failed check while the report is written: the report so far is what we have.
  if (InterlockedExchange(&reporting, 1)) Die();
  ReportFault f{};
  f.address = (uint32_t)(uintptr_t)rec->ExceptionAddress;
  f.code = rec->ExceptionCode;
  f.message = pending;
  f.eax = ctx->Eax;
  f.ebx = ctx->Ebx;
  f.ecx = ctx->Ecx;
  f.edx = ctx->Edx;
  f.esi = ctx->Esi;
  f.edi = ctx->Edi;
  f.esp = ctx->Esp;
  f.ebp = ctx->Ebp;
  f.eip = ctx->Eip;
  report_write(&f, ReadStack);
  os_beep(300, 200);
  // Hardware breakpoints of a debugger that watched us must not fire while we go.
  CONTEXT dr;
  memset(&dr, 0, sizeof dr);
  dr.ContextFlags = CONTEXT_DEBUG_REGISTERS;
  SetThreadContext(GetCurrentThread(), &dr);
  Die();
}

// Whether the code at `address` is ours: inside this module, or in no image at all (a jump
// through a wild pointer). Faults inside system DLLs and plug-ins are left to their own
// handlers first; the protected call or the unhandled filter reports them if nobody does.
bool OwnCode(const void* address) {
  MEMORY_BASIC_INFORMATION mbi;
  if (!VirtualQuery(address, &mbi, sizeof mbi)) return true;
  if (mbi.Type != MEM_IMAGE) return true;
  return (HMODULE)mbi.AllocationBase == self;
}

LONG CALLBACK OwnFaultHandler(EXCEPTION_POINTERS* p) {
  const EXCEPTION_RECORD* rec = p->ExceptionRecord;
  if (rec->ExceptionCode == kFatalCode && fatal_raised) Report(rec, p->ContextRecord);
  // Only the faults of the report's table: other codes (debug strings, thread names, a
  // plug-in's C++ exceptions) are raised on purpose and handled by their raisers.
  if (!ExceptionName(rec->ExceptionCode)[0]) return EXCEPTION_CONTINUE_SEARCH;
  if (!OwnCode(rec->ExceptionAddress)) return EXCEPTION_CONTINUE_SEARCH;
  Report(rec, p->ContextRecord);
}

// The handler of the record Guarded puts at fs:[0]. Every exception that reaches it is handled.
extern "C" EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* rec, void*, CONTEXT* ctx,
                                                      void*) {
  if (rec->ExceptionFlags & kUnwinding) return ExceptionContinueSearch;
  Report(rec, ctx);
}

LONG WINAPI LastChanceFilter(EXCEPTION_POINTERS* p) {
  Report(p->ExceptionRecord, p->ContextRecord);
}

// The registers of this point of the program, for a report written without an exception.
// Inlined: the frame taken must be the caller's own, which stays alive while the report is
// written (the frame of a called helper would be overwritten by the report's own calls).
__attribute__((always_inline)) inline void CaptureHere(CONTEXT* ctx) {
  memset(ctx, 0, sizeof *ctx);
  uint32_t eip;
  asm volatile("call 1f\n1: popl %0" : "=r"(eip));
  ctx->Eip = eip;
  ctx->Ebp = (DWORD)(uintptr_t)__builtin_frame_address(0);
  asm volatile("movl %%esp, %0" : "=r"(ctx->Esp));
  asm volatile("movl %%eax, %0" : "=m"(ctx->Eax));
  asm volatile("movl %%ebx, %0" : "=m"(ctx->Ebx));
  asm volatile("movl %%ecx, %0" : "=m"(ctx->Ecx));
  asm volatile("movl %%edx, %0" : "=m"(ctx->Edx));
  asm volatile("movl %%esi, %0" : "=m"(ctx->Esi));
  asm volatile("movl %%edi, %0" : "=m"(ctx->Edi));
}

// FatalError's handler: every failed check of every module arrives here.
__attribute__((noinline)) void OnFatal(const char* message) {
  if (reporting) Die();
  snprintf(pending, sizeof pending, "%s", message);
  if (IsDebuggerPresent()) DebugBreak();
  if (depth > 0) {
    fatal_raised = true;
    RaiseException(kFatalCode, 0, 0, nullptr);
    // Someone continued it: report from here all the same.
  }
  // Outside a protected call (before one, between them, after the last): the report is
  // written on the spot, so a map limit or a failed check at shutdown is not lost.
  CONTEXT ctx;
  CaptureHere(&ctx);
  EXCEPTION_RECORD rec;
  memset(&rec, 0, sizeof rec);
  rec.ExceptionCode = kFatalCode;
  rec.ExceptionAddress = (void*)(uintptr_t)ctx.Eip;
  Report(&rec, &ctx);
}

void Install() {
  if (installed) return;
  installed = true;
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery((const void*)&Install, &mbi, sizeof mbi)) self = (HMODULE)mbi.AllocationBase;
  // Take the stack range now: its first use logs a line, which must not land inside a report.
  InStack(0);
  log_set_symbolizer(SymbolText);
  fatal_set_handler(OnFatal);
  SetUnhandledExceptionFilter(LastChanceFilter);
  // Looked up, not imported: the program still starts on systems without vectored handlers.
  using AddHandlerFn = PVOID(WINAPI*)(ULONG, PVECTORED_EXCEPTION_HANDLER);
  auto add = (AddHandlerFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                                 "AddVectoredExceptionHandler");
  if (add) add(1, OwnFaultHandler);
}

// The loaded module's layout from its own headers.
bool ModuleLayout(HMODULE module, char* path, size_t path_size, MapSection* sections,
                  MapModule* out) {
  DWORD n = GetModuleFileNameA(module, path, (DWORD)path_size);
  if (n == 0 || n >= path_size) return false;
  const char* base = (const char*)module;
  const IMAGE_DOS_HEADER* dos = (const IMAGE_DOS_HEADER*)base;
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const IMAGE_NT_HEADERS32* nt = (const IMAGE_NT_HEADERS32*)(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const IMAGE_SECTION_HEADER* sh = IMAGE_FIRST_SECTION(nt);
  int count = nt->FileHeader.NumberOfSections;
  if (count > kMaxSections) count = kMaxSections;
  for (int i = 0; i < count; i++) {
    sections[i].virtual_address = sh[i].VirtualAddress;
    sections[i].characteristics = sh[i].Characteristics;
  }
  out->path = path;
  out->base = (uint32_t)(uintptr_t)module;
  out->code_start = out->base + nt->OptionalHeader.BaseOfCode;
  out->code_size = nt->OptionalHeader.SizeOfCode;
  out->sections = sections;
  out->section_count = count;
  return true;
}
}  // namespace

bool Guarded(void (*fn)()) {
  Install();
  // A record of our own at fs:[0] rather than the compiler's __try emulation, which does not
  // survive optimisation. It lives in this frame for the whole protected call.
  volatile SehRecord rec;
  SehRecord* prev;
  asm volatile("movl %%fs:0, %0" : "=r"(prev));
  rec.prev = prev;
  rec.handler = (void*)&GuardHandler;
  asm volatile("movl %0, %%fs:0" : : "r"(&rec) : "memory");
  depth++;
  fn();
  depth--;
  asm volatile("movl %0, %%fs:0" : : "r"(rec.prev) : "memory");
  return true;
}

int GuardDepth() { return depth; }

bool LoadSymbolMap(HMODULE module) {
  char path[260];
  MapSection sections[kMaxSections];
  MapModule m;
  if (!ModuleLayout(module, path, sizeof path, sections, &m)) return false;
  return symmap_load(&m);
}

void UnloadSymbolMap(HMODULE module) {
  char path[260];
  DWORD n = GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n >= sizeof path) return;
  symmap_unload(path);
}
