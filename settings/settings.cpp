// Settings: the table, the text forms, the registry store, the options file and the change
// detector.
//
//   InitSettings        defaults from the table, computed defaults, then the registry
//   ShutdownSettings    registry written, snapshot freed
//   ReadRegistry        REG_SZ values read at the size each needs, parsed into the variables
//   WriteRegistry       every setting not marked from file, as REG_SZ
//   ReadOptionsFile     entries of the file set their settings and mark them from file
//   WriteOptionsFile    only when some setting is marked from file; the file's other lines stay
//   TakeSettingsSnapshot / SettingChanged   the change detector behind NTF_Settings
#include "settings/settings.h"

#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/os.h"
#include "core/zone.h"
#include "settings/optfile.h"
#include "settings/settings_os.h"

uint8_t WriteReadOnly;
uint8_t ShowMMX;
uint8_t ShowFormatWarning;
int32_t WatchWidth;
int32_t SymbolFilter;
int32_t ContextHelpDelay;
uint8_t CpuViewMode;
char Arguments[260];
char ArgumentsHistory[260];
char WorkspaceFilename[260];
char OptionsFilename[260];
int32_t LastOpenFilter;
char LastProcess[260];
char LastModule[260];
char LastGlobal[260];
char LastCommentExpression[260];
char LastBreakpointExpression[260];
char LastCommand[260];
char LastExpression[260];
char LastFill[260];
char LastInsert[260];
char LastExpressionHistory[260];
char LastValueHistory[260];
char LastFillHistory[260];
char LastInsertHistory[260];
char CodeJump[260];
char CodeJumpHistory[260];
char DataJump[260];
char DataJumpHistory[260];
char DataSearch[260];
char DataSearchHistory[260];
char CodeSearch[260];
char CodeSearchHistory[260];
char SourceSearch[260];
char SourceSearchHistory[260];
char LogSearch[260];
char LogSearchHistory[260];
char LogGoto[260];
char LogGotoHistory[260];
char LogFilter[260];
char PluginPath[260];
uint8_t SearchSourceInSubfolders;
char SourceSearchPaths[2048];
SettingRect Position;
SettingRect NavigatorPosition;
SettingRect PluginControlPosition;
SettingRect ConsolePosition;
uint8_t TraceOverLibraryCalls;
char HotKey[260];
uint8_t ExecuteStartupCode;
uint8_t ViewCPUBytes;
uint8_t ShowStdMenu;
uint8_t MasterMode;
int32_t CommentComparizonMethod;
int32_t BreakComparizonMethod;
int32_t ModuleComparizonMethod;
int32_t WindowComparizonMethod;
int32_t ThreadComparizonMethod;
int32_t ProcessComparizonMethod;
char LogFilename[260];
uint8_t HyperlinkSymbols;
char CommandLineInterpreter[260];
char PluginOrder[260];
char LastLine[260];
char LastLineHistory[260];

static_assert(sizeof SourceSearchPaths == SOURCE_SEARCH_PATHS_SIZE);
static_assert(sizeof Arguments == SETTING_TEXT_SIZE);

