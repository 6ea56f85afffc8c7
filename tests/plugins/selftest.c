/* The self-test plug-in: exercises every group of the exported interface inside a real qk.exe
   debugging a real program, and writes one "PASS <check>" or "FAIL <check>" line per check
   through QK_Printf, then "selftest: <n> checks run, <f> failed". Written in C89 against the
   plug-in header, with every function looked up at run time. */
#include <string.h>
#include <windows.h>

#include "qkplugin.h"

/* Totals over PLUGIN_Init, PLUGIN_LoadDebugInfo and dynamic_checks; the last one prints them. */
static int checks_run, checks_failed;

#define QK(name) static name##_t p_##name;
/* The one list of names, expanded twice: with QK it declares a pointer p_<name> for each function,
   and in PLUGIN_Init RESOLVE fills them. A name added here also changes the count of 51 checked
   there. */
#define QK_LIST(X)                                                                           \
  X(QK_LoadProgram) X(QK_ReloadProgram) X(QK_UnloadProgram) X(QK_GetFullPath) X(QK_GetModule) \
  X(QK_GetModulePath) X(QK_GetSelection) X(QK_GetPosition) X(QK_Assemble) X(QK_Disasm)        \
  X(QK_Write) X(QK_Read) X(QK_DefineSource) X(QK_DefineEntry) X(QK_DefinePointer)              \
  X(QK_DefineArray) X(QK_DefineEnum) X(QK_DefineStruct) X(QK_DefineFrame) X(QK_DefineFunction) \
  X(QK_DefineMember) X(QK_EnumTypeMember) X(QK_FindTypeMember) X(QK_FindType) X(QK_FindEntry)  \
  X(QK_DerefType) X(QK_GetTypeSize) X(QK_GetTypeServer) X(QK_GetTypeName) X(QK_GetType)        \
  X(QK_GetAddress) X(QK_FindNearestEntry) X(QK_FindEqualEntry) X(QK_GetEntryAddress)           \
  X(QK_GetEntryType) X(QK_GetEntryName) X(QK_Pause) X(QK_Run) X(QK_RunTo) X(QK_Goto)           \
  X(QK_SetBreakpoint) X(QK_SetTitle) X(QK_RegisterCommand) X(QK_LoadGIF) X(QK_ShellCommand)    \
  X(QK_Message) X(QK_Input) X(QK_Printf) X(QK_Dump) X(QK_MapFile) X(QK_UnmapFile)
QK_LIST(QK)

static int resolved;
/* Looks the name up among the exports of the running executable and counts it if found. It expands
   to two statements, so it cannot be the body of an if without braces. */
