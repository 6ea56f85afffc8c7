// qk.exe debugging real programs: loaded from its command line it stops at its main and
// quits cleanly; given -pid and -event it attaches and signals the event.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "drive.h"
#include "image/peimage.h"

namespace {

// The address of an exported name of an executable file at its preferred base, 0 when none.
unsigned ExportAddress(const std::string& path, const char* name) {
  std::string file = read_text_file(path);
  PeImage image;
  if (!pe_open((const uint8_t*)file.data(), (uint32_t)file.size(), &image)) return 0;
  PeExportSet set;
  pe_collect_exports(&image, image.optional.SizeOfImage, &set);
  unsigned address = 0;
  for (uint32_t i = 0; i < set.count; i++)
    if (!strcmp(set.items[i].name, name)) address = image.optional.ImageBase + set.items[i].rva;
  pe_free_exports(&set);
  return address;
}

// Position after the first line from `from` on that starts with `want`; 0 when none.
size_t Find(const std::vector<std::string>& lines, size_t from, const std::string& want) {
  for (size_t i = from; i < lines.size(); i++)
    if (lines[i].rfind(want, 0) == 0) return i + 1;
  return 0;
}

std::string Target(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

// The entry point of an executable file: preferred image base + AddressOfEntryPoint.
unsigned FileEntryPoint(const std::string& path) {
  std::string image = read_text_file(path);
  if (image.size() < 0x200) return 0;
  unsigned pe = *(const unsigned*)(image.data() + 0x3C);
  unsigned rva = *(const unsigned*)(image.data() + pe + 24 + 16);
  unsigned base = *(const unsigned*)(image.data() + pe + 24 + 28);
  return base + rva;
}

// Where a freshly loaded program first stops with ExecuteStartupCode on (the default): its main
// when its exports name one (the module list defines them), else its entry point.
unsigned FirstStop(const std::string& path) {
  unsigned main = ExportAddress(path, "main");
  return main ? main : FileEntryPoint(path);
}

TEST(EngineE2E, LoadedProgramStopsAtItsEntryAndQuitsCleanly) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "engine-load");
  std::string target = Target("loop42.exe");
  ASSERT_TRUE(start_qk(&p, folder, "\"" + target + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  // The caption becomes the program's path once it is loaded. The program exports main, and
  // with ExecuteStartupCode (on by default) the first stop after the entry is there.
  char want[32];
  ASSERT_NE(ExportAddress(target, "main"), FileEntryPoint(target));
  snprintf(want, sizeof want, "EVN_Pause at %X", ExportAddress(target, "main"));
  DWORD until = GetTickCount() + 20000;
  std::vector<std::string> lines;
  while (GetTickCount() < until) {
    lines = log_texts(read_text_file(folder + "\\qk.log"));
    if (Find(lines, 0, want)) break;
    Sleep(100);
  }
  char caption[300];
  GetWindowTextA(main, caption, sizeof caption);
  // The plug-in e2e tests running beside this one point the shared PluginPath setting at the
  // build's plug-in folder for a while; when the DWARF plug-in was loaded it gave the program
  // its debug information and the caption is the bare path.
  bool dwarf = false;
  for (const std::string& l : lines)
    if (l.rfind("DWARF: ", 0) == 0) dwarf = true;
  EXPECT_EQ(std::string(caption), dwarf ? target : target + " (no debug information)");
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);

  lines = log_texts(read_text_file(folder + "\\qk.log"));
  size_t at = Find(lines, 0, "Processing command to load module '" + target + "'");
  ASSERT_NE(at, 0u);
  at = Find(lines, at, "EVN_Load");
  ASSERT_NE(at, 0u);
  EXPECT_NE(Find(lines, at, "DEBUG_EVENT: CREATE_PROCESS hFile="), 0u);
  at = Find(lines, at, "EVN_Pause at ");  // the loader breakpoint
  ASSERT_NE(at, 0u);
  at = Find(lines, at, "EVN_Initiate");
  ASSERT_NE(at, 0u);
  at = Find(lines, at, want);
  ASSERT_NE(at, 0u);
  at = Find(lines, at, "Terminating executable " + target);
  ASSERT_NE(at, 0u);
  at = Find(lines, at, "EVN_Unload");
  ASSERT_NE(at, 0u);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[lines.size() - 4], "\tblocks: 0");
  EXPECT_EQ(lines.back(), "Bye!");
}

