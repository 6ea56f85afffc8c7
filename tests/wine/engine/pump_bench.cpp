// The event pump under Wine against a plain Win32 debug loop doing the same work, in one run:
//   hits:    a breakpoint in a loop, 20,000 passes: hit, resume, re-arm       goal >= 90 % rate
//            (ten alternating rounds)
//   start:   qk.exe target to "EVN_Pause at <entry>" vs CreateProcess to the
//            entry breakpoint of the plain loop                              goal <= 3x
//   flood:   100,000 debug strings under qk.exe (the window probed all along:
//            goal: every answer within 100 ms; every string in the log) vs the
//            same program without a debugger                                 time printed
// Run: tools/with-display.sh tools/wine-run.sh build/win32/bin/pump_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drive.h"
#include "engine/breakpoints.h"
#include "engine/events.h"
#include "engine/program.h"
#include "engine/pump.h"
#include "engine/registers.h"
#include "engine/runto.h"
#include "harness.h"
#include "settings/settings.h"

namespace {

constexpr unsigned kPasses = 20000;
constexpr unsigned kFloodStrings = 100000;

unsigned FileEntryPoint(const std::string& path) {
  std::string image = read_text_file(path);
  if (image.size() < 0x200) return 0;
  unsigned pe = *(const unsigned*)(image.data() + 0x3C);
  unsigned rva = *(const unsigned*)(image.data() + pe + 24 + 16);
  unsigned base = *(const unsigned*)(image.data() + pe + 24 + 28);
  return base + rva;
}

// ---- the plain loop ----------------------------------------------------------------------

// A debugger in its least form: breakpoints by hand, WaitForDebugEvent without time-out.
struct PlainLoop {
  PROCESS_INFORMATION pi{};
  HANDLE thread = nullptr;  // the thread of the last event
  DEBUG_EVENT ev{};

  bool Start(const std::string& path, const std::string& arguments) {
    STARTUPINFOA si{};
    si.cb = sizeof si;
    std::string line = "\"" + path + "\" " + arguments;
    return CreateProcessA(path.c_str(), &line[0], nullptr, nullptr, FALSE, DEBUG_PROCESS, nullptr,
                          nullptr, &si, &pi) != 0;
  }
  // Waits for the next exception, continuing everything else; false at the exit.
  bool NextException() {
    for (;;) {
      WaitForDebugEvent(&ev, INFINITE);
      if (ev.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) return true;
      if (ev.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) CloseHandle(ev.u.LoadDll.hFile);
      if (ev.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT)
        CloseHandle(ev.u.CreateProcessInfo.hFile);
      if (ev.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
        return false;
      }
      ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE);
    }
  }
  void Continue() { ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, DBG_CONTINUE); }
  void Put(uint32_t address, uint8_t byte) {
    SIZE_T n;
    WriteProcessMemory(pi.hProcess, (LPVOID)(uintptr_t)address, &byte, 1, &n);
    FlushInstructionCache(pi.hProcess, (LPCVOID)(uintptr_t)address, 1);
  }
  uint8_t Get(uint32_t address) {
    uint8_t b = 0;
    SIZE_T n;
    ReadProcessMemory(pi.hProcess, (LPCVOID)(uintptr_t)address, &b, 1, &n);
    return b;
  }
  void End() {
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
};

// Hits per second of the plain loop over `passes` passes of loop.exe's Pass.
double PlainHits(unsigned passes) {
  PlainLoop d;
  if (!d.Start(TargetPath("loop.exe"), std::to_string(passes))) return 0;
  d.NextException();  // the loader's
  d.Continue();
  d.NextException();  // the program's own int3 with Pass in EAX
  CONTEXT c;
  c.ContextFlags = CONTEXT_FULL;
  GetThreadContext(d.pi.hThread, &c);
  uint32_t pass = c.Eax;
  uint8_t saved = d.Get(pass);
  d.Put(pass, 0xCC);
  d.Continue();
  unsigned hits = 0;
  double t0 = Now();
  while (d.NextException()) {
    c.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(d.pi.hThread, &c);
    if (d.ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
      hits++;
      c.Eip = pass;  // back onto the instruction, the byte back, one step under the trap flag
      c.EFlags |= 0x100;
      SetThreadContext(d.pi.hThread, &c);
      d.Put(pass, saved);
    } else {
      c.EFlags &= ~0x100u;
      SetThreadContext(d.pi.hThread, &c);
      d.Put(pass, 0xCC);
    }
    d.Continue();
  }
  double t1 = Now();
  d.End();
  return hits == passes ? hits / (t1 - t0) : 0;
}

