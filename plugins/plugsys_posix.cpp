// The plug-in manager's system seam for the native build: made-up libraries the tests register,
// each a folder, a file name and a table of entry points.
#include <setjmp.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "plugins/plugsys.h"

namespace {
struct FakeLibrary {
  std::string folder, file_name;
  const FakeSymbol* symbols;
  int32_t loads;
};
std::deque<FakeLibrary> libraries;  // in the order the folder scan lists them; never moves

struct GuardedCall {
  jmp_buf back;
  PluginFault fault;
  GuardedCall* outer;
};
GuardedCall* innermost = nullptr;  // the guarded call a made-up fault returns to
}  // namespace

bool plugsys_full_path(const char* folder, const char* file_name, char* out, uint32_t size) {
  int n = snprintf(out, size, "%s\\%s", folder, file_name);
  return n >= 0 && (uint32_t)n < size;
}

void* plugsys_load(const char* full_path) {
  for (FakeLibrary& l : libraries)
    // File names compare without regard to case, as the system's do.
    if (!strcasecmp((l.folder + "\\" + l.file_name).c_str(), full_path)) {
      l.loads++;
      return &l;
    }
  return nullptr;
}

void* plugsys_symbol(void* module, const char* name) {
  for (const FakeSymbol* s = ((FakeLibrary*)module)->symbols; s && s->name; s++)
    if (!strcmp(s->name, name)) return s->address;
  return nullptr;
}

void plugsys_free(void* module) {
  if (module) ((FakeLibrary*)module)->loads--;
}

void plugsys_scan(const char* folder, void (*each)(const char*, void*), void* user) {
  for (size_t i = 0; i < libraries.size(); i++)
    if (libraries[i].folder == folder) each(libraries[i].file_name.c_str(), user);
}

void plugsys_scan_others(const char*, void (*)(const char*, void*), void*) {}

bool plugsys_guarded_call(void (*fn)(void*), void* data, PluginFault* fault) {
  GuardedCall call;
  call.outer = innermost;
  innermost = &call;
  if (setjmp(call.back)) {
    innermost = call.outer;
    *fault = call.fault;
    return false;
  }
  fn(data);
  innermost = call.outer;
  return true;
}

void plugsys_fake_fault(uint32_t code, uint32_t address) {
  innermost->fault = {code, address};
  longjmp(innermost->back, 1);
}

void plugsys_fake_add(const char* folder, const char* file_name, const FakeSymbol* symbols) {
  libraries.push_back({folder, file_name, symbols, 0});
}

void plugsys_fake_clear() { libraries.clear(); }

int32_t plugsys_fake_loaded() {
  int32_t n = 0;
  for (const FakeLibrary& l : libraries) n += l.loads;
  return n;
}
