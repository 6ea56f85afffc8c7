// qk.exe's workspace, dialogs, navigators and command line, driven from another process: what
// is set through commands comes back after a restart, the options dialog keeps a new hot key,
// the navigator is one frame and its process page attaches, the command line runs a shell
// command and a plug-in's command. The just-in-time test runs in a throw-away prefix
// (jit_e2e.sh), since it changes what the system does with every crash.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"

namespace {

std::string Target(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

size_t Find(const std::vector<std::string>& lines, size_t from, const std::string& want) {
  for (size_t i = from; i < lines.size(); i++)
    if (lines[i].rfind(want, 0) == 0) return i + 1;
  return 0;
}

bool WaitForLines(const std::string& log, const std::string& want, int count, DWORD ms) {
  return wait_log_lines(log, want, count, ms, 100);
}
std::string GetSetting(const char* name) { return get_setting(name); }

// A setting put back as it was before a test: an empty one is taken out, so the default holds.
void PutBack(const char* name, const std::string& value) {
  if (value.empty())
    forget_setting(name);
  else
    set_setting(name, value);
}

struct Caption {
  DWORD pid;
  const char* text;
  HWND found;
};

BOOL CALLBACK MatchCaption(HWND w, LPARAM lp) {
  Caption* c = (Caption*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  char text[300] = "";
  GetWindowTextA(w, text, sizeof text);
  if (pid == c->pid && IsWindowVisible(w) && !strcmp(text, c->text)) {
    c->found = w;
    return FALSE;
  }
  return TRUE;
}

// A dialog of the process with that caption, waited for up to `ms`.
HWND WaitForDialog(const QkProcess& p, const char* caption, DWORD ms) {
  DWORD until = GetTickCount() + ms;
  do {
    Caption c = {p.pi.dwProcessId, caption, nullptr};
    EnumWindows(MatchCaption, (LPARAM)&c);
    if (c.found) return c.found;
    Sleep(50);
  } while (GetTickCount() < until);
  return nullptr;
}

// Waits until the window is gone.
bool WaitGone(HWND w, DWORD ms) {
  DWORD until = GetTickCount() + ms;
  while (IsWindow(w) && GetTickCount() < until) Sleep(50);
  return !IsWindow(w);
}

void Click(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

// A copy of a target program in the run folder, so its workspace file is the test's own.
std::string CopyTarget(const std::string& folder, const char* name, const char* as) {
  std::string to = folder + "\\" + as;
  CopyFileA(Target(name).c_str(), to.c_str(), FALSE);
  return to;
}

// Starts qk.exe on the program and waits for its first stop at main (the second pause).
HWND StartOn(QkProcess* p, const std::string& folder, const std::string& program) {
  if (!start_qk(p, folder, "-quiet \"" + program + "\"")) return nullptr;
  HWND main = find_main_window(*p, 30000);
  if (main && !WaitForLines(folder + "\\qk.log", "EVN_Pause at ", 2, 30000)) return nullptr;
  return main;
}

bool Quit(QkProcess* p, HWND main) {
  PostMessageA(main, WM_CLOSE, 0, 0);
  DWORD code = wait_exit(p, 30000);
  close_process(p);
  return code == 0;
}

TEST(WorkspaceE2E, CommentBreakpointGuardAndWatchComeBackAfterARestart) {
  std::string folder = make_run_folder(QK_EXE, "workspace");
  std::string program = CopyTarget(folder, "counter.exe", "counter.exe");
  std::string job = folder + "\\qk.job";
  QkProcess p;
  HWND main = StartOn(&p, folder, program);
  ASSERT_NE(main, nullptr);
  // A breakpoint at the code view's address (main), a guard through the guards dialog, and a
  // watch through the add-watch prompt.
  PostMessageA(main, WM_COMMAND, 10007, 0);
  PostMessageA(main, WM_COMMAND, 10069, 0);
  HWND guards = WaitForDialog(p, "Data guards", 10000);
  ASSERT_NE(guards, nullptr);
  SetDlgItemTextA(guards, 630, "counter");
  SetDlgItemTextA(guards, 500, "counter == 7");
  Click(guards, IDOK);
  ASSERT_TRUE(WaitGone(guards, 10000));
  PostMessageA(main, WM_COMMAND, 10008, 0);  // a comment at the code view's address
  HWND comment = WaitForDialog(p, "Insert comments", 10000);
  ASSERT_NE(comment, nullptr);
  SetDlgItemTextA(comment, 1020, "C:\\temp \"quoted\"");
  Click(comment, IDOK);
  ASSERT_TRUE(WaitGone(comment, 10000));
  PostMessageA(main, WM_COMMAND, 10098, 0);
  HWND input = WaitForDialog(p, "Insert expression", 10000);
  ASSERT_NE(input, nullptr);
  SetDlgItemTextA(input, 1020, "counter + 1");
  Click(input, IDOK);
  ASSERT_TRUE(WaitGone(input, 10000));
  ASSERT_TRUE(Quit(&p, main));
  std::string saved = read_text_file(job);
  EXPECT_NE(saved.find("comment main, \"C:\\\\temp \\qquoted\\q\";\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("break main;\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("guard counter, \"counter == 7\";\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("watch \"counter + 1\";\n"), std::string::npos) << saved;
  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  EXPECT_NE(Find(lines, 0, "Saving user info into '" + job + "'"), 0u);

  // Started again on the same program: read back, and saved again as it was.
  MoveFileA((folder + "\\qk.log").c_str(), (folder + "\\first.log").c_str());
  main = StartOn(&p, folder, program);
  ASSERT_NE(main, nullptr);
  lines = log_texts(read_text_file(folder + "\\qk.log"));
  size_t load = Find(lines, 0, "Loading user info from '" + job + "'");
  EXPECT_NE(load, 0u);
  EXPECT_EQ(Find(lines, 0, "WARNING: Workspace file"), 0u);
  // The guard is armed again on the program's thread at the first update after the load.
  EXPECT_NE(Find(lines, load, "Guard [0] is set to "), 0u);
  ASSERT_TRUE(Quit(&p, main));
  EXPECT_EQ(read_text_file(job), saved);
}

TEST(WorkspaceE2E, OptionsApplyKeepsANewHotKeyAfterQuit) {
  std::string before = GetSetting("HotKey");
  std::string folder = make_run_folder(QK_EXE, "options");
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, folder, "-quiet"));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  PostMessageA(main, WM_COMMAND, 10076, 0);
  HWND options = WaitForDialog(p, "Vexa Debugger 0.1 Options", 10000);
  ASSERT_NE(options, nullptr);
  HWND edit = GetDlgItem(options, 680);
  // A typed character is refused; a key press becomes the key's name.
  PostMessageA(edit, WM_CHAR, 'x', 0);
  PostMessageA(edit, WM_KEYDOWN, VK_F11, 0);
  DWORD until = GetTickCount() + 5000;
  char text[64] = "";
  while (GetTickCount() < until) {
    SendMessageA(edit, WM_GETTEXT, sizeof text, (LPARAM)text);  // a control of another process
    if (!strcmp(text, "F11")) break;
    Sleep(50);
  }
  EXPECT_STREQ(text, "F11");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(options, 390)));
  Click(options, 390);  // Apply
  until = GetTickCount() + 5000;
  while (IsWindowEnabled(GetDlgItem(options, 390)) && GetTickCount() < until) Sleep(50);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(options, 390)));
  Click(options, IDCANCEL);
  ASSERT_TRUE(WaitGone(options, 10000));
  ASSERT_TRUE(Quit(&p, main));
  std::string after = GetSetting("HotKey");
  PutBack("HotKey", before);  // for the other tests
  EXPECT_EQ(after, "F11");
  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  EXPECT_EQ(Find(lines, 0, "WARNING: Cannot register the hot key 'F11'"), 0u);
}