// Seconds from CreateProcess to the stop at the entry point, the plain way.
double PlainStart(const std::string& path) {
  double t0 = Now();
  PlainLoop d;
  if (!d.Start(path, "")) return 0;
  uint32_t entry = FileEntryPoint(path);
  d.NextException();  // the loader's
  uint8_t saved = d.Get(entry);
  d.Put(entry, 0xCC);
  d.Continue();
  d.NextException();  // the entry
  double t1 = Now();
  d.Put(entry, saved);
  TerminateProcess(d.pi.hProcess, 0);
  d.Continue();
  while (d.NextException()) d.Continue();
  d.End();
  return t1 - t0;
}

// ---- the engine --------------------------------------------------------------------------

// The engine's own share of a state event: breakpoints resolved at each update, the run to the
// entry at the first stop. (The shell's region walk is the module list's to measure.)
void EngineOnly(int event) {
  Events.push_back(event);
  if (event == EVN_Update) ResolveBreakpoints();
  if (event == EVN_Initiate) RunTo(ProgramEntryPoint());
}

// Resumes and pumps, without pausing between polls, to the next stop; false at the exit.
bool NextStop() {
  RunPause();
  while (RunState() == RUN_Running) PumpDebugEvents();
  return RunState() == RUN_Paused;
}

double EngineHits(unsigned passes) {
  HarnessStart();
  SetStateEventSink(EngineOnly);
  snprintf(Arguments, sizeof Arguments, "\"%s\" %u", TargetPath("loop.exe").c_str(), passes);
  double rate = 0;
  if (StartToEntry("loop.exe") && NextStop()) {
    char text[32];
    snprintf(text, sizeof text, "0x%X", Registers.eax);
    AddBreakpoint(text);
    unsigned hits = 0;
    double t0 = Now();
    while (NextStop()) hits++;
    double t1 = Now();
    if (hits == passes && ExitCode() == (passes & 0xFF)) rate = hits / (t1 - t0);
  }
  HarnessStop();
  Arguments[0] = 0;
  return rate;
}

// Lines of the log that start with `want` (stamps removed).
size_t CountLines(const std::vector<std::string>& lines, const char* want) {
  size_t n = 0, len = strlen(want);
  for (const std::string& l : lines) n += l.compare(0, len, want) == 0;
  return n;
}

bool LogHas(const std::string& folder, const std::string& want) {
  return read_text_file(folder + "\\qk.log").find(want) != std::string::npos;
}

struct StartTimes {
  double total;      // from starting qk.exe
  double debugging;  // from its "Processing command to load module" line
};

// Seconds from starting qk.exe on the program to its "EVN_Pause at <entry>" in the log.
StartTimes QkStart(const std::string& qk, const std::string& path, int round) {
  StartTimes r = {0, 0};
  std::string folder = make_run_folder(qk, "bench-start-" + std::to_string(round));
  char want[32];
  snprintf(want, sizeof want, "EVN_Pause at %X", FileEntryPoint(path));
  QkProcess p;
  double t0 = Now(), loading = 0;
  if (!start_qk(&p, folder, "\"" + path + "\"")) return r;
  while (Now() - t0 < 30) {
    std::string log = read_text_file(folder + "\\qk.log");
    if (!loading && log.find("Processing command to load module") != std::string::npos)
      loading = Now();
    if (log.find(want) != std::string::npos) {
      double t1 = Now();
      r = {t1 - t0, loading ? t1 - loading : 0};
      break;
    }
    Sleep(1);
  }
  HWND main = find_main_window(p, 10000);
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  wait_exit(&p, 30000);
  close_process(&p);
  return r;
}

struct FloodResult {
  double seconds;   // from the run command to the exit line
  double worst_ms;  // the slowest answer of the main window meanwhile
  size_t strings;   // flood lines in the log
};

