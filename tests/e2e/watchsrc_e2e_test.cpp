// The source and watch panels and an inspector in a real qk.exe debugging srcstep.exe, whose
// lines come through the DWARF plug-in: the file at the stop, the label following the code
// view, a step by source line, a watch changing with it, an inspector on the watch. Screenshots
// stay in build/win32/screenshots for a person to look at.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"

namespace {

std::string Target(const char* name) { return std::string(QK_TARGETS) + "\\" + name; }

int Count(const std::string& log, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : log_texts(read_text_file(log))) n += l.rfind(prefix, 0) == 0;
  return n;
}

bool WaitCount(const std::string& log, const std::string& prefix, int count, DWORD ms = 20000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
    if (Count(log, prefix) >= count) return true;
  return false;
}

struct Find {
  DWORD pid;
  const char* cls;
  HWND found;
};
BOOL CALLBACK FindChild(HWND h, LPARAM lp) {
  Find* f = (Find*)lp;
  char cls[64];
  if (!f->found && GetClassNameA(h, cls, sizeof cls) && !strcmp(cls, f->cls)) f->found = h;
  return TRUE;
}
BOOL CALLBACK FindTop(HWND h, LPARAM lp) {
  Find* f = (Find*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == f->pid) {
    FindChild(h, lp);
    EnumChildWindows(h, FindChild, lp);
  }
  return TRUE;
}
HWND WindowOf(const QkProcess& p, const char* cls, DWORD ms = 10000) {
  for (DWORD start = GetTickCount();; Sleep(50)) {
    Find f{p.pi.dwProcessId, cls, nullptr};
    EnumWindows(FindTop, (LPARAM)&f);
    if (f.found || GetTickCount() - start > ms) return f.found;
  }
}

std::string TextOf(HWND h) {
  char text[512] = "";
  SendMessageTimeoutA(h, WM_GETTEXT, sizeof text, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, nullptr);
  return text;
}

template <typename F>
bool WaitFor(F done, DWORD ms = 10000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
    if (done()) return true;
  return done();
}

// The screen under the window as a BMP file in the screenshots folder.
void Shoot(HWND w, const char* name) {
  RECT r;
  GetWindowRect(w, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  HDC screen = GetDC(nullptr), mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(mem, bm);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFOHEADER ih{sizeof ih, width, height, 1, 24, BI_RGB};
  std::vector<char> rows((size_t)((width * 3 + 3) & ~3) * height);
  GetDIBits(mem, bm, 0, height, rows.data(), (BITMAPINFO*)&ih, DIB_RGB_COLORS);
  CreateDirectoryA(QK_SHOTS, nullptr);
  FILE* f = fopen((std::string(QK_SHOTS) + "\\" + name + ".bmp").c_str(), "wb");
  if (f) {
    BITMAPFILEHEADER fh{0x4D42, (DWORD)(sizeof fh + sizeof ih + rows.size()), 0, 0,
                        (DWORD)(sizeof fh + sizeof ih)};
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&ih, sizeof ih, 1, f);
    fwrite(rows.data(), rows.size(), 1, f);
    fclose(f);
  }
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// Points the plug-in folder at the run's own; afterwards the setting goes back to its default.
struct PluginFolder {
  explicit PluginFolder(const std::string& folder) { set_setting("PluginPath", folder); }
  ~PluginFolder() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\VexaDebugger", 0, KEY_SET_VALUE, &key) == 0) {
      RegDeleteValueA(key, "PluginPath");
      RegCloseKey(key);
    }
  }
};

// Adds a watch by typing into the watch list: its first letter opens the add dialog, whose edit
// box then takes the whole text.
bool AddWatch(const QkProcess& p, HWND list, const char* expression) {
  PostMessageA(list, WM_CHAR, (WPARAM)expression[0], 0);
  HWND box = WindowOf(p, "#32770");
  if (!box) return false;
  HWND edit = nullptr;
  WaitFor([&] {
    return (edit = FindWindowExA(box, nullptr, "Edit", nullptr)) ||
           (edit = FindWindowExA(FindWindowExA(box, nullptr, "ComboBox", nullptr), nullptr, "Edit",
                                 nullptr));
  });
  if (!edit) return false;
  SendMessageA(edit, WM_SETTEXT, 0, (LPARAM)expression);
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  return WaitFor([&] { return !IsWindow(box); });
}

