// The panels a user lives with, on a real qk.exe: the status bar's text through load, run, an
// exception and the exit; the function-key bar's colour while CTRL is held; the cover page's
// recent programs (one deleted) and loading from it; the log panel following the program's
// debug strings; the animation of a running call chain. The status bar, the log panel and the
// animation panel put what they show in their captions; the colours are read from the screen.
// Screenshots stay in build/win32/screenshots.
#include <gtest/gtest.h>
#include <windows.h>
// The list view messages need the window types first.
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"

namespace {

template <typename F>
bool wait_for(F done, DWORD ms = 20000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(10))
    if (done()) return true;
  return done();
}

std::string caption(HWND w) {
  char text[300] = "";
  GetWindowTextA(w, text, sizeof text);
  return text;
}

std::string target(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

// A qk.exe with a program (or none) and its main window.
struct QkRun {
  QkProcess p;
  HWND main = nullptr;
  // follow_own_log: the log panel follows this run's own log (the setting otherwise keeps the
  // log of whichever run saved it last).
  bool start(const char* tag, const std::string& program, const std::string& command_line,
             bool follow_own_log = false) {
    if (!set_arguments_setting(command_line)) return false;
    // -quiet: no message box (the no-debug-information notice among them) covers the panels.
    std::string args = program.empty() ? "-quiet" : "-quiet \"" + program + "\"";
    std::string folder = make_run_folder(QK_EXE, tag);
    if (follow_own_log && !set_setting("LogFilename", folder + "\\qk.log")) return false;
    if (!start_qk(&p, folder, args)) return false;
    main = find_main_window(p, 30000);
    return main != nullptr;
  }
  HWND window(const char* cls) const { return find_window(p, cls); }
  ~QkRun() {
    if (main) PostMessageA(main, WM_CLOSE, 0, 0);
    if (p.pi.hProcess) {
      if (wait_exit(&p, 30000) == STILL_ACTIVE) TerminateProcess(p.pi.hProcess, 1);
      close_process(&p);
    }
    set_arguments_setting("");
  }
};

void command(HWND main, int id) { PostMessageA(main, WM_COMMAND, WPARAM(id), 0); }

// Pixels of a window's screenshot that have exactly the colour.
int count_colour(const Shot& s, HWND w, COLORREF colour) {
  RECT r;
  GetWindowRect(w, &r);
  int n = 0;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) n += s.at(x, y) == colour;
  return n;
}

// Held at a stop without an exception: "OK.", or the thread's last error as the system's text
// (a program just started holds the loader's "Module not found.").
bool paused(const std::string& c) {
  return !c.empty() && c != "Not loaded" && c != "Loading..." && c != "Running..." &&
         c.compare(0, 5, "Exit ") != 0 && c != "Access violation";
}

constexpr int kRunStop = 10077, kClose = 10089, kAnimation = 10062, kCoverReopen = 10037;

TEST(PanelsE2E, StatusBarShowsLoadRunExceptionAndExit) {
  QkRun r;
  std::string faults = target("faults.exe");
  ASSERT_TRUE(r.start("panels-status", faults, "\"" + faults + "\" null"));
  HWND status = r.window("status");
  ASSERT_NE(status, nullptr);
  // Loaded and held at its first stop.
  ASSERT_TRUE(wait_for([&] { return paused(caption(status)); })) << caption(status);
  // Run: the access violation stops it, in the red field.
  command(r.main, kRunStop);
  ASSERT_TRUE(wait_for([&] { return caption(status) == "Access violation"; })) << caption(status);
  int red = 0;
  wait_for([&] {
    red = count_colour(screenshot(r.main, QK_SHOTS, "panels-status-exception"), status,
                       RGB(255, 0, 0));
    return red > 100;
  });
  EXPECT_GT(red, 100) << "the status field is red on an exception";
  // Passed on, the exception ends the program (its second chance stops it once more first).
  DWORD last = 0;
  EXPECT_TRUE(wait_for([&] {
    if (caption(status) == "Access violation" && GetTickCount() - last > 1000) {
      command(r.main, kRunStop);
      last = GetTickCount();
    }
    return caption(status).compare(0, 5, "Exit ") == 0;
  })) << caption(status);
  EXPECT_EQ(caption(status), "Exit -1073741819");
}