FloodResult QkFlood(const std::string& qk, const std::string& path) {
  FloodResult r = {0, 0, 0};
  std::string folder = make_run_folder(qk, "bench-flood");
  char want[32];
  snprintf(want, sizeof want, "EVN_Pause at %X", FileEntryPoint(path));
  QkProcess p;
  if (!start_qk(&p, folder, "\"" + path + "\"")) return r;
  HWND main = find_main_window(p, 30000);
  double t0 = Now();
  while (main && !LogHas(folder, want) && Now() - t0 < 30) Sleep(20);
  if (main) {
    PostMessageA(main, WM_COMMAND, 10077, 0);  // run
    double start = Now();
    while (Now() - start < 600) {
      double a = Now();
      DWORD_PTR answer;
      SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer);
      double ms = (Now() - a) * 1000;
      if (ms > r.worst_ms) r.worst_ms = ms;
      if (LogHas(folder, "exited with code")) break;
      Sleep(20);
    }
    r.seconds = Now() - start;
    PostMessageA(main, WM_CLOSE, 0, 0);
  }
  wait_exit(&p, 30000);
  close_process(&p);
  r.strings = CountLines(log_texts(read_text_file(folder + "\\qk.log")), "flood ");
  return r;
}

double PlainFlood(const std::string& path, std::string line) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  double t0 = Now();
  if (!CreateProcessA(path.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return 0;
  WaitForSingleObject(pi.hProcess, INFINITE);
  double t1 = Now();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return t1 - t0;
}

std::string QkExe() {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  std::string s = self;
  return s.substr(0, s.find_last_of('\\') + 1) + "qk.exe";
}

}  // namespace

int main(int argc, char** argv) {
  // Sections by name (hits, start, flood); all of them without arguments.
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; i++)
      if (!strcmp(argv[i], name)) return true;
    return false;
  };
  std::string qk = QkExe();

  if (wanted("hits")) {
    // Ten rounds of a tenth each, the order alternating, so a change of the machine's load
    // weighs on both alike.
    const int rounds = 10;
    std::vector<double> ratios;
    double plain_sum = 0, engine_sum = 0;
    for (int round = 0; round < rounds; round++) {
      double plain, engine;
      if (round % 2) {
        engine = EngineHits(kPasses / rounds);
        plain = PlainHits(kPasses / rounds);
      } else {
        plain = PlainHits(kPasses / rounds);
        engine = EngineHits(kPasses / rounds);
      }
      plain_sum += plain;
      engine_sum += engine;
      ratios.push_back(plain ? engine / plain : 0);
    }
    std::sort(ratios.begin(), ratios.end());
    printf("hits: %u passes, engine %.0f hits/s vs plain loop %.0f hits/s\n", kPasses,
           engine_sum / rounds, plain_sum / rounds);
    printf("hits rate (goal >= 90%%): median of rounds %.0f%% (rounds %.0f%%..%.0f%%)\n",
           100 * (ratios[rounds / 2 - 1] + ratios[rounds / 2]) / 2, 100 * ratios.front(),
           100 * ratios.back());
  }
  if (wanted("start")) {
    std::string loop42 = TargetPath("loop42.exe");
    set_arguments_setting("");
    std::vector<double> totals, debugging, plain_times;
    for (int round = 0; round < 5; round++) {
      plain_times.push_back(PlainStart(loop42));
      StartTimes t = QkStart(qk, loop42, round);
      totals.push_back(t.total);
      debugging.push_back(t.debugging);
    }
    double q = Median(totals), d = Median(debugging), w = Median(plain_times);
    printf(
        "start: qk.exe to EVN_Pause at the entry %.0f ms (of which from the load command %.0f ms)"
        " vs plain loop to the entry %.0f ms\n",
        q * 1000, d * 1000, w * 1000);
    printf(
        "start ratio, from the load command (goal <= 3.00): %.2f; with qk.exe's own start %.2f\n",
        w ? d / w : 0.0, w ? q / w : 0.0);
  }
  if (wanted("flood")) {
    std::string strings = TargetPath("strings.exe");
    std::string line = "\"" + strings + "\" " + std::to_string(kFloodStrings);
    double alone = PlainFlood(strings, line);
    set_arguments_setting(line);
    FloodResult f = QkFlood(qk, strings);
    set_arguments_setting("");
    printf("flood: %u strings, under qk.exe %.1f s vs without a debugger %.1f s (%.2fx)\n",
           kFloodStrings, f.seconds, alone, alone ? f.seconds / alone : 0.0);
    printf(
        "flood: slowest answer of the main window %.0f ms (goal <= 100 ms), %zu of %u strings "
        "in the log\n",
        f.worst_ms, f.strings, kFloodStrings);
  }
  return 0;
}
