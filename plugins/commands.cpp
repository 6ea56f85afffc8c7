// Registered plug-in commands: an array of records in registration order.
#include "plugins/commands.h"

#include <cstdio>
#include <cstring>

#include "core/log.h"
#include "core/notify.h"
#include "core/zone.h"

namespace {
CommandRecord* commands = nullptr;  // the records (a zone block)
int32_t command_count = 0;          // records in use
int32_t command_capacity = 0;       // records allocated

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct CommandCall {
  HPROC procedure;
  char* parameters;  // the plug-in's own copy
};
void CallCommand(void* data) {
  CommandCall* c = (CommandCall*)data;
  c->procedure(c->parameters);
}
}  // namespace

void CommandsInit() {
  commands = nullptr;
  command_count = command_capacity = 0;
  log_caller("OK\n");
}

void CommandsDone() {
  FreeCommands();
  zone_free(commands);
  commands = nullptr;
  command_capacity = 0;
  log_caller("OK\n");
}

void RegisterCommand(PluginRecord* plugin, const char* title, HPROC procedure) {
  if (!title) title = "";
  const char* close = title[0] == '[' ? strchr(title, ']') : nullptr;
  CommandRecord c = {plugin, nullptr, nullptr, procedure};
  if (close) {
    size_t n = (size_t)(close - title - 1);
    c.name = (char*)zone_alloc(n + 1);
    memcpy(c.name, title + 1, n);
    c.name[n] = 0;
    const char* rest = close + 1;
    while (is_space(*rest)) rest++;
    c.description = zone_strdup(rest);
  } else {
    c.name = zone_strdup("");
    c.description = zone_strdup(title);
  }
  if (command_count == command_capacity) {
    command_capacity = command_capacity * 2 + 8;
    commands = (CommandRecord*)zone_realloc(commands, sizeof(CommandRecord) * command_capacity);
  }
  commands[command_count++] = c;
  RaiseNotification(NTF_Commands);
}

void RegisterPluginCommand(const char* title, HPROC procedure) {
  RegisterCommand(CurrentPlugin(), title, procedure);
}

bool RunCommand(const char* name, const char* parameters) {
  if (!name) return false;
  for (int32_t i = 0; i < command_count; i++) {
    if (strcmp(commands[i].name, name) != 0) continue;
    CommandRecord c = commands[i];  // the procedure may register more and move the array
    if (!c.procedure) return false;
    // A disabled plug-in is never called; a command registered outside any plug-in call has none.
    if (c.plugin && !c.plugin->enabled) {
      log_printf("Command '%s' belongs to a disabled plug-in; not run\n", c.name);
      return false;
    }
    log_printf("Running '%s'\n", c.name);
    // The header hands the plug-in a writable text: it gets its own copy, never the caller's
    // (which may be a literal).
    char* own = zone_strdup(parameters ? parameters : "");
    CommandCall call = {c.procedure, own};
    bool done = true;
    if (c.plugin) {
      char entry[300];
      snprintf(entry, sizeof entry, "its command '%s'", c.name);
      done = CallPlugin(c.plugin, entry, CallCommand, &call);
    } else {
      CallCommand(&call);
    }
    zone_free(own);
    return done;
  }
  return false;
}

CommandRecord* CommandAt(int32_t index) {
  return index >= 0 && index < command_count ? &commands[index] : nullptr;
}

int32_t CommandCount() { return command_count; }

void RemovePluginCommands(const PluginRecord* plugin) {
  int32_t kept = 0;
  for (int32_t i = 0; i < command_count; i++) {
    if (commands[i].plugin == plugin) {
      zone_free(commands[i].name);
      zone_free(commands[i].description);
    } else {
      commands[kept++] = commands[i];
    }
  }
  if (kept == command_count) return;
  command_count = kept;
  RaiseNotification(NTF_Commands);
}

void FreeCommands() {
  for (int32_t i = 0; i < command_count; i++) {
    zone_free(commands[i].name);
    zone_free(commands[i].description);
  }
  command_count = 0;
}
