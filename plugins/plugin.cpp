// The plug-in manager.
//
//   LoadPlugins -> PluginOrder walk (prune failures) -> folder scan -> NTF_Plugins
//   LoadPlugin  -> name check -> plugsys_load(full path) -> record -> PLUGIN_Init
//   UnloadPlugins -> FreeCommands -> PLUGIN_Shutdown last to first -> plugsys_free
//
// Every call into a plug-in goes through CallPlugin, which makes it current for the call, puts
// back whatever was current before (a plug-in may call the debugger, which may call another
// plug-in) and catches a fault inside it: the plug-in is then off until the debugger starts again.
#include "plugins/plugin.h"

#include <cstdio>
#include <cstring>

#include "core/excname.h"
#include "core/log.h"
#include "core/notify.h"
#include "core/umisc.h"
#include "core/zone.h"
#include "image/debuginfo.h"
#include "plugins/commands.h"
#include "plugins/plugsys.h"
#include "settings/settings.h"

namespace {

PluginRecord** plugins = nullptr;     // the records in plug-in order (a zone block)
int32_t plugin_count = 0;             // records in use
int32_t plugin_capacity = 0;          // records allocated
PluginRecord* current = nullptr;      // the plug-in whose code runs, or none
void* main_window = nullptr;          // what PLUGIN_Prop gets
void (*map_load)(void*) = nullptr;    // crash reporter: read a plug-in's map file
void (*map_unload)(void*) = nullptr;  // crash reporter: forget it

char** faulted = nullptr;  // file names of the plug-ins that faulted (zone copies)
int32_t faulted_count = 0;

void RememberFault(const char* file_name) {
  if (PluginFaulted(file_name)) return;
  faulted = (char**)zone_realloc(faulted, sizeof(char*) * (faulted_count + 1));
  faulted[faulted_count++] = zone_strdup(file_name);
}

void CallInit(void* p) { ((PluginRecord*)p)->init(); }
void CallShutdown(void* p) { ((PluginRecord*)p)->shutdown(); }
void CallProperties(void* p) { ((PluginRecord*)p)->properties(main_window); }

void SetDescription(PluginRecord* p, const char* text) {
  zone_free(p->description);
  p->description = zone_strdup(text);
}

void LoadFromScan(const char* file_name, void*) { LoadPlugin(file_name, true); }
void LogOtherFile(const char* file_name, void*) {
  log_printf("'%s' in the plug-in folder is not a DLL; skipped\n", file_name);
}

void SettingsWatcher(uint32_t) {
  if (!IsNotified(NTF_Settings)) return;
  if (!SettingChanged(PluginPath) && !SettingChanged(PluginOrder)) return;
  UnloadPlugins();
  LoadPlugins();
}

}  // namespace

void PluginsInit() {
  plugins = nullptr;
  plugin_count = plugin_capacity = 0;
  current = nullptr;
  Subscribe(SettingsWatcher, 0);
  SetDebugInfoTakers({PluginsLoadDebugInfo, PluginsSeekDebugInfo});
  log_caller("OK\n");
}

void PluginsDone() {
  SetDebugInfoTakers({});
  Unsubscribe(SettingsWatcher, 0);
  UnloadPlugins();
  zone_free(plugins);
  plugins = nullptr;
  plugin_capacity = 0;
  for (int32_t i = 0; i < faulted_count; i++) zone_free(faulted[i]);
  zone_free(faulted);
  faulted = nullptr;
  faulted_count = 0;
  log_caller("OK\n");
}

namespace {
// One offer of debug information to the plug-ins: which entry, with what, and the answer.
struct DebugInfoCall {
  PluginRecord* plugin;
  const uint8_t* file_root;
  const uint8_t* debug_root;
  const char* image_path;  // for PLUGIN_SeekDebugInfo; none for PLUGIN_LoadDebugInfo
  bool accepted;
};

void CallDebugInfoEntry(void* data) {
  DebugInfoCall* c = (DebugInfoCall*)data;
  if (c->image_path)
    c->accepted = c->plugin->seek_debug_info(c->image_path) != 0;
  else
    c->accepted = c->plugin->load_debug_info(const_cast<uint8_t*>(c->file_root),
                                             const_cast<uint8_t*>(c->debug_root)) != 0;
}

// Each enabled plug-in with the entry, in the plug-in order, until one takes it. One that
// faults takes nothing (and is disabled); the next is asked.
bool OfferToPlugins(DebugInfoCall* call) {
  bool seek = call->image_path != nullptr;
  for (int32_t i = 0; i < plugin_count && !call->accepted; i++) {
    PluginRecord* p = plugins[i];
    if (!p || !p->enabled || !(seek ? (void*)p->seek_debug_info : (void*)p->load_debug_info))
      continue;
    call->plugin = p;
    if (!CallPlugin(p, seek ? PLUGIN_SEEK_DEBUG_INFO_NAME : PLUGIN_LOAD_DEBUG_INFO_NAME,
                    CallDebugInfoEntry, call))
      call->accepted = false;
  }
  return call->accepted;
}
}  // namespace

