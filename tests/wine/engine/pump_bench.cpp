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
#include "engine/step.h"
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
  if (hits != passes) BenchFailed("hits: the plain loop saw %u of %u passes", hits, passes);
  return hits / (t1 - t0);
}

// Seconds from CreateProcess to a stop at `stop` (where qk.exe's first stop was), the plain way:
// the loader's breakpoint, one 0xCC at the address, the run to it.
double PlainStart(const std::string& path, uint32_t stop) {
  double t0 = Now();
  PlainLoop d;
  if (!d.Start(path, "")) BenchFailed("start: the plain loop cannot start %s", path.c_str());
  if (!d.NextException())
    BenchFailed("start: the plain loop's program ended before its loader's stop");
  uint8_t saved = d.Get(stop);
  d.Put(stop, 0xCC);
  d.Continue();
  bool reached = d.NextException();
  uint32_t at = (uint32_t)(uintptr_t)d.ev.u.Exception.ExceptionRecord.ExceptionAddress;
  if (!reached || d.ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT ||
      at != stop)
    BenchFailed("start: the plain loop did not stop at %X (%s at %X)", stop,
                reached ? "an exception" : "the program ended", at);
  double t1 = Now();
  d.Put(stop, saved);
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
    if (hits != passes || ExitCode() != (passes & 0xFF))
      BenchFailed("hits: the engine stopped %u times in %u passes (exit code %u)", hits, passes,
                  ExitCode());
    rate = hits / (t1 - t0);
  } else {
    BenchFailed("hits: loop.exe never reached its stop with the pass's address");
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
  uint32_t stop;     // where the first stop was
};