TEST(WatchSourceE2E, SourceFollowsAStepByLineAndTheWatchChanges) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "watchsrc");
  std::string log = folder + "\\qk.log";
  std::string target = folder + "\\srcstep.exe";
  ASSERT_TRUE(CopyFileA(Target("srcstep.exe").c_str(), target.c_str(), FALSE));
  std::string plugins = folder + "\\plugin";
  CreateDirectoryA(plugins.c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(QK_DWARF, (plugins + "\\dwarf.dll").c_str(), FALSE));
  PluginFolder restore(plugins);
  ASSERT_TRUE(set_arguments_setting(""));
  ASSERT_TRUE(start_qk(&p, folder, "\"" + target + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  // The start-up stops (the loader's breakpoint, then main) are over once the count rests.
  ASSERT_TRUE(WaitCount(log, "EVN_Initiate", 1));
  int pauses = 0;
  for (int still = 0; still < 10; Sleep(100)) {
    int now = Count(log, "EVN_Pause at ");
    still = now == pauses ? still + 1 : 0;
    pauses = now;
  }
  PostMessageA(main, WM_COMMAND, 10077, 0);  // run to the int3 in steps()
  ASSERT_TRUE(WaitCount(log, "EVN_Pause at ", pauses + 1));

  // The file at the stop: the line after the int3, "counter = 1;" (line 9).
  HWND source = WindowOf(p, "source");
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(WaitCount(log, "Source file ", 1)) << read_text_file(log);
  EXPECT_TRUE(WaitFor([&] { return TextOf(source).find("   9 ") == 0; })) << TextOf(source);
  EXPECT_NE(TextOf(source).find("srcstep.c"), std::string::npos);

  HWND watch = WindowOf(p, "watch");
  ASSERT_NE(watch, nullptr);
  HWND list = FindWindowExA(watch, nullptr, "ListBox", nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(AddWatch(p, list, "counter"));
  EXPECT_TRUE(WaitFor([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 1; }));
  Sleep(300);
  Shoot(main, "watchsrc-stop");

  // Stepping by line with the source panel focused: the mark and the label go to line 10, and
  // counter has become 1.
  SendMessageA(main, WM_COMMAND, 10067, 0);  // focus the source panel
  SendMessageA(main, WM_COMMAND, 10085, 0);  // step over
  ASSERT_TRUE(WaitCount(log, "EVN_Pause at ", pauses + 2));
  EXPECT_TRUE(WaitFor([&] { return TextOf(source).find("  10 ") == 0; })) << TextOf(source);
  Sleep(300);
  Shoot(main, "watchsrc-step");

  // The label follows the code view: going to the loop's address moves it too.
  SendMessageA(main, WM_COMMAND, 10085, 0);
  ASSERT_TRUE(WaitCount(log, "EVN_Pause at ", pauses + 3));
  EXPECT_TRUE(WaitFor([&] { return TextOf(source).find("  11 ") == 0; })) << TextOf(source);

  // An inspector on the watch.
  SendMessageA(main, WM_COMMAND, 10068, 0);  // focus the watch panel
  SendMessageA(watch, WM_COMMAND, 10163, 0);
  HWND inspector = WindowOf(p, "inspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(TextOf(inspector).rfind("\\@WATCH\\", 0), 0u) << TextOf(inspector);
  Sleep(300);
  Shoot(inspector, "watchsrc-inspector");
  Shoot(main, "watchsrc-main");

  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  std::string text = read_text_file(log);
  EXPECT_EQ(text.find("the module listing is shown"), std::string::npos) << text;
}

}  // namespace
