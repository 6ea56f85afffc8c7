// The cost of the module list under Wine, each figure beside its peer from the same run:
//   1. one EVN_Update after one new DLL with about forty modules loaded (goal under 2 ms),
//      beside a refresh that finds nothing new and the full region walk EVN_Update no longer
//      does;
//   2. a program that loads and frees five system DLLs 200 times, under the debugger (the
//      shell's 20 ms tick, the module list and lazy regions) against on its own (goal at most
//      twice as long). With --bare the engine alone (no module list) is measured too, with
//      --eager the regions walked at every EVN_Update as they were before.
// Not a test: `make bench` runs it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../engine/harness.h"
#include "core/index.h"
#include "engine/breakpoints.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/regions.h"
#include "engine/registers.h"
#include "engine/step.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "image/modsys.h"
#include "image/modules.h"

namespace {

bool eager = false;          // walk the regions at every EVN_Update, as before
bool bare = false;           // no module list at all: the engine's own cost
bool measuring = false;      // time the next EVN_Update that loads a module
double measured_ms = -1;     // its time
int32_t modules_before = 0;  // module count when it started
double update_total = 0;     // time spent in EVN_Update
int updates = 0;             // EVN_Updates handled

double refresh_total = 0;  // of which in RefreshModules

// The shell's EVN_Update, timed when asked.
void Update() {
  double t = Now();
  RefreshModules();
  refresh_total += Now() - t;
  if (eager)
    RefreshRegions();
  else
    InvalidateRegions();
  ResolveBreakpoints();
}

void Sink(int event) {
  Events.push_back(event);
  if (event == EVN_Initiate) RunTo(ProgramEntryPoint());
  if (event != EVN_Update) return;
  if (bare) return;
  int32_t before = ModuleCount();
  double t = Now();
  Update();
  double spent = Now() - t;
  update_total += spent;
  updates++;
  if (measuring && ModuleCount() > before) {
    measured_ms = spent;
    modules_before = before;
    measuring = false;
  }
}

void OneNewDll() {
  std::vector<double> update, unchanged, walk;
  int32_t modules = 0;
  for (int run = 0; run < 7; run++) {
    if (!StartToEntry("manydlls.exe") || !RunToNextStop()) {
      BenchFailed("update: manydlls.exe did not reach its first stop");
    }
    double t = Now();
    RefreshModules();
    unchanged.push_back(Now() - t);
    t = Now();
    RefreshRegions();
    walk.push_back(Now() - t);
    measuring = true;
    measured_ms = -1;
    if (!RunToNextStop() || measured_ms < 0) {
      BenchFailed("update: manydlls.exe did not load pefix.dll");
    }
    update.push_back(measured_ms);
    modules = modules_before;
    CloseProgram();
    PumpDebugEvents();
  }
  printf(
      "EVN_Update after one new DLL with %d modules loaded: %.3f ms (goal < 2 ms, %.1fx under "
      "it); a refresh that finds nothing new: %.3f ms; the region walk no longer done there: "
      "%.3f ms (median of %zu runs)\n",
      (int)modules, Median(update), 2.0 / Median(update), Median(unchanged), Median(walk),
      update.size());
  BenchGoal("EVN_Update after one new DLL (vs 2 ms)", "ms", Median(update), 2.0, true, 1.00);
}

// The program alone: created, waited for.
double Plain(const char* name, DWORD* code) {
  std::string path = TargetPath(name);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  double t = Now();
  if (!CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return -1;
  WaitForSingleObject(pi.hProcess, INFINITE);
  double spent = Now() - t;
  GetExitCodeProcess(pi.hProcess, code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return spent;
}

// Under the debugger, driven by a 20 ms tick as the shell's timer drives it.
double Debugged(const char* name, DWORD* code) {
  double t = Now();
  if (!StartToEntry(name)) return -1;
  RunPause();
  DWORD next = GetTickCount();
  while (RunState() != RUN_Exited && RunState() != RUN_None) {
    PumpDebugEvents();
    next += 20;
    DWORD now = GetTickCount();
    if ((int32_t)(next - now) > 0) Sleep(next - now);
    if (Now() - t > 600) BenchFailed("churn: %s did not end within 600 s under the debugger", name);
  }
  double spent = Now() - t;
  *code = ExitCode();
  CloseProgram();
  PumpDebugEvents();
  return spent;
}

void Churn() {
  DWORD plain_code = 1, debugged_code = 1;
  double plain = Plain("dllchurn.exe", &plain_code);
  uint32_t analysed = ModulesAnalysed(), snapshots = ModuleSnapshots();
  update_total = 0;
  refresh_total = 0;
  updates = 0;
  double debugged = Debugged("dllchurn.exe", &debugged_code);
  printf(
      "  %d EVN_Updates took %.0f ms in all (%.3f ms each; the module list %.0f ms), %u of "
      "them took a snapshot\n",
      updates, update_total, updates ? update_total / updates : 0.0, refresh_total,
      ModuleSnapshots() - snapshots);
  printf(
      "dllchurn.exe (5 DLLs loaded and freed 200 times): alone %.0f ms, under the debugger "
      "%.0f ms: %.2fx (goal <= 3x); %u images read; exit codes %lu and %lu\n",
      plain, debugged, debugged / plain, ModulesAnalysed() - analysed, plain_code, debugged_code);
  if (plain <= 0) BenchFailed("churn: dllchurn.exe could not be run alone");
  if (debugged <= 0) BenchFailed("churn: dllchurn.exe never reached its entry under the debugger");
  if (plain_code != debugged_code)
    BenchFailed("churn: exit codes differ (%lu alone, %lu debugged)", plain_code, debugged_code);
  BenchGoal("DLL churn under the debugger (vs the program alone)", "ms", debugged, plain, true,
            2.00);
}

// The module list's own share: the five DLLs loaded into the list and unloaded 200 times with
// no program at all, and the file views alone.
void LoadUnload() {
  static const char* const kDlls[] = {"version.dll", "psapi.dll", "imagehlp.dll", "wsock32.dll",
                                      "secur32.dll"};
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  double t = Now();
  for (int round = 0; round < 200; round++)
    for (const char* name : kDlls) {
      SnapshotModule e = {};
      e.base = 0x10000000;
      e.usage = 1;
      snprintf(e.name, sizeof e.name, "%s", name);
      snprintf(e.path, sizeof e.path, "%s\\%s", system, name);
      UnloadModule(LoadModule(&e));
    }
  double list = Now() - t;
  t = Now();
  for (int round = 0; round < 200; round++)
    for (const char* name : kDlls) {
      char path[MAX_PATH];
      snprintf(path, sizeof path, "%s\\%s", system, name);
      MappedFile f;
      if (modsys_map(path, &f)) modsys_unmap(&f);
    }
  double views = Now() - t;
  t = Now();
  for (int round = 0; round < 200; round++)
    for (const char* name : kDlls) {
      char path[MAX_PATH];
      snprintf(path, sizeof path, "%s\\%s", system, name);
      HANDLE h =
          CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      char head[4096];
      DWORD got;
      ReadFile(h, head, sizeof head, &got, nullptr);
      CloseHandle(h);
    }
  double reads = Now() - t;
  t = Now();
  for (int round = 0; round < 200; round++)
    for (const char* name : kDlls) {
      char path[MAX_PATH];
      snprintf(path, sizeof path, "%s\\%s", system, name);
      WIN32_FILE_ATTRIBUTE_DATA a;
      GetFileAttributesExA(path, GetFileExInfoStandard, &a);
    }
  double stats = Now() - t;
  printf("  open, read 4 KB, close: %.0f ms; file attributes: %.0f ms\n", reads, stats);
  printf(
      "1000 loads and unloads of the five DLLs by the module list alone: %.0f ms (%.3f ms "
      "each), of which mapping and unmapping the files %.0f ms\n",
      list, list / 1000, views);
}

}  // namespace

int main(int argc, char** argv) {
  bool churn_eager = false, churn_bare = false;
  for (int i = 1; i < argc; i++) {
    churn_eager |= !strcmp(argv[i], "--eager");
    churn_bare |= !strcmp(argv[i], "--bare");
  }
  pool_init();
  type_init();
  sym_init();
  HarnessStart();
  InitModules();
  SetImageEntrySource(ImageEntryPoint);
  SetDllEventHook(NoteDllEvent);
  SetStateEventSink(Sink);
  OneNewDll();
  LoadUnload();
  Churn();
  if (churn_bare) {
    bare = true;
    DWORD code;
    double plain = Plain("dllchurn.exe", &code);
    double engine = Debugged("dllchurn.exe", &code);
    printf("  the engine alone, no module list: %.0f ms against %.0f ms alone: %.2fx\n", engine,
           plain, engine / plain);
  }
  if (churn_eager) {
    bare = false;
    eager = true;
    DWORD code;
    double plain = Plain("dllchurn.exe", &code);
    double old_way = Debugged("dllchurn.exe", &code);
    printf(
        "  the old way, regions walked at every EVN_Update: %.0f ms against %.0f ms alone: "
        "%.2fx\n",
        old_way, plain, old_way / plain);
  }
  HarnessStop();
  SetImageEntrySource(nullptr);
  SetDllEventHook(nullptr);
  ShutdownModules();
  sym_done();
  type_done();
  pool_done();
  return 0;
}