TEST(PanelsE2E, StatusBarShowsRunningAndNotLoaded) {
  QkRun r;
  std::string sleeper = target("sleeper.exe");
  ASSERT_TRUE(r.start("panels-running", sleeper, ""));
  HWND status = r.window("status");
  ASSERT_NE(status, nullptr);
  ASSERT_TRUE(wait_for([&] { return paused(caption(status)); })) << caption(status);
  command(r.main, kRunStop);
  EXPECT_TRUE(wait_for([&] { return caption(status) == "Running..."; })) << caption(status);
  screenshot(r.main, QK_SHOTS, "panels-status-running");
  DWORD pid = process_of("sleeper.exe");
  command(r.main, kClose);
  EXPECT_TRUE(wait_for([&] { return caption(status) == "Not loaded"; })) << caption(status);
  // Close lets the program go on by itself: it is ended here, not left holding the test's output.
  if (HANDLE h = pid ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid) : nullptr) {
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
  }
}

TEST(PanelsE2E, HoldingCtrlColoursTheFunctionKeyBar) {
  QkRun r;
  ASSERT_TRUE(r.start("panels-bar", "", ""));
  HWND bar = r.window("menu");
  ASSERT_NE(bar, nullptr);
  const COLORREF plain = RGB(0x32, 0x96, 0xC8), ctrl = RGB(0xFF, 0xFF, 0x64);
  auto counts = [&](const char* name, int* p, int* c) {
    Shot s = screenshot(r.main, QK_SHOTS, name);
    *p = count_colour(s, bar, plain);
    *c = count_colour(s, bar, ctrl);
  };
  int p = 0, c = 0;
  ASSERT_TRUE(wait_for([&] {
    counts("panels-bar", &p, &c);
    return p > 200;
  })) << "plain slots "
      << p;
  EXPECT_EQ(c, 0);
  SetForegroundWindow(r.main);
  ASSERT_TRUE(wait_for([&] { return GetForegroundWindow() == r.main; }, 5000));
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = VK_CONTROL;
  SendInput(1, &in, sizeof in);
  bool coloured = wait_for(
      [&] {
        counts("panels-bar-ctrl", &p, &c);
        return c > 200;
      },
      5000);
  in.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
  EXPECT_TRUE(coloured) << "CTRL slots " << c << ", plain " << p;
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(wait_for(
      [&] {
        counts("panels-bar", &p, &c);
        return p > 200 && c == 0;
      },
      5000));
}