namespace {

#define QK_TRUTH(v, d) \
  { #v, &v, SETTING_Truth, sizeof v, d, 0, 0 }
#define QK_INT(v, d) \
  { #v, &v, SETTING_Integer, sizeof v, d, 0, 0 }
#define QK_TEXT(v, d) \
  { #v, v, SETTING_Text, sizeof v, d, 0, 0 }
#define QK_RECT(v, d) \
  { #v, &v, SETTING_Rect, sizeof v, d, 0, 0 }

// The table, in the order of the registry and of the snapshot. A default of none is computed
// at start-up.
SettingRecord table[] = {
    QK_TRUTH(WriteReadOnly, "0"),
    QK_TRUTH(ShowMMX, "0"),
    QK_TRUTH(ShowFormatWarning, "1"),
    QK_INT(WatchWidth, "300"),
    QK_INT(SymbolFilter, "0"),
    QK_INT(ContextHelpDelay, "1"),
    QK_TRUTH(CpuViewMode, "1"),
    QK_TEXT(Arguments, ""),
    QK_TEXT(ArgumentsHistory, ""),
    QK_TEXT(WorkspaceFilename, "qk.job"),
    QK_TEXT(OptionsFilename, "qk.ini"),
    QK_INT(LastOpenFilter, "1"),
    QK_TEXT(LastProcess, ""),
    QK_TEXT(LastModule, ""),
    QK_TEXT(LastGlobal, "main"),
    QK_TEXT(LastCommentExpression, ""),
    QK_TEXT(LastBreakpointExpression, ""),
    QK_TEXT(LastCommand, ""),
    QK_TEXT(LastExpression, ""),
    QK_TEXT(LastFill, ""),
    QK_TEXT(LastInsert, ""),
    QK_TEXT(LastExpressionHistory, ""),
    QK_TEXT(LastValueHistory, ""),
    QK_TEXT(LastFillHistory, ""),
    QK_TEXT(LastInsertHistory, ""),
    QK_TEXT(CodeJump, "main"),
    QK_TEXT(CodeJumpHistory, ""),
    QK_TEXT(DataJump, ""),
    QK_TEXT(DataJumpHistory, ""),
    QK_TEXT(DataSearch, ""),
    QK_TEXT(DataSearchHistory, ""),
    QK_TEXT(CodeSearch, ""),
    QK_TEXT(CodeSearchHistory, ""),
    QK_TEXT(SourceSearch, ""),
    QK_TEXT(SourceSearchHistory, ""),
    QK_TEXT(LogSearch, ""),
    QK_TEXT(LogSearchHistory, ""),
    QK_TEXT(LogGoto, ""),
    QK_TEXT(LogGotoHistory, ""),
    QK_TEXT(LogFilter, "Error, Warn, Info, Debug"),
    QK_TEXT(PluginPath, nullptr),
    QK_TRUTH(SearchSourceInSubfolders, "1"),
    QK_TEXT(SourceSearchPaths, ""),
    QK_RECT(Position, nullptr),
    QK_RECT(NavigatorPosition, "0 0 0 0"),
    QK_RECT(PluginControlPosition, "0 0 0 0"),
    QK_RECT(ConsolePosition, "30 30 400 600"),
    QK_TRUTH(TraceOverLibraryCalls, "1"),
    QK_TEXT(HotKey, "CTRL+ADD"),
    QK_TRUTH(ExecuteStartupCode, "1"),
    QK_TRUTH(ViewCPUBytes, "1"),
    QK_TRUTH(ShowStdMenu, "1"),
    QK_TRUTH(MasterMode, "0"),
    QK_INT(CommentComparizonMethod, "1"),
    QK_INT(BreakComparizonMethod, "1"),
    QK_INT(ModuleComparizonMethod, "2"),
    QK_INT(WindowComparizonMethod, "1"),
    QK_INT(ThreadComparizonMethod, "1"),
    QK_INT(ProcessComparizonMethod, "1"),
    QK_TEXT(LogFilename, nullptr),
    QK_TRUTH(HyperlinkSymbols, "1"),
    QK_TEXT(CommandLineInterpreter, nullptr),
    QK_TEXT(PluginOrder, ""),
    QK_TEXT(LastLine, ""),
    QK_TEXT(LastLineHistory, ""),
};
constexpr int kSettingCount = (int)(sizeof table / sizeof table[0]);

#undef QK_TRUTH
#undef QK_INT
#undef QK_TEXT
#undef QK_RECT

// Registry values above this size are not read: no setting holds anything near it.
constexpr uint32_t kMaxRegistryValue = 1 << 20;

char* snapshot = nullptr;    // text forms of the last snapshot, each ended by a NUL, table order
uint32_t snapshot_size = 0;  // bytes of the snapshot

// The leading decimal integer, clamped to 32 bits; 0 when there is none.
int32_t leading_decimal(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (v <= 0x80000000LL) v = v * 10 + (*p - '0');
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return (int32_t)v;
}

// One integer in C notation (decimal, 0x hexadecimal, 0 octal) as "%i" reads it; false when
// there is none. Out-of-range values wrap to 32 bits.
bool scan_c_integer(const char** text, int32_t* out) {
  const char* p = *text;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  uint32_t base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      ((p[2] >= '0' && p[2] <= '9') || ((p[2] | 0x20) >= 'a' && (p[2] | 0x20) <= 'f'))) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  uint32_t v = 0;
  const char* digits = p;
  for (;; p++) {
    uint32_t d;
    if (*p >= '0' && *p <= '9')
      d = (uint32_t)(*p - '0');
    else if ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'f')
      d = (uint32_t)((*p | 0x20) - 'a' + 10);
    else
      break;
    if (d >= base) break;
    v = v * base + d;
  }
  if (p == digits) return false;
  *out = (int32_t)(negative ? 0u - v : v);
  *text = p;
  return true;
}

enum FileRead { FILE_Missing, FILE_Read, FILE_TooLarge };

// The whole file as text (line ends as the C library's text mode gives them).
FileRead read_text_file(const char* path, BUFFER* out) {
  FILE* f = fopen(path, "r");
  if (!f) return FILE_Missing;
  char chunk[4096];
  size_t n;
  FileRead result = FILE_Read;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (buf_length(out) + n > MAXOPTIONSFILE) {
      result = FILE_TooLarge;
      break;
    }
    buf_append(out, chunk, (uint32_t)n);
  }
  fclose(f);
  return result;
}

struct ReadContext {
  const char* path;  // the options file, for the warnings
};

void apply_entry(const OptEntry& e, void* context) {
  if (!e.name) return;
  SettingRecord* s = setting_find(e.name, e.name_size);
  if (!s) return;
  const ReadContext* ctx = (const ReadContext*)context;
  if (setting_registry_only(s)) {
    log_warning("Options file '%s' sets %s, which is taken from the registry only; ignored",
                ctx->path, s->name);
    return;
  }
  char value[MAXSETTINGTEXT];
  // A text is cut to its buffer; the other kinds only need their leading part.
  opt_value(e, value, s->kind == SETTING_Text && s->size < sizeof value ? s->size : sizeof value);
  setting_parse(s, value);
  s->from_file = 1;
}

struct MergeContext {
  BUFFER* out;                     // the new file text
  uint8_t written[kSettingCount];  // our entry is in the new text already
};

void merge_entry(const OptEntry& e, void* context) {
  MergeContext* ctx = (MergeContext*)context;
  SettingRecord* s = e.name ? setting_find(e.name, e.name_size) : nullptr;
  if (!s || !s->from_file) {
    opt_append_raw(ctx->out, e);
    return;
  }
  int i = (int)(s - table);
  // The first entry of a setting takes its current value; repeated ones would only be
  // overridden when the file is read, so they go.
  if (ctx->written[i]) return;
  char text[MAXSETTINGTEXT];
  setting_text(s, text, sizeof text);
  opt_append_entry(ctx->out, s->name, text);
  ctx->written[i] = 1;
}

void set_computed_defaults() {
  int32_t l, t, r, b;
  sys_desktop_rect(&l, &t, &r, &b);
  int32_t w = r - l, h = b - t;
  Position = {l + w / 6, t + h / 6, r - w / 6, b - h / 6};
  ConsolePosition = {30, 30, 400, 600};

  char dir[260];
  sys_system_directory(dir, sizeof dir);
  if (snprintf(CommandLineInterpreter, sizeof CommandLineInterpreter, "%s\\cmd.exe /C", dir) >=
      (int)sizeof CommandLineInterpreter)
    CommandLineInterpreter[0] = 0;

  char exe[260];
  if (!os_module_path(exe, sizeof exe) || !log_name_for(exe, LogFilename, sizeof LogFilename))
    LogFilename[0] = 0;

  // Settings start right after the home directory was taken from the current folder.
  sys_current_directory(dir, sizeof dir);
  if (snprintf(PluginPath, sizeof PluginPath, "%s\\plugin", dir) >= (int)sizeof PluginPath)
    PluginPath[0] = 0;
}

}  // namespace

int setting_count() { return kSettingCount; }

SettingRecord* setting_at(int index) {
  return index >= 0 && index < kSettingCount ? &table[index] : nullptr;
}

SettingRecord* setting_find(const char* name, size_t name_size) {
  for (SettingRecord& s : table)
    if (strlen(s.name) == name_size && !memcmp(s.name, name, name_size)) return &s;
  return nullptr;
}

SettingRecord* setting_of(const void* variable) {
  for (SettingRecord& s : table)
    if (s.variable == variable) return &s;
  return nullptr;
}

bool setting_registry_only(const SettingRecord* s) {
  return s->variable == PluginPath || s->variable == PluginOrder ||
         s->variable == CommandLineInterpreter;
}

size_t setting_text(const SettingRecord* s, char* out, size_t size) {
  if (!size) return 0;
  int n = 0;
  switch (s->kind) {
    case SETTING_Truth:
      n = snprintf(out, size, "%i", *(const uint8_t*)s->variable);
      break;
    case SETTING_Integer:
      n = snprintf(out, size, "%i", (int)*(const int32_t*)s->variable);
      break;
    case SETTING_Rect: {
      const SettingRect* r = (const SettingRect*)s->variable;
      n = snprintf(out, size, "%i %i %i %i", (int)r->left, (int)r->top, (int)r->right,
                   (int)r->bottom);
      break;
    }
    case SETTING_Text: {
      // A text always ends inside its buffer; strnlen keeps a broken one from running on.
      size_t len = strnlen((const char*)s->variable, s->size - 1);
      if (len >= size) len = size - 1;
      memcpy(out, s->variable, len);
      out[len] = 0;
      return len;
    }
  }
  if (n < 0) n = 0;
  return (size_t)n < size ? (size_t)n : size - 1;
}

void setting_parse(SettingRecord* s, const char* text) {
  switch (s->kind) {
    case SETTING_Truth:
      *(uint8_t*)s->variable = (uint8_t)leading_decimal(text);
      break;
    case SETTING_Integer:
      *(int32_t*)s->variable = leading_decimal(text);
      break;
    case SETTING_Text: {
      size_t len = strnlen(text, s->size - 1);
      memcpy(s->variable, text, len);
      ((char*)s->variable)[len] = 0;
      break;
    }
    case SETTING_Rect: {
      int32_t v[4];
      const char* p = text;
      for (int32_t& x : v)
        if (!scan_c_integer(&p, &x)) return;
      *(SettingRect*)s->variable = {v[0], v[1], v[2], v[3]};
      break;
    }
  }
}

void InitSettings(const char* key) {
  for (SettingRecord& s : table) {
    s.from_file = 0;
    s.changed = 0;
    if (s.default_text) setting_parse(&s, s.default_text);
  }
  zone_free(snapshot);
  snapshot = (char*)zone_alloc(kSettingCount);
  memset(snapshot, 0, kSettingCount);
  snapshot_size = kSettingCount;
  set_computed_defaults();
  ReadRegistry(key);
}

void ShutdownSettings(const char* key) {
  WriteRegistry(key);
  zone_free(snapshot);
  snapshot = nullptr;
  snapshot_size = 0;
}

void settings_init() {
  InitSettings();
  log_caller("OK\n");
}

void settings_done() {
  ShutdownSettings();
  log_caller("OK\n");
}

void ReadRegistry(const char* key) {
  void* h = sys_reg_open(key, false);
  if (!h) return;
  // Most values fit here; a longer one is read into a block of its own size, so nothing the
  // store holds is lost to a fixed buffer, and only then cut to its setting.
  char text[MAXSETTINGTEXT + 1];
  for (SettingRecord& s : table) {
    uint32_t type = 0, size = sizeof text - 1;
    char* value = text;
    char* block = nullptr;
    SysRegStatus st = sys_reg_query(h, s.name, &type, text, &size);
    for (int tries = 0; st == SYSREG_MoreData && type == SYS_REG_SZ && tries < 3; tries++) {
      if (size > kMaxRegistryValue) {
        log_warning("Registry value %s holds %u bytes; ignored", s.name, (unsigned)size);
        break;
      }
      zone_free(block);
      block = (char*)zone_alloc(size + 1);
      value = block;
      st = sys_reg_query(h, s.name, &type, block, &size);
    }
    if (st == SYSREG_Ok && type == SYS_REG_SZ) {
      value[size] = 0;  // a value stored without its NUL still ends here
      setting_parse(&s, value);
      s.from_file = 0;
    }
    zone_free(block);
  }
  sys_reg_close(h);
}

void WriteRegistry(const char* key) {
  void* h = sys_reg_open(key, true);
  if (!h) {
    log_warning("Cannot open the registry key '%s'", key);
    return;
  }
  char text[MAXSETTINGTEXT];
  for (const SettingRecord& s : table) {
    if (s.from_file) continue;
    size_t n = setting_text(&s, text, sizeof text);
    if (!sys_reg_set(h, s.name, SYS_REG_SZ, text, (uint32_t)n + 1))
      log_warning("Cannot write the registry value %s", s.name);
  }
  sys_reg_close(h);
}

bool WriteRegistryBinary(const char* name, const void* bytes, uint32_t size, const char* key) {
  void* h = sys_reg_open(key, true);
  if (!h) return false;
  bool ok = sys_reg_set(h, name, SYS_REG_BINARY, bytes, size);
  sys_reg_close(h);
  return ok;
}

void* ReadRegistryBinary(const char* name, uint32_t* size, const char* key) {
  *size = 0;
  void* h = sys_reg_open(key, false);
  if (!h) return nullptr;
  uint32_t type = 0, n = 0;
  void* block = nullptr;
  SysRegStatus st = sys_reg_query(h, name, &type, nullptr, &n);
  // The value may change between asking its size and reading it; ask again then.
  for (int tries = 0; st != SYSREG_Missing && type == SYS_REG_BINARY && tries < 3; tries++) {
    if (n > kMaxRegistryValue) break;
    zone_free(block);
    block = zone_alloc(n ? n : 1);  // an empty value is an empty copy
    st = sys_reg_query(h, name, &type, block, &n);
    if (st == SYSREG_Ok) break;
  }
  sys_reg_close(h);
  if (st != SYSREG_Ok || type != SYS_REG_BINARY) {
    zone_free(block);
    return nullptr;
  }
  *size = n;
  return block;
}

bool OptionsFilePath(const char* program_path, char* out, size_t size) {
  return opt_full_path(OptionsFilename, program_path ? program_path : "", out, size);
}

void ReadOptionsFile(const char* program_path) {
  char path[260];
  if (!OptionsFilePath(program_path, path, sizeof path)) {
    log_warning("The options file name '%s' is too long for '%s'", OptionsFilename, program_path);
    return;
  }
  BUFFER text;
  buf_init(&text);
  FileRead r = read_text_file(path, &text);
  if (r == FILE_TooLarge) {
    log_warning("Options file '%s' is larger than %u bytes; not read", path,
                (unsigned)MAXOPTIONSFILE);
  } else if (r == FILE_Read) {
    ReadContext ctx{path};
    opt_scan((const char*)buf_data(&text), buf_length(&text), apply_entry, &ctx);
  }
  buf_free(&text);
}

void WriteOptionsFile(const char* program_path) {
  bool any = false;
  for (const SettingRecord& s : table) any |= s.from_file != 0;
  // Nothing of ours belongs in a file: no file is made, and the user's is left alone.
  if (!any) return;
  char path[260];
  if (!OptionsFilePath(program_path, path, sizeof path)) {
    log_warning("The options file name '%s' is too long for '%s'", OptionsFilename, program_path);
    return;
  }
  BUFFER old, out;
  buf_init(&old);
  buf_init(&out);
  // What the file holds besides our entries is written back as it stood.
  if (read_text_file(path, &old) == FILE_TooLarge) {
    log_warning("Options file '%s' is larger than %u bytes; not written", path,
                (unsigned)MAXOPTIONSFILE);
  } else {
    MergeContext ctx{&out, {}};
    opt_scan((const char*)buf_data(&old), buf_length(&old), merge_entry, &ctx);
    char text[MAXSETTINGTEXT];
    for (int i = 0; i < kSettingCount; i++) {
      if (!table[i].from_file || ctx.written[i]) continue;
      setting_text(&table[i], text, sizeof text);
      opt_append_entry(&out, table[i].name, text);
    }
    FILE* f = fopen(path, "w");
    bool ok = f && fwrite(buf_data(&out), 1, buf_length(&out), f) == buf_length(&out);
    if (f && fclose(f) != 0) ok = false;
    if (!ok) log_warning("Cannot write options file '%s'", path);
  }
  buf_free(&old);
  buf_free(&out);
}

void FlushOptionsFile(const char* program_path) {
  char path[260];
  if (!OptionsFilePath(program_path, path, sizeof path)) {
    log_warning("The options file name '%s' is too long for '%s'", OptionsFilename, program_path);
    return;
  }
  if (FILE* f = fopen(path, "r")) {
    fclose(f);
    char question[400];
    snprintf(question, sizeof question,
             "Configuration file '%s' already exists\nDo You want to overwrite it ?", path);
    if (!sys_confirm(question, "Attention")) return;
  }
  for (SettingRecord& s : table)
    if (!setting_registry_only(&s)) s.from_file = 1;
  WriteOptionsFile(program_path);
}

void SaveSettingsAtUnload(const char* program_path, const char* key) {
  WriteOptionsFile(program_path);
  WriteRegistry(key);
  ForgetOptionsFile(key);
}

void ForgetOptionsFile(const char* key) {
  ReadRegistry(key);
  // A setting the registry had no value for would otherwise stay marked and be written into
  // the options file of every program loaded after this one.
  for (SettingRecord& s : table) s.from_file = 0;
}

void TakeSettingsSnapshot(bool mark) {
  QK_ASSERT(snapshot != nullptr);
  BUFFER next;
  buf_init(&next);
  const char* old = snapshot;
  const char* old_end = snapshot + snapshot_size;
  char text[MAXSETTINGTEXT];
  for (SettingRecord& s : table) {
    size_t n = setting_text(&s, text, sizeof text);
    s.changed = 0;
    if (strcmp(old, text) != 0) {
      s.changed = mark ? 1 : 0;
      RaiseNotification(NTF_Settings);
    }
    old += strlen(old) + 1;
    QK_ASSERT(old <= old_end);
    buf_append(&next, text, (uint32_t)n + 1);
  }
  zone_free(snapshot);
  snapshot_size = buf_length(&next);
  snapshot = (char*)zone_dup(snapshot_size, buf_data(&next));
  buf_free(&next);
}

bool SettingChanged(const void* variable) {
  const SettingRecord* s = setting_of(variable);
  return s && s->changed;
}