#define RESOLVE(name)                                                         \
  p_##name = (name##_t)(void (*)(void))GetProcAddress(GetModuleHandleA(NULL), #name); \
  if (p_##name) resolved++;

/* Counts the check even when QK_Printf did not resolve and no line can be printed. */
static void check(int ok, const char* what) {
  checks_run++;
  if (!ok) checks_failed++;
  if (p_QK_Printf) p_QK_Printf("%s %s\n", ok ? "PASS" : "FAIL", what);
}

/* Gives 0 when no entry has the name, which dynamic_checks takes as "not loaded yet". */
static DWORD entry_address(char* name) {
  HENTRY e = p_QK_FindEntry(name);
  return e ? p_QK_GetEntryAddress(e) : 0;
}

static void QK_CALL command(char* parameters) { (void)parameters; }

static UINT_PTR timer;
/* 0 until dynamic_checks starts its checks, then 1 for good. */
static int phase;

/* Once the program stands at its main: memory, breakpoints, the assembler, run and pause. */
static void CALLBACK dynamic_checks(HWND window, UINT message, UINT_PTR id, DWORD time) {
  DWORD main_at = entry_address("main"), work = entry_address("plug_work");
  DWORD buffer = entry_address("scratch");
  unsigned char before[4], after[4], data[4] = {1, 2, 3, 4};
  DWORD assembled;
  char text[256];
  char path[260];
  (void)window, (void)message, (void)id, (void)time;
  /* The timer polls: each tick returns here until an entry "main" exists and the current position
     stands on it. */
  if (phase != 0 || main_at == 0 || p_QK_GetPosition() != main_at) return;
  /* Set before anything else, because KillTimer does not remove ticks already queued, and one
     arriving later must not start the checks again. */
  phase = 1;
  KillTimer(NULL, timer);

  check(p_QK_GetModulePath(NULL, path) && strstr(path, "plugtarget.exe") != NULL,
        "the loaded program's path");
  check(p_QK_GetModule(work) != NULL, "the module of an address");
  check(p_QK_Read(work, 4, before) == 4, "read program memory");
  /* Set twice on purpose: if the second call saved the byte of the armed breakpoint as the
     program's own, the read below would differ from `before`. */
  p_QK_SetBreakpoint(work, TRUE);
  p_QK_SetBreakpoint(work, TRUE);
  check(p_QK_Read(work, 4, after) == 4 && memcmp(before, after, 4) == 0,
        "read over an armed breakpoint gives the program's bytes");
  p_QK_SetBreakpoint(work, FALSE);
  check(p_QK_Write(buffer, 4, data) == 4 && p_QK_Read(buffer, 4, after) == 4 &&
            memcmp(data, after, 4) == 0,
        "write and read back");
  /* The length is compared with the disassembler's, not with a constant, since the instruction has
     more than one encoding: B8 05 00 00 00 is five bytes, C7 C0 05 00 00 00 six. */
  assembled = p_QK_Assemble(buffer, "mov eax,5");
  check(assembled > 0, "assemble into the program");
  check(p_QK_Disasm(buffer, text) == assembled && strcmp(text, "mov eax,0x5") == 0,
        "disassemble what was assembled");
  check(p_QK_Assemble(buffer, "no such instruction") == 0, "an unknown instruction writes nothing");
  p_QK_Goto(work);
  check(p_QK_GetPosition() == work, "go to moves the code view");
  {
    /* Unequal at the start, so equal ends afterwards can only come from the call. */
    DWORD left = 1, right = 2;
    check(p_QK_GetSelection(&left, &right) == 0 && left == right,
          "the code panel's empty selection: no size, equal ends");
  }
  /* The order matters from here: each answer depends on the state left by the calls before it. The
     program is paused up to the first QK_Run, running until the QK_Pause that succeeds, then
     paused again. */
  check(!p_QK_Pause(), "pause while paused answers false");
  check(!p_QK_RunTo(0), "run to address 0 answers false");
  check(p_QK_Run(), "run while paused");
  check(!p_QK_Run(), "run while running answers false");
  check(p_QK_Pause(), "pause while running");
  check(!p_QK_Pause(), "pause again answers false");
  check(p_QK_ShellCommand("exit 7") == 7, "a shell command's exit code");
  check(p_QK_Read(buffer, 0, after) == 0 && p_QK_Read(buffer, 4, NULL) == 0,
        "reads with no size or no buffer fail");
  /* Printed before the program goes on, so the totals cover the checks of all three functions up
     to this point. */
  p_QK_Printf("selftest: %d checks run, %d failed\n", checks_run, checks_failed);
  p_QK_Run(); /* on to the program's DLL, whose debug information nobody takes */
}

/* Resolves the functions first, as everything after calls through the pointers, then checks what
   must hold with no program loaded. What needs a running program is left to the timer started at
   the end. */
void QK_CALL PLUGIN_Init(void) {
  char self[MAX_PATH];
  BYTE* view;
  /* Not empty, so the check for path[0] == 0 shows that the failing QK_GetModulePath cleared it. */
  char path[260] = "x";
  int shift = -1;
  HTYPE member = NULL;
  QK_LIST(RESOLVE)
  checks_run = checks_failed = 0;
  check(resolved == 51, "all 51 functions resolve");
  p_QK_SetTitle("Self-test of the plug-in interface");
  p_QK_RegisterCommand("[selftest] Does nothing", command);
  check(!p_QK_Run() && !p_QK_Pause(), "run and pause answer false without a program");
  check(!p_QK_GetModulePath(NULL, path) && path[0] == 0, "no program: no path");
  check(p_QK_UnloadProgram(), "unloading with no program succeeds");
  /* The debugger's own executable serves as a file sure to exist and to begin with "MZ". */
  GetModuleFileNameA(NULL, self, sizeof self);
  view = p_QK_MapFile(self);
  check(view != NULL && view[0] == 'M' && view[1] == 'Z', "map a file");
  if (view) p_QK_UnmapFile(view);
  check(p_QK_MapFile(NULL) == NULL, "mapping no name fails");
  /* A resource number passed in place of a name pointer. */
  check(p_QK_LoadGIF((char*)170) != NULL, "a picture from the resources");
  check(p_QK_GetTypeSize(p_QK_GetType("long")) == 4, "a base type through its text");
  check(p_QK_GetEntryName(NULL, path, 10) == FALSE, "no entry: no name");
  check(p_QK_FindTypeMember(NULL, "a", &shift, &member) == FALSE, "no type: no member");
  check(p_QK_GetAddress(1, 0) == 0, "no section address outside a hand-off");
  p_QK_Dump(self, 4);
  /* With no window, SetTimer picks the id itself, so the returned one must be kept for KillTimer. */
  timer = SetTimer(NULL, 0, 50, dynamic_checks);
}

/* Takes the debug information of plugtarget.exe alone and defines a type, a source and an entry of
   its own. A failed check only counts; the block is still accepted with TRUE. */
BOOL QK_CALL PLUGIN_LoadDebugInfo(BYTE* file_root, BYTE* debug_root) {
  char path[260];
  /* The start of section 1 of the module being handed over; the test below uses it to find which
     module that is. */
  DWORD base = p_QK_GetAddress(1, 0), work;
  HTYPE pair, got = NULL;
  HSOURCE source;
  HENTRY entry;
  WORD lines[2] = {10, 11};
  DWORD addresses[2];
  int shift = -1;
  char name[64];
  if (!p_QK_GetModulePath(p_QK_GetModule(base), path) || !strstr(path, "plugtarget.exe"))
    return FALSE; /* only the program's own block */
  work = entry_address("plug_work");
  check(file_root[0] == 'M' && file_root[1] == 'Z', "the file root is the image file");
  check(memcmp(debug_root, "RSDS", 4) == 0, "the debug block is the build id's");
  /* Section numbers count from 1 and the offset is added to the section's start: with base
     0x401000 and work 0x401230, offset 0x230 must give 0x401230 again. */
  check(base != 0 && work > base && p_QK_GetAddress(1, work - base) == work,
        "section addresses of the module handed over");
  check(p_QK_GetAddress(0, 0) == 0 && p_QK_GetAddress(99, 0) == 0, "no section 0 or 99");
  /* Two 4-byte longs, at offsets 0 and 4, fill the 8 bytes. The lookup of "b" must therefore
     replace the -1 in shift with 4. */
  pair = p_QK_DefineStruct("selftest_pair", 8);
  p_QK_DefineMember(pair, "a", 0, p_QK_GetType("long"));
  p_QK_DefineMember(pair, "b", 4, p_QK_GetType("long"));
  check(p_QK_GetTypeSize(pair) == 8 && p_QK_FindType("selftest_pair") == pair, "a structure");
  check(p_QK_FindTypeMember(pair, "b", &shift, &got) && shift == 4 && got != NULL,
        "a structure member");
  addresses[0] = work;
  addresses[1] = work + 3;
  source = p_QK_DefineSource("selftest.c", 2, lines, addresses);
  check(source != NULL, "a source with its line table");
  /* One byte into plug_work, so the export's own name stays where it is. */
  entry = p_QK_DefineEntry("selftest_entry", work + 1, pair, source);
  check(entry != NULL && p_QK_FindEntry("selftest_entry") == entry, "an entry by name");
  /* work + 2 has no entry of its own: the new one is a byte below it and the export at work two
     bytes, so the nearest must be the new one. */
  check(p_QK_FindEqualEntry(work + 1) == entry && p_QK_FindNearestEntry(work + 2) == entry,
        "an entry by address");
  check(p_QK_GetEntryAddress(entry) == work + 1 && p_QK_GetEntryType(entry) == pair,
        "an entry's address and type");
  check(p_QK_GetEntryName(entry, name, sizeof name) && strcmp(name, "selftest_entry") == 0,
        "an entry's name");
  check(!p_QK_GetEntryName(entry, name, 0), "a name into no room fails");
  check(p_QK_DefineSource("broken.c", -1, lines, addresses) != NULL,
        "a negative line count is taken as no line table");
  return TRUE;
}