TEST(WorkspaceE2E, NavigatorIsOneFrameAndItsProcessPageAttaches) {
  std::string folder = make_run_folder(QK_EXE, "navigator");
  std::string sleeper = CopyTarget(folder, "sleeper.exe", "navsleeper.exe");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION sp{};
  ASSERT_TRUE(CreateProcessA(sleeper.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &sp));
  Sleep(500);  // past its start-up
  std::string last = GetSetting("LastProcess");
  ASSERT_TRUE(set_setting("LastProcess", "navsleeper.exe"));
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, folder, "-quiet"));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  PostMessageA(main, WM_COMMAND, 10090, 0);  // the breakpoints page
  HWND frame = WaitForDialog(p, "Workspace navigator", 10000);
  ASSERT_NE(frame, nullptr);
  PostMessageA(main, WM_COMMAND, 10094, 0);  // again, at the process page: the same frame
  HWND tab = GetDlgItem(frame, 840);
  DWORD until = GetTickCount() + 5000;
  while (SendMessageA(tab, 0x130B /* TCM_GETCURSEL */, 0, 0) != 6 && GetTickCount() < until)
    Sleep(50);
  EXPECT_EQ(SendMessageA(tab, 0x130B, 0, 0), 6);
  EXPECT_EQ(SendMessageA(tab, 0x1304 /* TCM_GETITEMCOUNT */, 0, 0), 7);
  int frames = 0;
  for (HWND w : process_windows(p.pi.dwProcessId, "#32770")) {
    char text[100];
    GetWindowTextA(w, text, sizeof text);
    frames += !strcmp(text, "Workspace navigator");
  }
  EXPECT_EQ(frames, 1);
  // The page opened on the last chosen process; OK attaches to it and closes the frame.
  Click(frame, 8);
  EXPECT_TRUE(WaitGone(frame, 10000));
  char want[64];
  snprintf(want, sizeof want, "Processing command to open pid '%lu'", sp.dwProcessId);
  EXPECT_TRUE(WaitForLines(folder + "\\qk.log", want, 1, 20000));
  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  EXPECT_NE(Find(lines, Find(lines, 0, want), "EVN_Load"), 0u);
  EXPECT_TRUE(Quit(&p, main));
  EXPECT_EQ(GetSetting("LastProcess"), "navsleeper.exe");  // the choice, kept at the quit
  PutBack("LastProcess", last);
  TerminateProcess(sp.hProcess, 0);
  CloseHandle(sp.hThread);
  CloseHandle(sp.hProcess);
}

