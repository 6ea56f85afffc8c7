// What the engine asks of the program around it: the settings it reads and the one question it
// puts to the user. The shell installs its own answers at start-up (app/enginehost); tests
// install theirs. Until then the engine runs with the defaults: no arguments, read-only regions
// are asked about, and nobody answers the question (the write does not happen).
#pragma once

struct EngineHost {
  // The whole command line of the program about to start from this full path (Arguments).
  const char* (*arguments)(const char* path);
  bool (*write_read_only)();           // write read-only regions without asking (WriteReadOnly)
  bool (*confirm_read_only_write)();   // the read-only prompt; true writes
  bool (*cpu_view_mode)();             // steps go by instruction (CpuViewMode)
  bool (*trace_over_library_calls)();  // step into runs over library calls
};

// Copies the non-null members over the current ones; none puts the defaults back.
void SetEngineHost(const EngineHost* host);

const char* HostArguments(const char* path);
bool HostWriteReadOnly();
bool HostConfirmReadOnlyWrite();
bool HostCpuViewMode();
bool HostTraceOverLibraryCalls();
