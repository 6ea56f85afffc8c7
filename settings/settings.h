// Settings: every option, input history and window position of the debugger is a named global
// variable of one of four kinds, listed in one table. The table drives the registry store (the
// current user's key, always), the options file beside the debugged program (for the settings
// that came from it) and the change detector that tells the modules what changed.
//
// Modules read the variables directly and learn of changes through NTF_Settings, testing
// SettingChanged for the settings they care about.
#pragma once
#include <cstddef>
#include <cstdint>

struct SettingRect {
  int32_t left, top, right, bottom;
};
static_assert(sizeof(SettingRect) == 16, "a rectangle is four 32-bit integers");

enum SettingKind : uint8_t {
  SETTING_Truth = 0,    // one byte, written as a decimal integer
  SETTING_Integer = 1,  // 32 bits, written as a decimal integer
  SETTING_Text = 2,     // a fixed NUL-terminated buffer
  SETTING_Rect = 3,     // left, top, right, bottom, written as "%i %i %i %i"
};

constexpr size_t SETTING_TEXT_SIZE = 260;                    // a text setting's buffer
constexpr size_t SOURCE_SEARCH_PATHS_SIZE = 2048;            // SourceSearchPaths' buffer
constexpr size_t MAXSETTINGTEXT = SOURCE_SEARCH_PATHS_SIZE;  // longest text form, NUL included
constexpr const char* SETTINGS_KEY = "SOFTWARE\\VexaDebugger";

// The settings, in table order.
extern uint8_t WriteReadOnly;        // read-only-section prompt off when 1
extern uint8_t ShowMMX;              // CPU panel shows MMX registers
extern uint8_t ShowFormatWarning;    // "No symbolic debug information" dialog at load
extern int32_t WatchWidth;           // watch panel width in pixels
extern int32_t SymbolFilter;         // symbol navigator filter
extern int32_t ContextHelpDelay;     // balloon menu delay
extern uint8_t CpuViewMode;          // 1: step by instruction, CPU view; 0: by source line
extern char Arguments[260];          // the debugged program's command line
extern char ArgumentsHistory[260];   // earlier Arguments values
extern char WorkspaceFilename[260];  // workspace file mask
extern char OptionsFilename[260];    // options file mask
extern int32_t LastOpenFilter;       // filter index of the open-file dialog
extern char LastProcess[260];
extern char LastModule[260];
extern char LastGlobal[260];  // symbol navigator selection
extern char LastCommentExpression[260];
extern char LastBreakpointExpression[260];
extern char LastCommand[260];
extern char LastExpression[260];
extern char LastFill[260];
extern char LastInsert[260];
extern char LastExpressionHistory[260];
extern char LastValueHistory[260];
extern char LastFillHistory[260];
extern char LastInsertHistory[260];
extern char CodeJump[260];  // last go-to-address expression of the code view
extern char CodeJumpHistory[260];
extern char DataJump[260];
extern char DataJumpHistory[260];
extern char DataSearch[260];
extern char DataSearchHistory[260];
extern char CodeSearch[260];
extern char CodeSearchHistory[260];
extern char SourceSearch[260];
extern char SourceSearchHistory[260];
extern char LogSearch[260];
extern char LogSearchHistory[260];
extern char LogGoto[260];
extern char LogGotoHistory[260];
extern char LogFilter[260];   // log panel filter keywords
extern char PluginPath[260];  // plug-in folder (registry only)
extern uint8_t SearchSourceInSubfolders;
extern char SourceSearchPaths[2048];  // additional source folders
extern SettingRect Position;          // main window rectangle
extern SettingRect NavigatorPosition;
extern SettingRect PluginControlPosition;
extern SettingRect ConsolePosition;
extern uint8_t TraceOverLibraryCalls;    // step into runs over library calls
extern char HotKey[260];                 // global hot key, key names of the keyboard tables
extern uint8_t ExecuteStartupCode;       // first stop at main/WinMain rather than the entry point
extern uint8_t ViewCPUBytes;             // code panel shows instruction bytes
extern uint8_t ShowStdMenu;              // menu bar shown
extern uint8_t MasterMode;               // debug privilege switched on
extern int32_t CommentComparizonMethod;  // sort orders of the navigator lists
extern int32_t BreakComparizonMethod;
extern int32_t ModuleComparizonMethod;
extern int32_t WindowComparizonMethod;
extern int32_t ThreadComparizonMethod;
extern int32_t ProcessComparizonMethod;
extern char LogFilename[260];             // log file mask of the log panel
extern uint8_t HyperlinkSymbols;          // log panel links symbols
extern char CommandLineInterpreter[260];  // shell commands (registry only)
extern char PluginOrder[260];             // plug-in order and enabling (registry only)
extern char LastLine[260];
extern char LastLineHistory[260];

