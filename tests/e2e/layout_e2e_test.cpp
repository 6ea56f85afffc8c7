// The panel layout of a real qk.exe: the start-up pictures and script in its log, the "Cover"
// holder at start, the "Debug" group with a program loaded (screenshots of both, the active
// panel's striped band checked in the pixels), the layout commands, and a broken script.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "drive.h"

namespace {

template <typename F>
bool wait_for(F done, DWORD ms = 20000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(50))
    if (done()) return true;
  return done();
}

bool shown_in_holder(const QkProcess& p, const char* panel) {
  HWND w = find_window(p, panel);
  char cls[64] = "";
  return w && IsWindowVisible(w) && GetClassNameA(GetParent(w), cls, sizeof cls) &&
         !strcmp(cls, "section_holder") && IsWindowVisible(GetParent(w));
}

// The active band: 4 pixels around the panel, striped yellow and black, outlined in black.
int band_colours(const Shot& s, HWND panel, int* yellow, int* black) {
  RECT r;
  GetWindowRect(panel, &r);
  *yellow = *black = 0;
  int n = 0;
  for (int x = r.left; x < r.right; x += 3) {
    for (int y : {(int)r.top - 2, (int)r.top - 3, (int)r.bottom + 1, (int)r.bottom + 2}) {
      COLORREF c = s.at(x, y);
      *yellow += c == RGB(0xFF, 0xD7, 0x00);
      *black += c == RGB(0, 0, 0);
      n++;
    }
  }
  return n;
}

// Waits for the panel's band to be painted, then keeps that screenshot; true when it shows
// (at least a quarter of the band's samples yellow and a quarter black).
bool band_shows(HWND main, HWND panel, const std::string& name) {
  int yellow = 0, black = 0, n = 1;
  wait_for([&] {
    Shot s = screenshot(main, QK_SHOTS, name);
    n = band_colours(s, panel, &yellow, &black);
    return yellow > n / 4 && black > n / 4;
  });
  return yellow > n / 4 && black > n / 4;
}

std::vector<std::string> run_log(const QkProcess& p) {
  return log_texts(read_text_file(p.folder + "\\qk.log"));
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Ends a qk.exe that a failed check left running.
struct Reaper {
  QkProcess* p;
  ~Reaper() { close_process(p); }
};

void close_and_expect_clean_end(QkProcess* p, HWND main) {
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(p, 30000), 0u);
  close_process(p);
  std::vector<std::string> lines = run_log(*p);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Bye!");
  EXPECT_FALSE(has(lines, "============= EXCEPTION ============="));
}

