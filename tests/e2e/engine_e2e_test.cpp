// qk.exe debugging real programs: loaded from its command line it stops at its main and
// quits cleanly; given -pid and -event it attaches and signals the event.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "drive.h"
#include "target/peimage.h"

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
  // No plug-in has given it debug information.
  EXPECT_EQ(std::string(caption), target + " (no debug information)");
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

}  // namespace