TEST(WorkspaceE2E, CommandLineRunsAShellCommandAndAPluginCommand) {
  // The plug-in settings as they were: both are absent in a test prefix.
  std::string plugins = GetSetting("PluginPath"), order = GetSetting("PluginOrder");
  ASSERT_TRUE(set_setting("PluginPath", QK_SELFTEST_PLUGINS));
  std::string folder = make_run_folder(QK_EXE, "cmdline");
  QkProcess p;
  bool started = start_qk(&p, folder, "-quiet");
  HWND main = started ? find_main_window(p, 30000) : nullptr;
  ASSERT_NE(main, nullptr);
  HWND panel = nullptr;
  while ((panel = FindWindowExA(nullptr, panel, "cmdline", nullptr)) != nullptr) {
    DWORD pid = 0;
    GetWindowThreadProcessId(panel, &pid);
    if (pid == p.pi.dwProcessId) break;
  }
  ASSERT_NE(panel, nullptr);
  // No program loaded: the shell command runs in the debugger's own folder.
  SetDlgItemTextA(panel, 1020, "echo ran> cmdline.txt");
  PostMessageA(panel, WM_COMMAND, 10004, 0);
  std::string out = folder + "\\cmdline.txt";
  // The file shows as soon as the interpreter opens it, its text once the echo has run.
  DWORD until = GetTickCount() + 20000;
  while (read_text_file(out).substr(0, 3) != "ran" && GetTickCount() < until) Sleep(100);
  EXPECT_EQ(read_text_file(out).substr(0, 3), "ran");
  char left[64] = "?";
  SendDlgItemMessageA(panel, 1020, WM_GETTEXT, sizeof left, (LPARAM)left);
  EXPECT_STREQ(left, "");  // the text is cleared once run
  // The self-test plug-in's command, by its name.
  SetDlgItemTextA(panel, 1020, "selftest some parameters");
  PostMessageA(panel, WM_COMMAND, 10004, 0);
  EXPECT_TRUE(WaitForLines(folder + "\\qk.log", "Running 'selftest'", 1, 10000));
  EXPECT_TRUE(Quit(&p, main));
  // The shutdown wrote the plug-in folder and the self-test plug-in into the order: later runs
  // must not load it.
  PutBack("PluginPath", plugins);
  PutBack("PluginOrder", order);
}

}  // namespace

