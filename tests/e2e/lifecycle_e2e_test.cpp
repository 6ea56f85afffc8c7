// What a user meets at the stops and at the edges of a program's life, with a real qk.exe:
// commands and keys that come at once after every kind of stop are carried out (or refused in
// the log), the stop names its exception and brings back a minimized debugger, Restart ends the
// running program first, Close lets a running program go on without the debugger, a plug-in
// that faults is switched off while debugging goes on, and the words after the program's path
// are the program's command line.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"

namespace {

std::string Target(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string All(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// One qk.exe in a folder of its own, with a copy of a target program beside it.
struct Session {
  QkProcess p;
  std::string folder, log, program;
  HWND main = nullptr;

  // Copies the target under `copy` (its own name, so no other test's process is taken for it),
  // with an options file beside it when `ini` is given, and starts qk.exe with the switches, the
  // program's path and the words after it.
  bool Start(const char* tag, const char* target, const std::string& copy,
             const std::string& switches, const std::string& words = "",
             const char* ini = nullptr) {
    folder = make_run_folder(QK_EXE, tag);
    log = folder + "\\qk.log";
    program = folder + "\\" + copy;
    if (!CopyFileA(Target(target).c_str(), program.c_str(), FALSE)) return false;
    if (ini) {
      FILE* f = fopen((folder + "\\qk.ini").c_str(), "wb");
      if (!f) return false;
      fputs(ini, f);
      fclose(f);
    }
    std::string args = switches + " \"" + program + "\"" + (words.empty() ? "" : " " + words);
    if (!start_qk(&p, folder, args)) return false;
    main = find_main_window(p, 30000);
    return main != nullptr;
  }
  // sleeper.exe under `copy`, napping `naps` tenths of a second, let run from its first stop;
  // answers its process id, 0 when it did not get that far.
  DWORD RunSleeper(const char* tag, const std::string& copy, const char* naps) {
    if (!Start(tag, "sleeper.exe", copy, "-quiet", naps) || !Stops(2)) return 0;
    DWORD pid = process_of(copy.c_str());
    PostMessageA(main, WM_COMMAND, 10077, 0);
    Sleep(300);
    return pid;
  }
  // The n-th "EVN_Pause at" line, watched closely: a command follows it at once.
  bool Stops(int n) { return wait_log_lines(log, "EVN_Pause at ", n, 20000, 2); }
  std::vector<std::string> Lines() { return log_texts(read_text_file(log)); }
  void Quit() {
    PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(wait_exit(&p, 30000), 0u);
    close_process(&p);
  }
};

// Every kind of stop, each followed at once by what a user would send: the first stop (at
// main), a breakpoint compiled into the program, the end of a step, an exception and its second
// chance; by command, by the hot key and by F10. steps.exe stops at four int3s and then writes
// to address 0.
TEST(LifecycleE2E, CommandsAndKeysAtOnceAfterEveryKindOfStopAreCarriedOut) {
  Session s;
  ASSERT_TRUE(set_arguments_setting(""));
  ASSERT_TRUE(set_setting("TraceOverLibraryCalls", "1"));
  ASSERT_TRUE(s.Start("stops", "steps.exe", "stops12.exe", "-quiet"));
  // 1 is the loader's breakpoint, 2 main.
  ASSERT_TRUE(s.Stops(2)) << All(s.Lines());
  PostMessageA(s.main, WM_COMMAND, 10077, 0);  // Run
  ASSERT_TRUE(s.Stops(3)) << "Run at the first stop\n" << All(s.Lines());
  PostMessageA(s.main, WM_COMMAND, 10085, 0);  // Step over the call of Outer
  ASSERT_TRUE(s.Stops(4)) << "Step at a breakpoint\n" << All(s.Lines());
  // The hot key at once after the step: the debugger stands in front, so the program runs and
  // the debugger steps aside; the next stop brings it back, restored.
  PostMessageA(s.main, WM_HOTKEY, 1, 0);
  ASSERT_TRUE(s.Stops(5)) << "hot key at the end of a step\n" << All(s.Lines());
  DWORD until = GetTickCount() + 5000;
  while (IsIconic(s.main) && GetTickCount() < until) Sleep(20);
  EXPECT_FALSE(IsIconic(s.main)) << "the stop restores the minimized window";
  // Again at once: in front again, so it runs the program again rather than only showing it.
  PostMessageA(s.main, WM_HOTKEY, 1, 0);
  ASSERT_TRUE(s.Stops(6)) << "hot key at a breakpoint\n" << All(s.Lines());
  PostMessageA(s.main, WM_KEYDOWN, VK_F10, 0);  // F10 is Run/Pause in the main key table
  ASSERT_TRUE(s.Stops(7)) << "F10 at a breakpoint\n" << All(s.Lines());
  PostMessageA(s.main, WM_COMMAND, 10077, 0);  // into the write to address 0
  ASSERT_TRUE(s.Stops(8)) << All(s.Lines());
  PostMessageA(s.main, WM_COMMAND, 10077, 0);  // the program's handlers: none; second chance
  ASSERT_TRUE(s.Stops(9)) << "Run at an exception\n" << All(s.Lines());
  PostMessageA(s.main, WM_COMMAND, 10077, 0);
  ASSERT_TRUE(wait_log_lines(s.log, "Process ", 1, 20000)) << All(s.Lines());
  // Once it has exited, a step cannot run, and says so.
  PostMessageA(s.main, WM_COMMAND, 10084, 0);
  EXPECT_TRUE(wait_log_lines(s.log, "Command 10084 is not available now: the program has exited", 1,
                             10000));
  s.Quit();

  std::vector<std::string> lines = s.Lines();
  std::vector<std::string> pauses;
  for (const std::string& l : lines)
    if (l.rfind("EVN_Pause at ", 0) == 0) pauses.push_back(l);
  ASSERT_EQ(pauses.size(), 9u) << All(lines);
  // The stop names what stopped it: the program's own int3s and its access violation.
  EXPECT_NE(pauses[2].find(": Breakpoint"), std::string::npos) << pauses[2];
  EXPECT_NE(pauses[7].find(": Access violation"), std::string::npos) << pauses[7];
  EXPECT_EQ(pauses[7], pauses[8]) << "the second chance stops on the same instruction";
  EXPECT_EQ(pauses[1].find(": "), std::string::npos) << "the first stop is no exception";
  EXPECT_TRUE(HasLine(lines, "Process ") &&
              All(lines).find("exited with code 3221225477") != std::string::npos)
      << All(lines);
}

// A user breakpoint, and a Run asked for before the first stop (-run without a target).
TEST(LifecycleE2E, RunAtOnceAfterAUserBreakpointAndRunBeforeTheFirstStop) {
  {
    Session s;
    ASSERT_TRUE(set_arguments_setting(""));
    // The first stop is Leaf, which the loop calls again and again.
    ASSERT_TRUE(s.Start("userbp", "loop42.exe", "ubp42.exe", "-quiet -run=Leaf"));
    ASSERT_TRUE(s.Stops(2)) << All(s.Lines());
    PostMessageA(s.main, WM_COMMAND, 10007, 0);  // a breakpoint at the stop
    PostMessageA(s.main, WM_COMMAND, 10077, 0);
    ASSERT_TRUE(s.Stops(3)) << "the breakpoint on the next call\n" << All(s.Lines());
    PostMessageA(s.main, WM_COMMAND, 10007, 0);  // off again, and Run, at once
    PostMessageA(s.main, WM_COMMAND, 10077, 0);
    EXPECT_TRUE(wait_log_lines(s.log, "Process ", 1, 20000)) << All(s.Lines());
    s.Quit();
    EXPECT_NE(All(s.Lines()).find("exited with code 42 (0x2A)"), std::string::npos);
  }
  {
    Session s;
    ASSERT_TRUE(s.Start("runfirst", "loop42.exe", "run42.exe", "-quiet -run"));
    EXPECT_TRUE(wait_log_lines(s.log, "Process ", 1, 20000)) << All(s.Lines());
    s.Quit();
    std::vector<std::string> lines = s.Lines();
    EXPECT_TRUE(HasLine(lines, "Run requested before the first stop")) << All(lines);
    EXPECT_EQ(count_log_lines(s.log, "EVN_Pause at "), 1) << "only the loader's breakpoint";
    EXPECT_NE(All(lines).find("exited with code 42 (0x2A)"), std::string::npos);
  }
}

TEST(LifecycleE2E, RestartOfARunningProgramEndsTheOldProcessFirst) {
  Session s;
  DWORD old_pid = s.RunSleeper("restart", "rsleeper.exe", "600");
  ASSERT_NE(old_pid, 0u) << All(s.Lines());
  PostMessageA(s.main, WM_COMMAND, 10080, 0);  // Restart while it runs
  ASSERT_TRUE(s.Stops(4)) << All(s.Lines());
  int count = 0;
  DWORD new_pid = process_of("rsleeper.exe", &count);
  EXPECT_EQ(count, 1) << "the old process is gone before the new one starts";
  EXPECT_NE(new_pid, old_pid);
  s.Quit();
  std::string all = All(s.Lines());
  char exited[80];
  snprintf(exited, sizeof exited, "Process %lu exited with code 0 (0x0)", old_pid);
  size_t terminated = all.find("Terminating executable " + s.program);
  size_t ended = all.find(exited);
  EXPECT_NE(terminated, std::string::npos) << all;
  EXPECT_NE(ended, std::string::npos) << all;
  EXPECT_LT(terminated, ended);
}

TEST(LifecycleE2E, CloseOfARunningProgramLetsItLiveOnAfterTheDebuggerQuits) {
  Session s;
  // Three seconds of naps, then exit code 3.
  DWORD pid = s.RunSleeper("detach", "dsleeper.exe", "30");
  ASSERT_NE(pid, 0u) << All(s.Lines());
  HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
  ASSERT_NE(program, nullptr);
  PostMessageA(s.main, WM_COMMAND, 10089, 0);  // Close while it runs
  char detached[64];
  snprintf(detached, sizeof detached, "Detached from process %lu", pid);
  EXPECT_TRUE(wait_log_lines(s.log, detached, 1, 10000)) << All(s.Lines());
  s.Quit();
  EXPECT_EQ(WaitForSingleObject(program, 0), (DWORD)WAIT_TIMEOUT) << "it outlived the debugger";
  ASSERT_EQ(WaitForSingleObject(program, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(program, &code);
  EXPECT_EQ(code, 3u) << "it ended by itself, with its own exit code";
  CloseHandle(program);
  EXPECT_FALSE(HasLine(s.Lines(), "Terminating executable"));
}

TEST(LifecycleE2E, PluginThatFaultsInItsInitIsDisabledAndDebuggingGoesOn) {
  std::string plugins = make_run_folder(QK_EXE, "faulty-plugins");
  ASSERT_TRUE(CopyFileA(QK_FAULTY_PLUGIN, (plugins + "\\faulty.dll").c_str(), FALSE));
  FILE* f = fopen((plugins + "\\notes.txt").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("not a plug-in\n", f);
  fclose(f);
  ASSERT_TRUE(set_setting("PluginPath", plugins));
  ASSERT_TRUE(set_setting("PluginOrder", ""));
  Session s;
  bool started = s.Start("faulty", "loop42.exe", "fault42.exe", "-quiet");
  if (started && s.Stops(2)) {
    PostMessageA(s.main, WM_COMMAND, 10077, 0);
    EXPECT_TRUE(wait_log_lines(s.log, "Process ", 1, 20000)) << All(s.Lines());
  }
  s.Quit();
  // The default folder again for the next run (the debugger wrote these back as it ended).
  forget_setting("PluginPath");
  forget_setting("PluginOrder");
  ASSERT_TRUE(started);
  ASSERT_EQ(count_log_lines(s.log, "EVN_Pause at "), 2)
      << "the program still reaches its first stop\n"
      << All(s.Lines());
  std::vector<std::string> lines = s.Lines();
  EXPECT_TRUE(HasLine(lines,
                      "WARNING: PLUG-IN 'faulty.dll' faulted in PLUGIN_Init: Access "
                      "violation (0xC0000005) at "))
      << All(lines);
  EXPECT_TRUE(HasLine(lines, "'notes.txt' in the plug-in folder is not a DLL; skipped"));
  EXPECT_NE(All(lines).find("exited with code 42 (0x2A)"), std::string::npos);
  EXPECT_EQ(lines.back(), "Bye!");
}

// The words after the program's path are its command line, after its own quoted path; the
// program's options file, when it sets Arguments, wins. args.exe returns its argument count
// and writes its command line where QK_ARGS_OUT says.
TEST(LifecycleE2E, WordsAfterTheProgramPathAreItsCommandLine) {
  struct Case {
    const char* what;
    const char* ini;  // qk.ini beside the program, or none
    int exit_code;
    std::string line;  // what the program received, "%s" for its path
  } cases[] = {
      {"words", nullptr, 4, "\"%s\" /c exit \"7 8\""},
      {"the options file wins", "Arguments=args.exe from-ini\n", 2, "args.exe from-ini"},
  };
  ASSERT_TRUE(set_arguments_setting("from the registry"));
  // Taken out again however the test ends: the next tests' programs would get it.
  struct Restore {
    ~Restore() { set_arguments_setting(""); }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    std::string tag = std::string("args-") + (c.ini ? "ini" : "words");
    std::string out = make_run_folder(QK_EXE, tag + "-out") + "\\line.txt";
    SetEnvironmentVariableA("QK_ARGS_OUT", out.c_str());  // qk.exe and its program inherit it
    // A switch before the path is the debugger's; one after it is the program's.
    bool started = s.Start(tag.c_str(), "args.exe", "args.exe", "-quiet", "/c exit \"7 8\"", c.ini);
    SetEnvironmentVariableA("QK_ARGS_OUT", nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(s.Stops(2)) << All(s.Lines());
    PostMessageA(s.main, WM_COMMAND, 10077, 0);
    EXPECT_TRUE(wait_log_lines(s.log, "Process ", 1, 20000)) << All(s.Lines());
    s.Quit();
    char want[600];
    snprintf(want, sizeof want, c.line.c_str(), s.program.c_str());
    EXPECT_EQ(read_text_file(out), want);
    char exited[40];
    snprintf(exited, sizeof exited, "exited with code %d ", c.exit_code);
    EXPECT_NE(All(s.Lines()).find(exited), std::string::npos) << All(s.Lines());
  }
}

}  // namespace