TEST(LayoutE2e, StartUpLoadsThePicturesAndTheScriptAndShowsTheCover) {
  QkProcess p;
  Reaper reaper{&p};
  std::string folder = make_run_folder(QK_EXE, "layout-cover");
  ASSERT_TRUE(start_qk(&p, folder, ""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(wait_for([&] { return shown_in_holder(p, "cover"); }));
  for (const char* hidden : {"code", "data", "reg", "animator"})
    EXPECT_FALSE(IsWindowVisible(find_window(p, hidden))) << hidden;
  // The cover fills the area between the menu strip and the status bar, less the insets.
  RECT client, cover;
  GetClientRect(main, &client);
  GetWindowRect(find_window(p, "cover"), &cover);
  EXPECT_EQ(cover.right - cover.left, client.right - 6);
  EXPECT_EQ(cover.bottom - cover.top, client.bottom - 37 - 8);
  EXPECT_TRUE(band_shows(main, find_window(p, "cover"), "layout-cover"));
  close_and_expect_clean_end(&p, main);

  std::vector<std::string> lines = run_log(p);
  auto at = std::find(lines.begin(), lines.end(), "Preinit: Loading GIF files...");
  ASSERT_NE(at, lines.end());
  for (int id : {170, 220, 210, 230, 180, 160}) {
    ++at;
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*at, "GIF_LoadResource: loading image id '" + std::to_string(id) + "'");
  }
  EXPECT_EQ(*++at, "Preinit: OK.");
  EXPECT_TRUE(has(lines, "Parsing layout script '.layout'"));
  for (const std::string& l : lines) EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
}

TEST(LayoutE2e, LoadedProgramShowsTheDebugGroupAndTheLayoutCommandsWork) {
  QkProcess p;
  Reaper reaper{&p};
  std::string folder = make_run_folder(QK_EXE, "layout-debug");
  std::string program = folder + "\\loop42.exe";
  ASSERT_TRUE(CopyFileA(QK_TARGETS "\\loop42.exe", program.c_str(), FALSE));
  ASSERT_TRUE(start_qk(&p, folder, "\"" + program + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(wait_for([&] { return shown_in_holder(p, "code") && shown_in_holder(p, "data"); }));
  EXPECT_FALSE(IsWindowVisible(find_window(p, "cover")));
  HWND code = find_window(p, "code");
  HWND holder = GetParent(code);
  EXPECT_TRUE(band_shows(main, code, "layout-debug"));
  RECT debug_rect;
  GetWindowRect(code, &debug_rect);

  // Zoom: the code panel alone in another holder, then back.
  SendMessageA(main, WM_COMMAND, 10099, 0);
  ASSERT_TRUE(wait_for([&] { return GetParent(code) != holder && IsWindowVisible(code); }));
  EXPECT_FALSE(IsWindowVisible(find_window(p, "data")));
  RECT zoomed;
  GetWindowRect(code, &zoomed);
  EXPECT_GT(zoomed.right - zoomed.left, debug_rect.right - debug_rect.left);
  SendMessageA(main, WM_COMMAND, 10099, 0);
  ASSERT_TRUE(wait_for([&] { return GetParent(code) == holder; }));
  // The layout command steps to another holder of the group.
  SendMessageA(main, WM_COMMAND, 10074, 0);
  ASSERT_TRUE(wait_for([&] { return !IsWindowVisible(holder); }));
  // Focus the data panel: its holder shows it, with the band.
  SendMessageA(main, WM_COMMAND, 10064, 0);
  HWND data = find_window(p, "data");
  ASSERT_TRUE(wait_for([&] { return shown_in_holder(p, "data"); }));
  EXPECT_TRUE(band_shows(main, data, "layout-debug-data"));
  // Unloading the program shows the cover again.
  SendMessageA(main, WM_COMMAND, 10089, 0);
  ASSERT_TRUE(wait_for([&] { return shown_in_holder(p, "cover"); }));
  EXPECT_FALSE(IsWindowVisible(data));
  close_and_expect_clean_end(&p, main);
}

struct BoxSearch {
  DWORD pid;
  HWND box;
};
BOOL CALLBACK match_box(HWND hwnd, LPARAM lp) {
  BoxSearch* b = (BoxSearch*)lp;
  DWORD pid = 0;
  char cls[16];
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == b->pid && IsWindowVisible(hwnd) && GetClassNameA(hwnd, cls, sizeof cls) &&
      !strcmp(cls, "#32770"))
    b->box = hwnd;
  return TRUE;
}

TEST(LayoutE2e, BrokenScriptShowsItsMessageOnceAndEveryPanel) {
  QkProcess p;
  Reaper reaper{&p};
  std::string folder = make_run_folder(QK_EXE, "layout-broken");
  FILE* f = fopen((folder + "\\.layout").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("<holder id=Cover>\n  <section id=cover>\n  <bogus>\n</holder>\n", f);
  fclose(f);
  ASSERT_TRUE(start_qk(&p, folder, ""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  BoxSearch b{p.pi.dwProcessId, nullptr};
  ASSERT_TRUE(wait_for([&] {
    EnumWindows(match_box, (LPARAM)&b);
    return b.box != nullptr;
  }));
  char text[1024] = "";
  GetDlgItemTextA(b.box, 0xFFFF, text, sizeof text);
  EXPECT_NE(strstr(text, "Layout script '.layout', line 3: Cannot create #bogus here"), nullptr)
      << text;
  for (const char* panel :
       {"cover", "code", "data", "reg", "source", "watch", "log", "cmdline", "map", "animator"})
    EXPECT_TRUE(shown_in_holder(p, panel)) << panel;
  screenshot(main, QK_SHOTS, "layout-broken");
  PostMessageA(b.box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wait_for([&] { return !IsWindow(b.box); }));
  close_and_expect_clean_end(&p, main);
  EXPECT_TRUE(has(run_log(p), "Error:Cannot create #bogus here (line 3 of '.layout')"));
}

TEST(LayoutE2e, ScriptIsFoundBesideTheProgramWhenNotInTheCurrentFolder) {
  QkProcess p;
  Reaper reaper{&p};
  std::string folder = make_run_folder(QK_EXE, "layout-elsewhere");
  std::string elsewhere = folder + "\\elsewhere";
  CreateDirectoryA(elsewhere.c_str(), nullptr);
  std::string exe = folder + "\\qk.exe";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  std::string cmd = "\"" + exe + "\"";
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  p.folder = folder;
  ASSERT_TRUE(CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             elsewhere.c_str(), &si, &p.pi));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(wait_for([&] { return shown_in_holder(p, "cover"); }));
  close_and_expect_clean_end(&p, main);
  EXPECT_TRUE(has(run_log(p), "Parsing layout script '" + folder + "\\.layout'"));
}

}  // namespace
