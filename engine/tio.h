// The target I/O seam: everything the engine asks of the system about the debugged program,
// behind one interface. tio_win32.cpp speaks the Win32 debug API; tio_fake.cpp is a scripted
// program in memory for the native tests (its controls are in tio_fake.h).
//
//   memory     tio_read, tio_write (flushes the instruction cache), tio_query, tio_protect
//   threads    tio_get_context / tio_set_context (debug registers included), tio_suspend,
//              tio_resume, tio_thread_block, tio_thread_time, tio_open_thread, tio_close
//   events     tio_wait, tio_continue
//   processes  tio_create, tio_attach, tio_terminate, tio_full_path, tio_first_thread
//   the rest   tio_error_text, tio_own_procedure, tio_wide_to_ansi, tio_last_error
//
// Memory calls act on Target.process. Failures answer false or 0; a caller that logs one adds
// tio_last_error(), the system's own error code.
#pragma once
#include <cstdint>

#include "engine/regions.h"

// ---- thread context ----------------------------------------------------------------------

// The parts of a thread context, as the system groups them.
enum ContextPart : uint32_t {
  CTX_Control = 0x1,    // EBP, EIP, CS, EFLAGS, ESP, SS
  CTX_Integer = 0x2,    // EAX, EBX, ECX, EDX, ESI, EDI
  CTX_Segments = 0x4,   // DS, ES, FS, GS
  CTX_Float = 0x8,      // the FPU register area
  CTX_Debug = 0x10,     // DR0..DR3, DR6, DR7
  CTX_Registers = 0xF,  // all but the debug registers
  CTX_All = 0x1F,
};

constexpr uint32_t EFLAGS_TRAP = 0x100;  // the trap flag: one instruction, then a single step

struct ThreadContext {
  uint32_t eax, ebx, ecx, edx, edi, esi;
  uint32_t gs, fs, es, ds;
  uint32_t ebp, eip, cs, eflags, esp, ss;
  uint32_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint8_t fpu[80];  // ST0..ST7, ten bytes each
};

// ---- debug events ------------------------------------------------------------------------

// Kinds carry the system's own numbers.
enum TargetEventKind : uint32_t {
  TEV_Exception = 1,
  TEV_CreateThread = 2,
  TEV_CreateProcess = 3,
  TEV_ExitThread = 4,
  TEV_ExitProcess = 5,
  TEV_LoadDll = 6,
  TEV_UnloadDll = 7,
  TEV_DebugString = 8,
  TEV_Rip = 9,
};

// Exception codes the engine treats itself.
constexpr uint32_t EXC_BREAKPOINT = 0x80000003;
constexpr uint32_t EXC_SINGLE_STEP = 0x80000004;

struct TargetEvent {
  uint32_t kind;  // TEV_*
  uint32_t process_id;
  uint32_t thread_id;
  // TEV_Exception
  uint32_t code;          // exception code
  uint32_t address;       // where it happened
  uint32_t first_chance;  // 1 before the program's handlers ran, 0 when none handled it
  // TEV_CreateProcess, TEV_CreateThread, TEV_LoadDll: the handles the event brings (the file
  // handle is ours to close), the image base and the start address.
  void* file;
  void* process;
  void* thread;
  uint32_t base;
  uint32_t start;
  // TEV_ExitProcess, TEV_ExitThread
  uint32_t exit_code;
  // TEV_DebugString: where the text lies, its width and its length in characters (the
  // terminating zero included)
  uint32_t string_address;
  uint32_t string_unicode;
  uint32_t string_length;
};

// How an event is continued.
enum ContinueHow : uint32_t {
  CONTINUE_Handled = 0,     // the debugger dealt with it (DBG_CONTINUE)
  CONTINUE_NotHandled = 1,  // the program's own handlers get the exception
};

// What a new or attached process gives.
struct TargetStart {
  void* process;
  void* thread;
  uint32_t process_id;
  uint32_t thread_id;
  char path[260];  // attach: the image path of the process's first module, "" when unknown
  uint32_t base;   // attach: where that module lies, 0 when unknown
};

// ---- the seam ----------------------------------------------------------------------------

// Lets go of what the seam still holds of a process (the engine's stop routine).
void tio_done();

// Bytes copied, `count` or 0: any unreadable part fails the whole range.
uint32_t tio_read(uint32_t address, void* dst, uint32_t count);
// Bytes written, `count` or 0; the written bytes' instruction cache is flushed.
uint32_t tio_write(uint32_t address, const void* src, uint32_t count);
// The region holding the address; false past the top or without a program.
bool tio_query(uint32_t address, MemoryRegion* out);
// Changes the protection of [address, address + size); the old one in *old.
bool tio_protect(uint32_t address, uint32_t size, uint32_t protect, uint32_t* old);

bool tio_get_context(void* thread, uint32_t parts, ThreadContext* out);
// Only the given parts are written.
bool tio_set_context(void* thread, uint32_t parts, const ThreadContext* in);
// Suspend and resume answer false when the system refuses (the thread is gone).
bool tio_suspend(void* thread);
bool tio_resume(void* thread);
// Linear address of the thread's information block, 0 when unknown.
uint32_t tio_thread_block(void* thread);
// Kernel + user time of the thread, 100 ns units; 0 when unknown.
uint64_t tio_thread_time(void* thread);
// A handle of our own with full access; none when the thread cannot be opened.
void* tio_open_thread(uint32_t thread_id);
void tio_close(void* handle);

// Waits at most `ms` for the next debug event.
bool tio_wait(TargetEvent* out, uint32_t ms);
bool tio_continue(uint32_t process_id, uint32_t thread_id, uint32_t how);

// Creates the program under the debugger with this command line (none: the program's own path).
bool tio_create(const char* path, const char* command_line, TargetStart* out);
bool tio_attach(uint32_t process_id, uint32_t thread_id, TargetStart* out);
bool tio_terminate(uint32_t exit_code);
// Stops debugging the process and lets it run on by itself (DebugActiveProcessStop, looked up
// at run time; false without it).
bool tio_detach(uint32_t process_id);
// Full path of a file name, false when it does not fit or cannot be made.
bool tio_full_path(const char* path, char* out, uint32_t size);
// First thread of the process in a thread snapshot, 0 when none.
uint32_t tio_first_thread(uint32_t process_id);
// Our own process id.
uint32_t tio_own_process_id();

// The system's message for an error code, trailing white space removed; false when none.
bool tio_error_text(uint32_t code, char* out, uint32_t size);
// Address of a routine of one of the debugger's own loaded libraries, 0 when none.
uint32_t tio_own_procedure(const char* library, const char* name);
// UTF-16 text in the ANSI code page; answers the bytes written (no terminator added).
uint32_t tio_wide_to_ansi(const uint16_t* wide, uint32_t count, char* out, uint32_t size);
// The system's error code of the last failed call.
uint32_t tio_last_error();