struct SettingRecord {
  const char* name;  // value name in the registry and the options file
  void* variable;    // the global it is bound to
  SettingKind kind;
  uint32_t size;             // bytes of the variable
  const char* default_text;  // text form of the default; none for the computed defaults
  uint8_t from_file;         // read from, or to be written to, the options file
  uint8_t changed;           // its text changed at the last snapshot
};

int setting_count();
SettingRecord* setting_at(int index);
// The record of a name (compared case-sensitively) or of a variable; none when not in the table.
SettingRecord* setting_find(const char* name, size_t name_size);
SettingRecord* setting_of(const void* variable);
// True for the settings an options file may not set: they choose which DLLs the debugger loads
// and which interpreter it runs, and the file lies beside a program that may come from anywhere.
bool setting_registry_only(const SettingRecord* s);

// The text form of a value, NUL-terminated within `size`; returns its length.
size_t setting_text(const SettingRecord* s, char* out, size_t size);
// Sets the variable from a text form: truth values and integers from the leading decimal
// integer, texts cut to the buffer, rectangles from four integers (left as they were unless all
// four are there).
void setting_parse(SettingRecord* s, const char* text);

// Start and stop of the module: defaults, computed defaults and the registry; the registry
// written and the snapshot freed.
void InitSettings(const char* key = SETTINGS_KEY);
void ShutdownSettings(const char* key = SETTINGS_KEY);
void settings_init();
void settings_done();

// The registry store under HKEY_CURRENT_USER, one REG_SZ text form per setting. Settings read
// from the options file are not written here; they go back to the options file.
void ReadRegistry(const char* key = SETTINGS_KEY);
void WriteRegistry(const char* key = SETTINGS_KEY);
// Binary values of the same key (the cover page's "RecentFiles"). The copy read is a heap-zone
// block the caller frees; none when the value is missing or not binary.
bool WriteRegistryBinary(const char* name, const void* bytes, uint32_t size,
                         const char* key = SETTINGS_KEY);
void* ReadRegistryBinary(const char* name, uint32_t* size, const char* key = SETTINGS_KEY);

// The options file named by OptionsFilename relative to the program's folder. Read at EVN_Load;
// written at EVN_Unload when some setting is marked from file (then the registry is written and
// read back). Flush marks every setting the file may hold and writes it, after asking before an
// existing file is overwritten.
bool OptionsFilePath(const char* program_path, char* out, size_t size);
void ReadOptionsFile(const char* program_path);
void WriteOptionsFile(const char* program_path);
void FlushOptionsFile(const char* program_path);
// What EVN_Unload does with the settings: the options file written, the registry written and
// read back (so the values the options file brought give way to the user's own again); no
// setting stays marked from file.
void SaveSettingsAtUnload(const char* program_path, const char* key = SETTINGS_KEY);
// The options file's values given up without writing anything (the program they were read for
// did not start): the registry read back, no setting marked from file.
void ForgetOptionsFile(const char* key = SETTINGS_KEY);

// The change detector. Marks (when `mark` is set) every setting whose text form differs from the
// last snapshot, raises NTF_Settings when any differs, and takes a new snapshot.
void TakeSettingsSnapshot(bool mark);
// The changed mark of a setting's variable; false for a variable not in the table.
bool SettingChanged(const void* variable);
