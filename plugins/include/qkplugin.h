/*
 * qkplugin.h - the interface between the debugger and its plug-ins.
 *
 * A plug-in is a 32-bit DLL in the debugger's plug-in folder. It exports some of the five entry
 * points below and calls back into the debugger through the 51 QK_ functions that qk.exe exports
 * by name. Either link against qk.exe's import library (libqk.dll.a beside it in the build) or
 * look the functions up at run time:
 *
 *     QK_Printf_t p = (QK_Printf_t)GetProcAddress(GetModuleHandle(NULL), "QK_Printf");
 *
 * Every function uses the C calling convention (arguments on the stack, the caller cleans up).
 * Texts are zero-terminated ANSI strings; an output path buffer holds 260 bytes unless a length
 * is passed. Handles are opaque: a null handle is accepted everywhere and answered with a null
 * handle, 0 or FALSE. All calls come on the debugger's single thread, from inside code the
 * debugger called (an entry point, a registered command, a debug-information hand-off).
 *
 * This header compiles as C89 and as C++ and needs nothing beyond <windows.h>.
 */
#ifndef QKPLUGIN_H
#define QKPLUGIN_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QK_CALL __cdecl

/* Handles. HMODULE in this interface is a module of the debugged program (not a module of the
   debugger's own process): the value QK_GetModule answers. */
typedef struct QK_TypeRecord* HTYPE;     /* a type */
typedef struct QK_EntryRecord* HENTRY;   /* a symbol entry */
typedef struct QK_SourceRecord* HSOURCE; /* a source file with its line table */
typedef void(QK_CALL* HPROC)(char* parameters); /* a registered command */

/* ---- entry points a plug-in may export -------------------------------------------------- */

/* Called once after loading (enabled plug-ins only) and once before unloading. */
void QK_CALL PLUGIN_Init(void);
void QK_CALL PLUGIN_Shutdown(void);
/* Shows the plug-in's own properties; the debugger's main window is the owner. */
void QK_CALL PLUGIN_Prop(HWND window);
/* One block of an image's debug information: file_root is the image file (or .DBG file) as
   mapped, debug_root the block. TRUE takes it; the plug-ins after this one are not asked. */
BOOL QK_CALL PLUGIN_LoadDebugInfo(BYTE* file_root, BYTE* debug_root);
/* For an image with no debug directory: TRUE when the plug-in found and loaded some itself. */
BOOL QK_CALL PLUGIN_SeekDebugInfo(char* image_path);

/* ---- group 1: the document --------------------------------------------------------------- */

BOOL QK_CALL QK_LoadProgram(char* path);
BOOL QK_CALL QK_ReloadProgram(void);
BOOL QK_CALL QK_UnloadProgram(void);
/* The full path of a name relative to the program's folder, "*" replaced by its name. */
void QK_CALL QK_GetFullPath(char* name, char* path);
HMODULE QK_CALL QK_GetModule(DWORD address);
/* With a module: its path, TRUE. With none: the loaded program's path, FALSE without one. */
BOOL QK_CALL QK_GetModulePath(HMODULE module, char* path);
/* The code or data view's selection: *left and *right, answers right - left; 0 otherwise. */
DWORD QK_CALL QK_GetSelection(DWORD* left, DWORD* right);
DWORD QK_CALL QK_GetPosition(void);
/* Assembles the text for the address and writes the code; bytes written, 0 on failure. */
DWORD QK_CALL QK_Assemble(DWORD address, char* text);
/* The instruction text at the address (symbols shown); answers the instruction's length. */
DWORD QK_CALL QK_Disasm(DWORD address, char* text);
DWORD QK_CALL QK_Write(DWORD address, DWORD size, void* bytes);
/* Reads the program's own bytes (breakpoints hidden); bytes read, 0 on failure. */
DWORD QK_CALL QK_Read(DWORD address, DWORD size, void* bytes);

/* ---- group 2: debug information ---------------------------------------------------------- */