bool PluginsLoadDebugInfo(const uint8_t* file_root, const uint8_t* debug_root) {
  DebugInfoCall call = {nullptr, file_root, debug_root, nullptr, false};
  return OfferToPlugins(&call);
}

bool PluginsSeekDebugInfo(const char* image_path) {
  DebugInfoCall call = {nullptr, nullptr, nullptr, image_path ? image_path : "", false};
  return OfferToPlugins(&call);
}

void LoadPlugins() {
  // The entries of PluginOrder in their order. An entry that does not load leaves the text,
  // sign, name and delimiter, and the walk goes on with the entry that moves into its place.
  size_t at = 0;
  while (PluginOrder[at]) {
    size_t start = at;
    bool enabled = true;
    if (PluginOrder[at] == '+' || PluginOrder[at] == '-') enabled = PluginOrder[at++] == '+';
    size_t name_end = at;
    while (PluginOrder[name_end] && PluginOrder[name_end] != ';' && PluginOrder[name_end] != '\n')
      name_end++;
    size_t next = PluginOrder[name_end] ? name_end + 1 : name_end;
    if (name_end == at) {
      at = next;
      continue;
    }
    char name[PLUGIN_PATH_MAX];
    size_t n = name_end - at < sizeof name - 1 ? name_end - at : sizeof name - 1;
    memcpy(name, PluginOrder + at, n);
    name[n] = 0;
    if (LoadPlugin(name, enabled)) {
      at = next;
    } else {
      memmove(PluginOrder + start, PluginOrder + next, strlen(PluginOrder + next) + 1);
      at = start;
    }
  }
  plugsys_scan(PluginPath, LoadFromScan, nullptr);
  plugsys_scan_others(PluginPath, LogOtherFile, nullptr);
  RaiseNotification(NTF_Plugins);
}

bool PluginNameAllowed(const char* name) {
  return name && *name && !strpbrk(name, "\\/:") && !strstr(name, "..");
}

bool LoadPlugin(const char* file_name, bool enabled) {
  if (!file_name) return false;
  for (int32_t i = 0; i < plugin_count; i++)
    if (text_equal_nocase(plugins[i]->file_name, file_name)) return true;
  if (!PluginNameAllowed(file_name)) {
    log_warning("Plug-in '%s' is not a file name of the plug-in folder", file_name);
    return false;
  }
  char path[PLUGIN_PATH_MAX];
  if (!plugsys_full_path(PluginPath, file_name, path, sizeof path)) return false;
  void* module = plugsys_load(path);
  if (!module) {
    log_printf("Plug-in '%s' does not load as a DLL; skipped\n", file_name);
    return false;
  }
  // One that faulted stays off until the debugger is started again: its state may be broken.
  bool faulted_before = PluginFaulted(file_name);
  if (faulted_before) enabled = false;
  PluginRecord* p = (PluginRecord*)zone_alloc(sizeof(PluginRecord));
  memset(p, 0, sizeof *p);
  p->file_name = zone_strdup(file_name);
  p->enabled = enabled ? 1 : 0;
  p->module = module;
  p->init = (PluginInitFn)plugsys_symbol(module, PLUGIN_INIT_NAME);
  p->shutdown = (PluginShutdownFn)plugsys_symbol(module, PLUGIN_SHUTDOWN_NAME);
  p->properties = (PluginPropFn)plugsys_symbol(module, PLUGIN_PROP_NAME);
  p->load_debug_info = (PluginLoadDebugInfoFn)plugsys_symbol(module, PLUGIN_LOAD_DEBUG_INFO_NAME);
  p->seek_debug_info = (PluginSeekDebugInfoFn)plugsys_symbol(module, PLUGIN_SEEK_DEBUG_INFO_NAME);
  if (plugin_count == plugin_capacity) {
    plugin_capacity = plugin_capacity * 2 + 8;
    plugins = (PluginRecord**)zone_realloc(plugins, sizeof(PluginRecord*) * plugin_capacity);
  }
  plugins[plugin_count++] = p;
  char text[PLUGIN_PATH_MAX];
  if (faulted_before)
    snprintf(text, sizeof text, "Disabled after a fault until the debugger is started again");
  else if (!p->init)
    snprintf(text, sizeof text, "Module has no %s function", PLUGIN_INIT_NAME);
  else
    snprintf(text, sizeof text, "%s", p->enabled ? "-" : "Module is loaded but not enabled");
  SetDescription(p, text);
  if (strcmp(text, "-") != 0) log_printf("%s: %s\n", p->file_name, text);
  if (p->init && p->enabled) {
    log_printf("PLUG-IN '%s' is loaded.\n", p->file_name);
    if (map_load) map_load(p->module);
    p->mapped = map_load != nullptr;
    CallPlugin(p, PLUGIN_INIT_NAME, CallInit, p);
  }
  return true;
}