// Seconds from starting qk.exe on the program to its first stop, the "EVN_Pause at <address>"
// after "EVN_Initiate" in the log, wherever that stop is (the program's exported main when it has
// one, else its entry). With `want_stop` the stop must be at that address.
StartTimes QkStart(const std::string& qk, const std::string& path, int round, uint32_t want_stop) {
  StartTimes r = {0, 0, 0};
  std::string folder = make_run_folder(qk, "bench-start-" + std::to_string(round));
  QkProcess p;
  double t0 = Now(), loading = 0;
  if (!start_qk(&p, folder, "\"" + path + "\"")) BenchFailed("start: cannot start qk.exe");
  const char kPause[] = "EVN_Pause at ";
  std::string log;
  while (Now() - t0 < 30 && !r.total) {
    log = read_text_file(folder + "\\qk.log");
    if (!loading && log.find("Processing command to load module") != std::string::npos)
      loading = Now();
    // The loader's breakpoint logs a pause too; the program's first stop is the one after
    // "EVN_Initiate".
    size_t initiated = log.find("EVN_Initiate");
    size_t at = initiated == std::string::npos ? initiated : log.find(kPause, initiated);
    size_t end = at == std::string::npos ? at : log.find('\n', at);
    if (end != std::string::npos) {
      double t1 = Now();
      r = {t1 - t0, loading ? t1 - loading : 0,
           (uint32_t)strtoul(log.c_str() + at + sizeof kPause - 1, nullptr, 16)};
    }
    Sleep(1);
  }
  HWND main = find_main_window(p, 10000);
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  wait_exit(&p, 30000);
  close_process(&p);
  if (!r.total)
    BenchFailed("start: qk.exe logged no \"%s\" after EVN_Initiate within 30 s", kPause);
  if (!loading) BenchFailed("start: qk.exe logged no \"Processing command to load module\"");
  if (want_stop && r.stop != want_stop)
    BenchFailed("start: qk.exe's first stop was at %X, not at %X", r.stop, want_stop);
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
  if (!main) BenchFailed("flood: qk.exe showed no main window");
  if (!LogHas(folder, "exited with code"))
    BenchFailed("flood: the program did not end within 600 s under qk.exe");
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

// Seconds a plain debug loop takes to receive the strings: each read from the program and
// written to a file, as a debugger's log would be.
double PlainDebugFlood(const std::string& path, const std::string& arguments) {
  PlainLoop d;
  std::string args = arguments.substr(arguments.find("\" ") + 2);
  std::string out_path = path + ".plain.log";
  FILE* out = fopen(out_path.c_str(), "wb");
  if (!out) BenchFailed("flood: cannot write %s", out_path.c_str());
  double t0 = Now();
  if (!d.Start(path, args)) BenchFailed("flood: the plain loop cannot start %s", path.c_str());
  size_t strings = 0;
  for (;;) {
    WaitForDebugEvent(&d.ev, INFINITE);
    DWORD code = d.ev.dwDebugEventCode;
    if (code == OUTPUT_DEBUG_STRING_EVENT) {
      char text[256];
      SIZE_T n = d.ev.u.DebugString.nDebugStringLength;
      if (n > sizeof text) n = sizeof text;
      SIZE_T got = 0;
      if (ReadProcessMemory(d.pi.hProcess, d.ev.u.DebugString.lpDebugStringData, text, n, &got) &&
          got) {
        fwrite(text, 1, strnlen(text, got), out);
        fflush(out);
        strings++;
      }
    }
    if (code == LOAD_DLL_DEBUG_EVENT) CloseHandle(d.ev.u.LoadDll.hFile);
    if (code == CREATE_PROCESS_DEBUG_EVENT) CloseHandle(d.ev.u.CreateProcessInfo.hFile);
    d.Continue();
    if (code == EXIT_PROCESS_DEBUG_EVENT) break;
  }
  double t1 = Now();
  fclose(out);
  remove(out_path.c_str());
  d.End();
  if (strings < kFloodStrings)
    BenchFailed("flood: the plain debug loop received %u of %u strings", (unsigned)strings,
                kFloodStrings);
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
  auto wanted = [&](const char* name) { return BenchWanted(argc, argv, name); };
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
    printf(
        "hits: %u passes, engine %.0f hits/s vs plain loop %.0f hits/s; rounds' ratios "
        "%.2f..%.2f\n",
        kPasses, engine_sum / rounds, plain_sum / rounds, ratios.front(), ratios.back());
    // The median round's ratio stands for the goal: both figures scaled to it.
    double median = (ratios[rounds / 2 - 1] + ratios[rounds / 2]) / 2;
    BenchGoal("breakpoint hits (engine vs plain loop, median of 10 rounds)", "hits/s",
              median * plain_sum / rounds, plain_sum / rounds, false, 0.90);
  }
  if (wanted("start")) {
    // "start-at=<hex>" makes qk.exe's first stop have to be there (a wrong one shows the
    // failure path).
    uint32_t want_stop = 0;
    for (int i = 1; i < argc; i++)
      if (!strncmp(argv[i], "start-at=", 9))
        want_stop = (uint32_t)strtoul(argv[i] + 9, nullptr, 16);
    std::string loop42 = TargetPath("loop42.exe");
    set_arguments_setting("");
    std::vector<double> totals, debugging, plain_times;
    uint32_t stop = 0;
    for (int round = 0; round < 5; round++) {
      StartTimes t = QkStart(qk, loop42, round, want_stop ? want_stop : stop);
      stop = t.stop;
      plain_times.push_back(PlainStart(loop42, stop));
      totals.push_back(t.total);
      debugging.push_back(t.debugging);
    }
    double q = Median(totals), d = Median(debugging), w = Median(plain_times);
    printf(
        "start: qk.exe to its first stop (EVN_Pause at %X) %.0f ms, of which from the load "
        "command %.0f ms, vs the plain loop to the same place %.0f ms (medians of 5 rounds)\n",
        stop, q * 1000, d * 1000, w * 1000);
    BenchGoal("start, load command to the first stop (vs plain loop)", "ms", d * 1000, w * 1000,
              true, 3.00);
  }
  if (wanted("flood")) {
    std::string strings = TargetPath("strings.exe");
    std::string line = "\"" + strings + "\" " + std::to_string(kFloodStrings);
    double alone = PlainFlood(strings, line);
    double plain = PlainDebugFlood(strings, line);
    set_arguments_setting(line);
    FloodResult f = QkFlood(qk, strings);
    set_arguments_setting("");
    printf(
        "flood: %u strings, under qk.exe %.1f s vs a plain debug loop %.1f s vs without a "
        "debugger %.1f s; slowest answer of the main window %.0f ms; %zu of %u strings in the "
        "log\n",
        kFloodStrings, f.seconds, plain, alone, f.worst_ms, f.strings, kFloodStrings);
    if (f.strings != kFloodStrings)
      BenchFailed("flood: %u of %u strings reached the log", (unsigned)f.strings, kFloodStrings);
    BenchGoal("debug string flood (qk.exe vs plain debug loop)", "s", f.seconds, plain, true, 2.00);
    BenchGoal("main window's slowest answer during the flood (vs 100 ms)", "ms", f.worst_ms, 100,
              true, 1.00);
  }
  return 0;
}