HSOURCE QK_CALL QK_DefineSource(char* name, int count, WORD* lines, DWORD* addresses);
HENTRY QK_CALL QK_DefineEntry(char* name, DWORD address, HTYPE type, HSOURCE source);
HTYPE QK_CALL QK_DefinePointer(HTYPE target);
HTYPE QK_CALL QK_DefineArray(HTYPE element, DWORD size);
HTYPE QK_CALL QK_DefineEnum(char* name, HTYPE base);
HTYPE QK_CALL QK_DefineStruct(char* name, DWORD size);
HTYPE QK_CALL QK_DefineFrame(char* name, HTYPE function, DWORD start, DWORD end);
HTYPE QK_CALL QK_DefineFunction(HTYPE arguments, HTYPE result, int convention);
void QK_CALL QK_DefineMember(HTYPE type, char* name, int shift, HTYPE member);
char* QK_CALL QK_EnumTypeMember(HTYPE type, int index, int* shift, HTYPE* member);
BOOL QK_CALL QK_FindTypeMember(HTYPE type, char* name, int* shift, HTYPE* member);
HTYPE QK_CALL QK_FindType(char* name);
HENTRY QK_CALL QK_FindEntry(char* name);
HTYPE QK_CALL QK_DerefType(HTYPE type);
int QK_CALL QK_GetTypeSize(HTYPE type);
int QK_CALL QK_GetTypeServer(HTYPE type);
BOOL QK_CALL QK_GetTypeName(HTYPE type, char* name);
HTYPE QK_CALL QK_GetType(char* type_text);
/* Section (1-based) and offset to an address, through the module whose debug information is
   being handed over; 0 outside a hand-off. */
DWORD QK_CALL QK_GetAddress(WORD section, DWORD offset);
HENTRY QK_CALL QK_FindNearestEntry(DWORD address);
HENTRY QK_CALL QK_FindEqualEntry(DWORD address);
DWORD QK_CALL QK_GetEntryAddress(HENTRY entry);
HTYPE QK_CALL QK_GetEntryType(HENTRY entry);
BOOL QK_CALL QK_GetEntryName(HENTRY entry, char* name, int length);

/* ---- group 3: control -------------------------------------------------------------------- */

BOOL QK_CALL QK_Pause(void);         /* when running; FALSE otherwise */
BOOL QK_CALL QK_Run(void);           /* when paused; FALSE otherwise */
BOOL QK_CALL QK_RunTo(DWORD address); /* when paused and the address is not 0 */
void QK_CALL QK_Goto(DWORD address);
void QK_CALL QK_SetBreakpoint(DWORD address, BOOL enable);

/* ---- group 4: utilities ------------------------------------------------------------------ */

void QK_CALL QK_SetTitle(char* text);
/* "[name] description": the command's name between brackets, then its description. */
void QK_CALL QK_RegisterCommand(char* title, HPROC procedure);
HBITMAP QK_CALL QK_LoadGIF(char* resource);
/* Runs the command through the command-line interpreter and waits; its exit code, 0 also when
   it did not start. */
int QK_CALL QK_ShellCommand(char* command);
void QK_CALL QK_Message(char* format, ...);
/* titles: "title\nprompt" (or a string-table id below 0x10000); value is edited in place;
   history is the setting text of earlier values. TRUE when confirmed. */
BOOL QK_CALL QK_Input(char* titles, char* value, char* history, ...);
void QK_CALL QK_Printf(char* format, ...);
void QK_CALL QK_Dump(void* bytes, DWORD size);
BYTE* QK_CALL QK_MapFile(char* name);
void QK_CALL QK_UnmapFile(BYTE* view);