// The list view's cell text, read through a buffer in qk.exe's memory.
std::string cell(HANDLE process, HWND list, int row, int column) {
  struct Remote {
    LVITEMA item;
    char text[300];
  };
  Remote* remote = (Remote*)VirtualAllocEx(process, nullptr, sizeof(Remote),
                                           MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (!remote) return "?";
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = remote->text;
  item.cchTextMax = sizeof remote->text;
  WriteProcessMemory(process, &remote->item, &item, sizeof item, nullptr);
  SendMessageA(list, LVM_GETITEMTEXTA, row, (LPARAM)&remote->item);
  char text[300] = "";
  ReadProcessMemory(process, remote->text, text, sizeof text - 1, nullptr);
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return text;
}

TEST(PanelsE2E, CoverListsRecentProgramsAndLoadsFromTheList) {
  std::string folder = make_run_folder(QK_EXE, "panels-cover-files");
  std::string present = folder + "\\present.exe", gone = folder + "\\gone.exe";
  ASSERT_TRUE(CopyFileA(target("loop42.exe").c_str(), present.c_str(), FALSE));
  // Oldest first: gone, then present, each ended by a zero, and one more zero.
  std::string stored = gone + '\0' + present + '\0' + '\0';
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VexaDebugger", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "RecentFiles", 0, REG_BINARY, (const BYTE*)stored.data(),
                 (DWORD)stored.size());
  RegCloseKey(key);

  QkRun r;
  ASSERT_TRUE(r.start("panels-cover", "", ""));
  HWND cover = r.window("cover"), status = r.window("status");
  ASSERT_NE(cover, nullptr);
  HWND list = FindWindowExA(cover, nullptr, "SysListView32", nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(wait_for([&] { return IsWindowVisible(cover) && caption(status) == "Not loaded"; }));
  ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
  HANDLE process = r.p.pi.hProcess;
  EXPECT_EQ(cell(process, list, 0, 0), present);
  EXPECT_NE(cell(process, list, 0, 2), "Not found");
  EXPECT_EQ(cell(process, list, 1, 0), gone);
  EXPECT_EQ(cell(process, list, 1, 2), "Not found");
  screenshot(r.main, QK_SHOTS, "panels-cover");
  // Reopen the first row: the program loads and the page gives way to the Debug arrangement.
  SendMessageA(list, LVM_SETSELECTIONMARK, 0, 0);
  PostMessageA(cover, WM_COMMAND, kCoverReopen, 0);
  EXPECT_TRUE(wait_for([&] { return caption(r.main).find(present) == 0; })) << caption(r.main);
  EXPECT_TRUE(wait_for([&] { return paused(caption(status)); })) << caption(status);
  EXPECT_TRUE(wait_for([&] { return !IsWindowVisible(cover); }));
}

TEST(PanelsE2E, LogPanelShowsDebugStringsAsTheProgramWritesThem) {
  QkRun r;
  std::string strings = target("strings.exe");
  // 100 strings, 20 a second: five seconds of writing.
  ASSERT_TRUE(r.start("panels-log", strings, "\"" + strings + "\" 100 20", true));
  HWND log = r.window("log"), status = r.window("status");
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(wait_for([&] { return paused(caption(status)); })) << caption(status);
  ASSERT_TRUE(IsWindowVisible(log)) << "the Debug arrangement has a log strip";
  command(r.main, kRunStop);
  // Lines show while the program still runs, one after another.
  std::vector<std::string> seen;
  wait_for([&] {
    std::string c = caption(log);
    if (caption(status) == "Running..." && c.find("flood ") != std::string::npos &&
        (seen.empty() || seen.back() != c))
      seen.push_back(c);
    return seen.size() >= 3;
  });
  screenshot(r.main, QK_SHOTS, "panels-log");
  ASSERT_GE(seen.size(), 3u) << "log panel: " << caption(log) << "; status: " << caption(status);
  for (size_t i = 1; i < seen.size(); i++)
    EXPECT_LT(seen[i - 1].substr(seen[i - 1].find("flood ")),
              seen[i].substr(seen[i].find("flood ")));
  screenshot(r.main, QK_SHOTS, "panels-log");
  EXPECT_TRUE(wait_for([&] { return caption(status) == "Exit 0"; })) << caption(status);
}

TEST(PanelsE2E, AnimationFollowsARunningCallChain) {
  QkRun r;
  std::string loop = target("loop42.exe");
  ASSERT_TRUE(r.start("panels-anim", loop, "\"" + loop + "\" 100000"));
  HWND anim = r.window("animator"), status = r.window("status");
  ASSERT_NE(anim, nullptr);
  ASSERT_TRUE(wait_for([&] { return paused(caption(status)); })) << caption(status);
  command(r.main, kAnimation);
  ASSERT_TRUE(wait_for([&] { return IsWindowVisible(anim) != 0; }));
  command(r.main, kRunStop);
  // The chain main -> Outer -> Middle -> Leaf: particles and the links between them.
  int particles = 0, links = 0, ticks = 0;
  auto read = [&] {
    return sscanf(caption(anim).c_str(), "%i particles %i links %i ticks", &particles, &links,
                  &ticks) == 3;
  };
  EXPECT_TRUE(wait_for([&] { return read() && particles >= 3 && links >= 2; })) << caption(anim);
  int before = ticks;
  EXPECT_TRUE(wait_for([&] { return read() && ticks > before + 10; }, 5000)) << caption(anim);
  screenshot(r.main, QK_SHOTS, "panels-animation");
  EXPECT_EQ(caption(status), "Running...");
}

}  // namespace