void UnloadPlugins() {
  FreeCommands();
  for (int32_t i = plugin_count - 1; i >= 0; i--) {
    PluginRecord* p = plugins[i];
    // Only an active plug-in (enabled, initialised) is called: one without PLUGIN_Init never
    // was, and its PLUGIN_Shutdown would tear down what was never set up.
    bool active = p->init && p->enabled;
    if (active && p->shutdown) CallPlugin(p, PLUGIN_SHUTDOWN_NAME, CallShutdown, p);
    // The map was read when PLUGIN_Init was called: forget it whether or not there is a
    // shutdown (or a fault since), or every reload would leave one more load of it behind.
    if (p->mapped && map_unload) map_unload(p->module);
    if (current == p) current = nullptr;
    plugsys_free(p->module);
    zone_free(p->description);
    zone_free(p->file_name);
    zone_free(p);
  }
  plugin_count = 0;
  RaiseNotification(NTF_Commands);
  RaiseNotification(NTF_Plugins);
}

PluginRecord* PluginAt(int32_t index) {
  return index >= 0 && index < plugin_count ? plugins[index] : nullptr;
}

int32_t PluginCount() { return plugin_count; }

bool PluginHasProperties(const PluginRecord* p) { return p && p->enabled && p->properties; }

bool ShowPluginProperties(PluginRecord* p) {
  if (!PluginHasProperties(p)) return false;
  CallPlugin(p, PLUGIN_PROP_NAME, CallProperties, p);
  return true;
}

bool CallPlugin(PluginRecord* p, const char* entry, void (*fn)(void*), void* data) {
  PluginRecord* before = current;
  current = p;
  PluginFault fault;
  bool returned = plugsys_guarded_call(fn, data, &fault);
  current = before;
  if (returned) return true;
  const char* name = exception_name(fault.code);
  log_warning(
      "PLUG-IN '%s' faulted in %s: %s (0x%08X) at %X; it is disabled until the "
      "debugger is started again",
      p->file_name, entry, name ? name : "Unknown exception", (unsigned)fault.code,
      (unsigned)fault.address);
  RememberFault(p->file_name);
  p->enabled = 0;
  SetDescription(p, "Disabled after a fault until the debugger is started again");
  RemovePluginCommands(p);
  RaiseNotification(NTF_Plugins);
  return false;
}

bool PluginFaulted(const char* file_name) {
  for (int32_t i = 0; i < faulted_count; i++)
    if (text_equal_nocase(faulted[i], file_name)) return true;
  return false;
}

PluginRecord* CurrentPlugin() { return current; }
void SetCurrentPlugin(PluginRecord* p) { current = p; }

void SetPluginTitle(const char* text) {
  if (!current) return;
  SetDescription(current, text ? text : "");
  RaiseNotification(NTF_Plugins);
}

bool WritePluginOrder(const PluginRecord* const* list, int32_t count, char* out, uint32_t size) {
  if (!size) return false;
  out[0] = 0;
  uint32_t used = 0;
  for (int32_t i = 0; i < count; i++) {
    int n = snprintf(out + used, size - used, "%c%s;", list[i]->enabled ? '+' : '-',
                     list[i]->file_name);
    if (n < 0 || (uint32_t)n >= size - used) {
      out[0] = 0;
      return false;
    }
    used += (uint32_t)n;
  }
  return true;
}

void SetPluginWindow(void* window) { main_window = window; }

void SetPluginMapHooks(void (*load)(void*), void (*unload)(void*)) {
  map_load = load;
  map_unload = unload;
}