namespace {

std::string MachineValue(const char* name) {
  char value[600] = {};
  DWORD size = sizeof value - 1;
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                    0, KEY_READ, &h) != ERROR_SUCCESS)
    return "";
  RegQueryValueExA(h, name, nullptr, nullptr, (BYTE*)value, &size);
  RegCloseKey(h);
  return value;
}

// Registering as the just-in-time debugger changes what the system does with every crash, so
// this runs only in a prefix made for it (jit_e2e.sh sets QK_JIT_PREFIX).
TEST(JitE2E, OkRegistersTheDebuggerAndACrashStartsItAtTheFault) {
  if (!getenv("QK_JIT_PREFIX")) GTEST_SKIP() << "runs in a throw-away prefix (jit_e2e.sh)";
  std::string folder = make_run_folder(QK_EXE, "jit");
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, folder, "-quiet"));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  PostMessageA(main, WM_COMMAND, 10082, 0);
  HWND jit = WaitForDialog(p, "Setup of Just-In-Time function", 10000);
  ASSERT_NE(jit, nullptr);
  EXPECT_EQ(SendDlgItemMessageA(jit, 760, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  Click(jit, IDOK);
  ASSERT_TRUE(WaitGone(jit, 10000));
  ASSERT_TRUE(Quit(&p, main));
  EXPECT_EQ(MachineValue("Debugger"), "\"" + folder + "\\qk.exe\" -pid=%ld -event=%ld");
  EXPECT_EQ(MachineValue("Auto"), "1");
  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  EXPECT_NE(Find(lines, 0, "Just-in-time debugger registered"), 0u);

  // A program that crashes now starts the debugger, which attaches and stops at the fault.
  std::string log = folder + "\\qk.log";
  MoveFileA(log.c_str(), (folder + "\\first.log").c_str());
  std::string faults = CopyTarget(folder, "faults.exe", "faults.exe");
  std::string line = "\"" + faults + "\" null";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION fp{};
  ASSERT_TRUE(CreateProcessA(faults.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                             folder.c_str(), &si, &fp));
  // It stops at the fault, and the stop names it.
  EXPECT_TRUE(WaitForLines(log, "EVN_Pause at ", 1, 60000));
  lines = log_texts(read_text_file(log));
  char want[64];
  snprintf(want, sizeof want, "Processing command to open pid '%lu'", fp.dwProcessId);
  size_t at = Find(lines, 0, want);
  EXPECT_NE(at, 0u);
  at = Find(lines, at, "EVN_Load");
  EXPECT_NE(at, 0u);
  at = Find(lines, at, "EVN_Pause at ");
  ASSERT_NE(at, 0u);
  EXPECT_NE(lines[at - 1].find(": Access violation"), std::string::npos) << lines[at - 1];
  HWND second = nullptr;
  DWORD until = GetTickCount() + 10000;
  while (!(second = FindWindowA("Vexa Debugger", nullptr)) && GetTickCount() < until) Sleep(100);
  ASSERT_NE(second, nullptr);
  PostMessageA(second, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(fp.hProcess, 30000), WAIT_OBJECT_0);
  CloseHandle(fp.hThread);
  CloseHandle(fp.hProcess);
}

}  // namespace
