/*
 * Answers the engine's questions through one shared table of function pointers, filled with
 * defaults from the start so the Host functions can be called before SetEngineHost.
 */
#include "engine/host.h"

namespace {
const char* NoArguments(const char*) { return ""; }
bool No() { return false; }

// Values go by member order; the four bool members share a type, so a swap would compile
// unnoticed.
const EngineHost kDefaults = {NoArguments, No, No, No, No};
EngineHost host = kDefaults;  // the shell's answers, member by member
}  // namespace

void SetEngineHost(const EngineHost* h) {
  if (!h) {
    host = kDefaults;
    return;
  }
  // A null member keeps the answer of an earlier call, not the default.
  if (h->arguments) host.arguments = h->arguments;
  if (h->write_read_only) host.write_read_only = h->write_read_only;
  if (h->confirm_read_only_write) host.confirm_read_only_write = h->confirm_read_only_write;
  if (h->cpu_view_mode) host.cpu_view_mode = h->cpu_view_mode;
  if (h->trace_over_library_calls) host.trace_over_library_calls = h->trace_over_library_calls;
}

// Needs no null check: the table never takes a null member.
const char* HostArguments(const char* path) { return host.arguments(path); }
bool HostWriteReadOnly() { return host.write_read_only(); }
bool HostConfirmReadOnlyWrite() { return host.confirm_read_only_write(); }
bool HostCpuViewMode() { return host.cpu_view_mode(); }
bool HostTraceOverLibraryCalls() { return host.trace_over_library_calls(); }
