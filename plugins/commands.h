// The commands plug-ins register (QK_RegisterCommand), in registration order. Titles read
// "[name] description"; a title without the brackets is all description, with an empty name.
// The list empties when the plug-ins are unloaded.
#pragma once
#include <cstdint>

#include "plugins/plugin.h"

extern "C" {
typedef void(QK_CALL* HPROC)(char* parameters);  // a writable copy of the parameters
}

struct CommandRecord {
  PluginRecord* plugin;  // the plug-in that was current at registration
  char* name;            // between the leading "[" and the first "]"; "" without brackets (owned)
  char* description;     // after the "]" and any white space; the whole title without (owned)
  HPROC procedure;       // called with the parameter text
};

void CommandsInit();
void CommandsDone();

// Splits the title, appends the record and raises NTF_Commands.
void RegisterCommand(PluginRecord* plugin, const char* title, HPROC procedure);
// QK_RegisterCommand: registers for the current plug-in.
void RegisterPluginCommand(const char* title, HPROC procedure);
// The first command of exactly this name: logs "Running '%s'", makes its plug-in current and
// calls it with the parameters. False when there is none, it has no procedure, its plug-in is
// disabled, or it faulted (which disables its plug-in).
bool RunCommand(const char* name, const char* parameters);
CommandRecord* CommandAt(int32_t index);
int32_t CommandCount();
// Frees every command (the plug-ins are going).
void FreeCommands();
// Frees the commands of one plug-in (it faulted) and raises NTF_Commands when there were any.
void RemovePluginCommands(const PluginRecord* plugin);
