// The functions qk.exe exports for plug-ins (the ones of the debug-information group and
// QK_SetBreakpoint live with the type system, the symbol database and the breakpoints). Each is
// a thin entry: it checks what the plug-in handed over (null pointers, empty or negative sizes
// answer a failure, never a crash of the debugger) and forwards to the module doing the work.
// The export list is generated from the plug-in header, so the two cannot drift.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app/dlgmisc.h"
#include "app/shell.h"
#include "core/log.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/step.h"
#include "engine/target.h"
#include "image/debuginfo.h"
#include "image/modules.h"
#include "plugins/commands.h"
#include "plugins/include/qkplugin.h"
#include "plugins/plugin.h"
#include "plugins/shellcmd.h"
#include "ui/gifres.h"
#include "ui/glob.h"
#include "views/pos.h"
#include "x86/asmencode.h"
#include "x86/disasm.h"

// extern "C" on every definition: one that differs from the header's declaration is then a
// conflicting declaration, an error, instead of a C++ overload beside an undefined export.
#define QK_EXPORT extern "C" QK_CALL

namespace {
constexpr uint32_t PATH_SIZE = 260;
constexpr uint32_t MESSAGE_SIZE = 260;  // QK_Message's text
constexpr uint32_t PRINTF_SIZE = 1024;  // one QK_Printf
constexpr uint32_t DUMP_LIMIT = 65536;  // bytes one QK_Dump writes to the log

void copy_path(char* out, const char* in) { snprintf(out, PATH_SIZE, "%s", in ? in : ""); }
}  // namespace

// ---- group 1: the document -------------------------------------------------------------------

QK_EXPORT BOOL QK_LoadProgram(char* path) { return path && *path && StartProgram(path); }

QK_EXPORT BOOL QK_ReloadProgram() { return RestartProgram(); }

QK_EXPORT BOOL QK_UnloadProgram() { return RunState() == RUN_None || CloseProgram(); }

// The module handles of this interface are the module list's records.
QK_EXPORT HMODULE QK_GetModule(DWORD address) {
  return reinterpret_cast<HMODULE>(FindModuleByAddress(address));
}

QK_EXPORT BOOL QK_GetModulePath(HMODULE handle, char* path) {
  if (!path) return FALSE;
  const ModuleRecord* module = reinterpret_cast<const ModuleRecord*>(handle);
  if (module) {
    copy_path(path, module->path);
    return TRUE;
  }
  path[0] = 0;
  return ProgramPath(path);
}

// The current view's panel answers (nothing until the code and data panels hand in theirs).
QK_EXPORT DWORD QK_GetSelection(DWORD* left, DWORD* right) {
  uint32_t l, r;
  uint32_t size = Pos_Selection(&l, &r);
  if (left) *left = l;
  if (right) *right = r;
  return size;
}

QK_EXPORT DWORD QK_GetPosition() { return Pos_Address(POS_CURRENT); }

QK_EXPORT DWORD QK_Assemble(DWORD address, char* text) {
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

QK_EXPORT DWORD QK_Write(DWORD address, DWORD size, void* bytes) {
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

QK_EXPORT void QK_Goto(DWORD address) { Pos_Set(POS_CODE, address); }

// ---- group 4: utilities ----------------------------------------------------------------------

QK_EXPORT void QK_SetTitle(char* text) {
  if (text) SetPluginTitle(text);
}

QK_EXPORT void QK_RegisterCommand(char* title, HPROC procedure) {
  if (title && procedure) RegisterPluginCommand(title, procedure);
}

QK_EXPORT HBITMAP QK_LoadGIF(char* resource) {
  if (!resource) return nullptr;
  return GIF_LoadResource(AppInstance, resource);
}

QK_EXPORT int QK_ShellCommand(char* command) {
  int32_t code = 0;
  if (!command || !RunShellCommand(command, &code)) return 0;
  return code;
}

QK_EXPORT void QK_Message(char* format, ...) {
  if (!format) return;
  char text[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);  // longer texts are cut
  va_end(args);
  MessageBoxA(GetActiveWindow(), text, "Plug-in message", MB_OK);
}

QK_EXPORT void QK_Printf(char* format, ...) {
  if (!format) return;
  char text[PRINTF_SIZE];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  log_text(text);
}

QK_EXPORT void QK_Dump(void* bytes, DWORD size) {
  if (!bytes || size == 0) return;
  log_dump(bytes, size < DUMP_LIMIT ? size : DUMP_LIMIT);
}

QK_EXPORT BYTE* QK_MapFile(char* name) {
  if (!name || !*name || MappedFileCount() >= MAXMAPNUM) return nullptr;
  return (BYTE*)MapFileRead(name);  // a read-only view, whatever the header's type says
}

QK_EXPORT void QK_UnmapFile(BYTE* view) {
  if (view) UnmapFile(view);
}

QK_EXPORT BOOL QK_Input(char* titles, char* value, char* history, ...) {
  if (!titles || !value) return FALSE;
  va_list args;
  va_start(args, history);
  const bool ok = InputDialogV(titles, value, history, args);
  va_end(args);
  return ok;
}