TEST(EngineE2E, AttachByPidSignalsTheEvent) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION sleeper{};
  std::string path = Target("sleeper.exe");
  ASSERT_TRUE(CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &si, &sleeper));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE event = CreateEventA(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);

  // The just-in-time hand-shake: the event handle is inherited by qk.exe.
  std::string folder = make_run_folder(QK_EXE, "engine-attach");
  char args[128];
  snprintf(args, sizeof args, " -pid=%lu -event=%lu", sleeper.dwProcessId,
           (unsigned long)(uintptr_t)event);
  std::string exe = folder + "\\qk.exe";
  std::string line = "\"" + exe + "\"" + args;
  QkProcess p;
  p.folder = folder;
  STARTUPINFOA qsi{};
  qsi.cb = sizeof qsi;
  ASSERT_TRUE(CreateProcessA(exe.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                             folder.c_str(), &qsi, &p.pi));
  EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  Sleep(500);
  // Still running under the debugger: not ended, not stopped by the attach.
  EXPECT_EQ(WaitForSingleObject(sleeper.hProcess, 0), (DWORD)WAIT_TIMEOUT);
  char caption[300];
  GetWindowTextA(main, caption, sizeof caption);
  EXPECT_NE(std::string(caption).find("sleeper.exe"), std::string::npos) << caption;
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  TerminateProcess(sleeper.hProcess, 0);
  CloseHandle(sleeper.hThread);
  CloseHandle(sleeper.hProcess);
  CloseHandle(event);

  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  char want[64];
  snprintf(want, sizeof want, "Processing command to open pid '%lu'", sleeper.dwProcessId);
  size_t at = Find(lines, 0, want);
  ASSERT_NE(at, 0u);
  EXPECT_NE(Find(lines, at, "EVN_Load"), 0u);
  EXPECT_EQ(lines.back(), "Bye!");
}

}  // namespace

