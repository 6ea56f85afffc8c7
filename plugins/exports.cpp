// The functions qk.exe exports for plug-ins (the ones of the debug-information group and
// QK_SetBreakpoint live with the type system, the symbol database and the breakpoints). Each is
// a thin entry: it checks what the plug-in handed over (null pointers, empty or negative sizes
// answer a failure, never a crash of the debugger) and forwards to the module doing the work.
// The export list is generated from the plug-in header, so the two cannot drift.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/dlgmisc.h"
#include "app/shell.h"
#include "core/log.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/runto.h"
#include "engine/target.h"
#include "plugins/commands.h"
#include "plugins/plugin.h"
#include "plugins/shellcmd.h"
#include "target/debuginfo.h"
#include "target/modules.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "x86/asmencode.h"
#include "views/codewin.h"
#include "x86/disasm.h"

#define QK_EXPORT extern "C" __cdecl

namespace {
constexpr uint32_t PATH_SIZE = 260;
constexpr uint32_t MESSAGE_SIZE = 260;  // QK_Message's text
constexpr uint32_t PRINTF_SIZE = 1024;  // one QK_Printf
constexpr uint32_t DUMP_LIMIT = 65536;  // bytes one QK_Dump writes to the log

void copy_path(char* out, const char* in) { snprintf(out, PATH_SIZE, "%s", in ? in : ""); }
}  // namespace

// ---- group 1: the document -------------------------------------------------------------------

QK_EXPORT BOOL QK_LoadProgram(const char* path) { return path && *path && StartProgram(path); }

QK_EXPORT BOOL QK_ReloadProgram() { return RestartProgram(); }

QK_EXPORT BOOL QK_UnloadProgram() { return RunState() == RUN_None || CloseProgram(); }

QK_EXPORT ModuleRecord* QK_GetModule(DWORD address) { return FindModuleByAddress(address); }

QK_EXPORT BOOL QK_GetModulePath(ModuleRecord* module, char* path) {
  if (!path) return FALSE;
  if (module) {
    copy_path(path, module->path);
    return TRUE;
  }
  path[0] = 0;
  return ProgramPath(path);
}

// The code and data panels, which keep the selections, arrive later: no view with a selection
// is active, so nothing is selected.
QK_EXPORT DWORD QK_GetSelection(DWORD* left, DWORD* right) {
  uint32_t lo, hi;
  DWORD n = CodePanelSelection(&lo, &hi);
  if (left) *left = lo;
  if (right) *right = hi;
  return n;
}

QK_EXPORT DWORD QK_GetPosition() { return CodeViewAddress(); }

QK_EXPORT DWORD QK_Assemble(DWORD address, const char* text) {
  if (!text) return 0;
  AsmCode code;
  if (!AssembleFirstForm(text, address, &code) || code.count == 0) return 0;
  return WriteMemory(address, code.count, code.bytes);
}

QK_EXPORT DWORD QK_Disasm(DWORD address, char* text) {
  uint8_t bytes[MAX_INSTRUCTION_READ];
  uint32_t got = ReadMemory(address, sizeof bytes, bytes);
  // Near the end of readable memory take what can be read.
  for (uint32_t n = sizeof bytes - 1; got == 0 && n > 0; n--) got = ReadMemory(address, n, bytes);
  InstrRecord record;
  const uint32_t length = DecodeInstruction(bytes, got, address, &record, DECODE_SYMBOLIC);
  if (text) snprintf(text, INSTR_TEXT_SIZE, "%s", record.text);
  return length;
}

QK_EXPORT DWORD QK_Write(DWORD address, DWORD size, const void* bytes) {
  if (!bytes || size == 0 || size > 0x7FFFFFFF) return 0;
  return WriteMemory(address, size, bytes);
}

QK_EXPORT DWORD QK_Read(DWORD address, DWORD size, void* bytes) {
  if (!bytes || size == 0 || size > 0x7FFFFFFF) return 0;
  return ReadMemory(address, size, bytes);
}

// ---- group 2: the section address of the module being handed over ----------------------------

QK_EXPORT DWORD QK_GetAddress(WORD section, DWORD offset) {
  return SectionAddress(CurrentModule(), section, offset);
}

// ---- group 3: control ------------------------------------------------------------------------

QK_EXPORT BOOL QK_Pause() {
  if (RunState() != RUN_Running) return FALSE;
  RunPause();
  return TRUE;
}

QK_EXPORT BOOL QK_Run() {
  if (RunState() != RUN_Paused) return FALSE;
  RunPause();
  return TRUE;
}

QK_EXPORT BOOL QK_RunTo(DWORD address) {
  if (RunState() != RUN_Paused || address == 0) return FALSE;
  return RunTo(address);
}

QK_EXPORT void QK_Goto(DWORD address) { GotoCodeView(address); }

// ---- group 4: utilities ----------------------------------------------------------------------

QK_EXPORT void QK_SetTitle(const char* text) {
  if (text) SetPluginTitle(text);
}

QK_EXPORT void QK_RegisterCommand(const char* title, HPROC procedure) {
  if (title && procedure) RegisterPluginCommand(title, procedure);
}

QK_EXPORT HBITMAP QK_LoadGIF(const char* resource) {
  if (!resource) return nullptr;
  return GIF_LoadResource(AppInstance, resource);
}

QK_EXPORT int QK_ShellCommand(const char* command) {
  int32_t code = 0;
  if (!command || !RunShellCommand(command, &code)) return 0;
  return code;
}

QK_EXPORT void QK_Message(const char* format, ...) {
  if (!format) return;
  char text[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);  // longer texts are cut
  va_end(args);
  MessageBoxA(GetActiveWindow(), text, "Plug-in message", MB_OK);
}

QK_EXPORT void QK_Printf(const char* format, ...) {
  if (!format) return;
  char text[PRINTF_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_text(text);
}

QK_EXPORT void QK_Dump(const void* bytes, DWORD size) {
  if (!bytes || size == 0) return;
  log_dump(bytes, size < DUMP_LIMIT ? size : DUMP_LIMIT);
}

QK_EXPORT const void* QK_MapFile(const char* name) {
  if (!name || !*name || MappedFileCount() >= MAXMAPNUM) return nullptr;
  return MapFileRead(name);
}

QK_EXPORT void QK_UnmapFile(const void* view) {
  if (view) UnmapFile(view);
}

QK_EXPORT BOOL QK_Input(const char* titles, char* value, char* history, ...) {
  if (!titles || !value) return FALSE;
  va_list args;
  va_start(args, history);
  const bool ok = InputDialogV(titles, value, history, args);
  va_end(args);
  return ok;
}
