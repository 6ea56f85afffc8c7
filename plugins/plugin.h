// The plug-in manager: finds, loads, orders, enables, initialises and unloads the plug-in DLLs of
// the plug-in folder, calls their five entry points, and keeps the current plug-in while any
// plug-in code runs.
//
//   LoadPlugins    the PluginOrder entries in their order (a failed one is pruned from the
//                  setting), then the folder's other DLLs; NTF_Plugins
//   LoadPlugin     by file name from the folder only; the record; PLUGIN_Init when enabled
//   UnloadPlugins  commands freed; PLUGIN_Shutdown of the enabled ones, last to first; every
//                  DLL freed; NTF_Commands and NTF_Plugins
//
// A disabled plug-in is listed (its DLL is mapped) but never called. The settings watcher
// reloads everything when PluginPath or PluginOrder changes.
#pragma once
#include <cstdint>

#include "core/qkcall.h"

// The five entry points a plug-in may export, in the C calling convention (caller cleans).
extern "C" {
typedef void(QK_CALL* PluginInitFn)(void);
typedef void(QK_CALL* PluginShutdownFn)(void);
typedef void(QK_CALL* PluginPropFn)(void* window);  // the debugger's main window (HWND)
typedef int32_t(QK_CALL* PluginLoadDebugInfoFn)(uint8_t* file_root, uint8_t* debug_root);
typedef int32_t(QK_CALL* PluginSeekDebugInfoFn)(const char* image_path);
}

constexpr const char* PLUGIN_INIT_NAME = "PLUGIN_Init";
constexpr const char* PLUGIN_SHUTDOWN_NAME = "PLUGIN_Shutdown";
constexpr const char* PLUGIN_PROP_NAME = "PLUGIN_Prop";
constexpr const char* PLUGIN_LOAD_DEBUG_INFO_NAME = "PLUGIN_LoadDebugInfo";
constexpr const char* PLUGIN_SEEK_DEBUG_INFO_NAME = "PLUGIN_SeekDebugInfo";
constexpr uint32_t PLUGIN_PATH_MAX = 260;  // folder + "\" + file name, with the NUL

// One loaded plug-in DLL, in load order (the plug-in order).
struct PluginRecord {
  char* file_name;                        // the DLL's file name, without folder (owned)
  char* description;                      // "-", the load message or the QK_SetTitle text (owned)
  uint8_t enabled;                        // 1 enabled, 0 disabled
  void* module;                           // the DLL's module handle
  PluginInitFn init;                      // PLUGIN_Init, or none
  PluginShutdownFn shutdown;              // PLUGIN_Shutdown, or none
  PluginPropFn properties;                // PLUGIN_Prop, or none
  PluginLoadDebugInfoFn load_debug_info;  // PLUGIN_LoadDebugInfo, or none
  PluginSeekDebugInfoFn seek_debug_info;  // PLUGIN_SeekDebugInfo, or none
  uint8_t mapped;                         // the crash reporter read its map file at PLUGIN_Init
};

// Start-up (the empty list and the settings watcher) and shutdown (unload everything).
void PluginsInit();
void PluginsDone();

void LoadPlugins();

// The debug-information hand-offs (installed as the image reader's takers at start-up): each
// enabled plug-in in the plug-in order, the current plug-in set around its call, until one
// accepts. True when one did.
bool PluginsLoadDebugInfo(const uint8_t* file_root, const uint8_t* debug_root);
bool PluginsSeekDebugInfo(const char* image_path);
// True also when a plug-in of that file name is already loaded. A name holding "\", "/", ":"
// or ".." is refused: plug-ins load only from the plug-in folder.
bool LoadPlugin(const char* file_name, bool enabled);
void UnloadPlugins();

PluginRecord* PluginAt(int32_t index);
int32_t PluginCount();
bool PluginHasProperties(const PluginRecord* plugin);
// Calls PLUGIN_Prop with the main window when the plug-in is enabled and has it; answers
// whether it was called.
bool ShowPluginProperties(PluginRecord* plugin);

// Every call into a plug-in's code: the plug-in is current for the call (and whatever was current
// before comes back after it). A fault inside that the plug-in does not handle itself is caught:
// logged with the plug-in's name, the entry and the exception, the plug-in disabled (its
// commands with it) until the debugger is started again, and false answered. `entry` names
// what was called, for the log.
bool CallPlugin(PluginRecord* plugin, const char* entry, void (*fn)(void* data), void* data);
// Whether a plug-in of this file name faulted since the debugger started.
bool PluginFaulted(const char* file_name);

// The plug-in whose code is about to run (set before every call into a plug-in), or none.
PluginRecord* CurrentPlugin();
void SetCurrentPlugin(PluginRecord* plugin);
// QK_SetTitle: with a current plug-in its description becomes a copy of the text and
// NTF_Plugins is raised; nothing otherwise.
void SetPluginTitle(const char* text);

// The PluginOrder text of the list as it stands: "+name;" or "-name;" per plug-in, in order.
// False (and "" written) when it does not fit in `size` bytes.
bool WritePluginOrder(const PluginRecord* const* plugins, int32_t count, char* out, uint32_t size);
// Whether a PluginOrder file name may be loaded: not empty, no folder part, no "..".
bool PluginNameAllowed(const char* file_name);

// What the shell lends the manager: the window PLUGIN_Prop gets, and the crash reporter's
// reading and forgetting of a plug-in's map file (module handle). None by default.
void SetPluginWindow(void* window);
void SetPluginMapHooks(void (*load)(void* module), void (*unload)(void* module));