namespace {

// Waits until the log holds `count` lines starting with `want`.
bool WaitForLines(const std::string& log, const std::string& want, int count, DWORD ms) {
  DWORD until = GetTickCount() + ms;
  do {
    std::vector<std::string> lines = log_texts(read_text_file(log));
    int seen = 0;
    for (size_t at = 0; (at = Find(lines, at, want)) != 0;) seen++;
    if (seen >= count) return true;
    Sleep(100);
  } while (GetTickCount() < until);
  return false;
}

TEST(EngineE2E, HotKeyResumesFromTheFrontAndPausesBackToIt) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "engine-hotkey");
  std::string log = folder + "\\qk.log";
  ASSERT_TRUE(start_qk(&p, folder, "\"" + Target("sleeper.exe") + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  // Stopped at the entry (the loader breakpoint's pause is the first EVN_Pause).
  ASSERT_TRUE(WaitForLines(log, "EVN_Pause at ", 2, 20000));
  SetForegroundWindow(main);
  Sleep(200);
  // Paused and in front: the program runs and the debugger steps aside.
  PostMessageA(main, WM_HOTKEY, 1, 0);
  DWORD until = GetTickCount() + 10000;
  while (!IsIconic(main) && GetTickCount() < until) Sleep(50);
  EXPECT_TRUE(IsIconic(main));
  // Running: the program pauses and the debugger comes back.
  PostMessageA(main, WM_HOTKEY, 1, 0);
  EXPECT_TRUE(WaitForLines(log, "EVN_Pause at ", 3, 10000));
  until = GetTickCount() + 10000;
  while (IsIconic(main) && GetTickCount() < until) Sleep(50);
  EXPECT_FALSE(IsIconic(main));
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
}

// The byte at an address of a process.
int ByteOf(DWORD pid, unsigned address) {
  HANDLE h = OpenProcess(PROCESS_VM_READ, FALSE, pid);
  if (!h) return -1;
  unsigned char b = 0;
  SIZE_T n = 0;
  BOOL ok = ReadProcessMemory(h, (LPCVOID)(uintptr_t)address, &b, 1, &n);
  CloseHandle(h);
  return ok && n == 1 ? b : -1;
}

TEST(EngineE2E, CommandsToggleABreakpointAtTheStopAndRunTheProgramToItsExit) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "engine-commands");
  std::string log = folder + "\\qk.log";
  // A copy of its own, so no other test's program is taken for it.
  std::string target = folder + "\\toggle42.exe";
  ASSERT_TRUE(CopyFileA(Target("loop42.exe").c_str(), target.c_str(), FALSE));
  unsigned entry = FirstStop(target);
  ASSERT_TRUE(set_arguments_setting(""));
  ASSERT_TRUE(start_qk(&p, folder, "\"" + target + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  char at_entry[32];
  snprintf(at_entry, sizeof at_entry, "EVN_Pause at %X", entry);
  ASSERT_TRUE(WaitForLines(log, at_entry, 1, 20000));
  DWORD pid = process_of("toggle42.exe");
  ASSERT_NE(pid, 0u);
  int original = ByteOf(pid, entry);
  ASSERT_NE(original, 0xCC);
  // Set breakpoint (at the code view, which stands at the stop), twice.
  SendMessageA(main, WM_COMMAND, 10007, 0);
  EXPECT_EQ(ByteOf(pid, entry), 0xCC);
  SendMessageA(main, WM_COMMAND, 10007, 0);
  EXPECT_EQ(ByteOf(pid, entry), original);
  // Set again, then Run: the program runs over it and ends with its own exit code.
  SendMessageA(main, WM_COMMAND, 10007, 0);
  PostMessageA(main, WM_COMMAND, 10077, 0);
  EXPECT_TRUE(WaitForLines(log, "Process ", 1, 20000));
  std::vector<std::string> lines = log_texts(read_text_file(log));
  char exited[64];
  snprintf(exited, sizeof exited, "Process %lu exited with code 42 (0x2A)", pid);
  EXPECT_NE(Find(lines, 0, exited), 0u);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
}

// The address in the last "EVN_Pause at %X" line of the log, 0 when none.
unsigned LastPause(const std::string& log) {
  unsigned address = 0;
  for (const std::string& line : log_texts(read_text_file(log)))
    if (line.rfind("EVN_Pause at ", 0) == 0) address = (unsigned)strtoul(line.c_str() + 13, 0, 16);
  return address;
}

TEST(EngineE2E, StepCommandsStepOverIntoBackAndReturn) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "engine-steps");
  std::string log = folder + "\\qk.log";
  std::string target = folder + "\\steps12.exe";
  ASSERT_TRUE(CopyFileA(Target("steps.exe").c_str(), target.c_str(), FALSE));
  ASSERT_TRUE(set_arguments_setting(""));
  // Calls are entered whatever the module list knows of them.
  ASSERT_TRUE(set_setting("TraceOverLibraryCalls", "0"));
  ASSERT_TRUE(start_qk(&p, folder, "\"" + target + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  char line[32];
  snprintf(line, sizeof line, "EVN_Pause at %X", FirstStop(target));
  ASSERT_TRUE(WaitForLines(log, line, 1, 20000));
  // Run: the program's first int3 stops it right before a call of Outer.
  PostMessageA(main, WM_COMMAND, 10077, 0);
  ASSERT_TRUE(WaitForLines(log, "EVN_Pause at ", 3, 20000));
  unsigned call = LastPause(log), after = call + 5;
  DWORD pid = process_of("steps12.exe");
  unsigned rel = 0;
  for (int i = 4; i >= 1; i--) rel = rel << 8 | (unsigned)ByteOf(pid, call + i);
  unsigned outer = after + rel;
  auto expect_pause = [&](unsigned address, int count) {
    snprintf(line, sizeof line, "EVN_Pause at %X", address);
    EXPECT_TRUE(WaitForLines(log, line, count, 20000)) << line;
  };
  SendMessageA(main, WM_COMMAND, 10085, 0);  // step over
  expect_pause(after, 1);
  SendMessageA(main, WM_COMMAND, 10083, 0);  // step back: EIP is the call's again
  SendMessageA(main, WM_COMMAND, 10084, 0);  // step into
  expect_pause(outer, 1);
  SendMessageA(main, WM_COMMAND, 10084, 0);  // push ebp
  SendMessageA(main, WM_COMMAND, 10084, 0);  // mov ebp,esp
  expect_pause(outer + 3, 1);
  SendMessageA(main, WM_COMMAND, 10081, 0);  // run to return
  expect_pause(after, 2);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  set_setting("TraceOverLibraryCalls", "1");
}

TEST(EngineE2E, DebugStringsOfTheRunningProgramReachTheLog) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "engine-strings");
  std::string log = folder + "\\qk.log";
  std::string target = Target("strings.exe");
  ASSERT_TRUE(set_arguments_setting(""));
  ASSERT_TRUE(start_qk(&p, folder, "\"" + target + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  char at_entry[32];
  snprintf(at_entry, sizeof at_entry, "EVN_Pause at %X", FirstStop(target));
  ASSERT_TRUE(WaitForLines(log, at_entry, 1, 20000));
  PostMessageA(main, WM_COMMAND, 10077, 0);
  EXPECT_TRUE(WaitForLines(log, "Process ", 1, 20000));
  std::string text = read_text_file(log);
  std::string long_text;
  for (int i = 0; i < 199; i++) long_text += (char)('A' + i % 26);
  EXPECT_NE(text.find(long_text), std::string::npos);
  EXPECT_NE(text.find("no line feed\n"), std::string::npos);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
}

}  // namespace