/* Pointer types of the 51 functions, for GetProcAddress: QK_<name>_t. */
typedef BOOL(QK_CALL* QK_LoadProgram_t)(char*);
typedef BOOL(QK_CALL* QK_ReloadProgram_t)(void);
typedef BOOL(QK_CALL* QK_UnloadProgram_t)(void);
typedef void(QK_CALL* QK_GetFullPath_t)(char*, char*);
typedef HMODULE(QK_CALL* QK_GetModule_t)(DWORD);
typedef BOOL(QK_CALL* QK_GetModulePath_t)(HMODULE, char*);
typedef DWORD(QK_CALL* QK_GetSelection_t)(DWORD*, DWORD*);
typedef DWORD(QK_CALL* QK_GetPosition_t)(void);
typedef DWORD(QK_CALL* QK_Assemble_t)(DWORD, char*);
typedef DWORD(QK_CALL* QK_Disasm_t)(DWORD, char*);
typedef DWORD(QK_CALL* QK_Write_t)(DWORD, DWORD, void*);
typedef DWORD(QK_CALL* QK_Read_t)(DWORD, DWORD, void*);
typedef HSOURCE(QK_CALL* QK_DefineSource_t)(char*, int, WORD*, DWORD*);
typedef HENTRY(QK_CALL* QK_DefineEntry_t)(char*, DWORD, HTYPE, HSOURCE);
typedef HTYPE(QK_CALL* QK_DefinePointer_t)(HTYPE);
typedef HTYPE(QK_CALL* QK_DefineArray_t)(HTYPE, DWORD);
typedef HTYPE(QK_CALL* QK_DefineEnum_t)(char*, HTYPE);
typedef HTYPE(QK_CALL* QK_DefineStruct_t)(char*, DWORD);
typedef HTYPE(QK_CALL* QK_DefineFrame_t)(char*, HTYPE, DWORD, DWORD);
typedef HTYPE(QK_CALL* QK_DefineFunction_t)(HTYPE, HTYPE, int);
typedef void(QK_CALL* QK_DefineMember_t)(HTYPE, char*, int, HTYPE);
typedef char*(QK_CALL* QK_EnumTypeMember_t)(HTYPE, int, int*, HTYPE*);
typedef BOOL(QK_CALL* QK_FindTypeMember_t)(HTYPE, char*, int*, HTYPE*);
typedef HTYPE(QK_CALL* QK_FindType_t)(char*);
typedef HENTRY(QK_CALL* QK_FindEntry_t)(char*);
typedef HTYPE(QK_CALL* QK_DerefType_t)(HTYPE);
typedef int(QK_CALL* QK_GetTypeSize_t)(HTYPE);
typedef int(QK_CALL* QK_GetTypeServer_t)(HTYPE);
typedef BOOL(QK_CALL* QK_GetTypeName_t)(HTYPE, char*);
typedef HTYPE(QK_CALL* QK_GetType_t)(char*);
typedef DWORD(QK_CALL* QK_GetAddress_t)(WORD, DWORD);
typedef HENTRY(QK_CALL* QK_FindNearestEntry_t)(DWORD);
typedef HENTRY(QK_CALL* QK_FindEqualEntry_t)(DWORD);
typedef DWORD(QK_CALL* QK_GetEntryAddress_t)(HENTRY);
typedef HTYPE(QK_CALL* QK_GetEntryType_t)(HENTRY);
typedef BOOL(QK_CALL* QK_GetEntryName_t)(HENTRY, char*, int);
typedef BOOL(QK_CALL* QK_Pause_t)(void);
typedef BOOL(QK_CALL* QK_Run_t)(void);
typedef BOOL(QK_CALL* QK_RunTo_t)(DWORD);
typedef void(QK_CALL* QK_Goto_t)(DWORD);
typedef void(QK_CALL* QK_SetBreakpoint_t)(DWORD, BOOL);
typedef void(QK_CALL* QK_SetTitle_t)(char*);
typedef void(QK_CALL* QK_RegisterCommand_t)(char*, HPROC);
typedef HBITMAP(QK_CALL* QK_LoadGIF_t)(char*);
typedef int(QK_CALL* QK_ShellCommand_t)(char*);
typedef void(QK_CALL* QK_Message_t)(char*, ...);
typedef BOOL(QK_CALL* QK_Input_t)(char*, char*, char*, ...);
typedef void(QK_CALL* QK_Printf_t)(char*, ...);
typedef void(QK_CALL* QK_Dump_t)(void*, DWORD);
typedef BYTE*(QK_CALL* QK_MapFile_t)(char*);
typedef void(QK_CALL* QK_UnmapFile_t)(BYTE*);

#ifdef __cplusplus
}
#endif

#endif /* QKPLUGIN_H */
