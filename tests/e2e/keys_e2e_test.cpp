// qk.exe's keys from outside: keys posted to its window and typed through the input queue reach
// their commands, F1 shows the key list, the default hot key is taken, and a hot key text that
// does not parse is reported.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drive.h"

namespace {

struct Found {
  DWORD pid;
  const char* cls;
  HWND hwnd;
};
BOOL CALLBACK match(HWND hwnd, LPARAM lp) {
  Found* f = (Found*)lp;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  char cls[64];
  if (pid == f->pid && GetClassNameA(hwnd, cls, sizeof cls) && !strcmp(cls, f->cls)) {
    f->hwnd = hwnd;
    return FALSE;
  }
  return TRUE;
}
HWND window_of(const QkProcess& p, const char* cls) {
  Found f{p.pi.dwProcessId, cls, nullptr};
  EnumWindows(match, (LPARAM)&f);
  return f.hwnd;
}

bool wait_for(const std::function<bool()>& done, DWORD ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    Sleep(20);
  }
  return true;
}

void key(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = (WORD)MapVirtualKeyA(vk, 0);
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

constexpr const char* kKey = "Software\\VexaDebugger";
void set_hot_key(const char* text) {
  HKEY k;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(k, "HotKey", 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
  RegCloseKey(k);
}

std::vector<std::string> close_and_read(QkProcess* p, HWND main) {
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(p, 30000), 0u);
  close_process(p);
  return log_texts(read_text_file(p->folder + "\\qk.log"));
}

TEST(Keys, KeysFromTheDriverReachTheirCommands) {
  set_hot_key("CTRL+ADD");
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, make_run_folder(QK_EXE, "keys"), ""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  // The hot key is qk's while it runs.
  EXPECT_FALSE(RegisterHotKey(nullptr, 77, MOD_CONTROL, VK_ADD)) << "CTRL+ADD was not taken";
  UnregisterHotKey(nullptr, 77);

  // F2 posted to the main window: "Frame" maximizes it, a second F2 restores it.
  PostMessageA(main, WM_KEYDOWN, VK_F2, 0);
  EXPECT_TRUE(wait_for([&] { return IsZoomed(main) != 0; }, 5000)) << "F2 posted";
  PostMessageA(main, WM_KEYDOWN, VK_F2, 0);
  EXPECT_TRUE(wait_for([&] { return IsZoomed(main) == 0; }, 5000));

  // CTRL+F10 typed: the console opens.
  HWND console = window_of(p, "console");
  ASSERT_NE(console, nullptr);
  EXPECT_FALSE(IsWindowVisible(console));
  SetForegroundWindow(main);
  ASSERT_TRUE(wait_for([&] { return GetForegroundWindow() == main; }, 5000));
  HWND balloon = window_of(p, "balloon");
  ASSERT_NE(balloon, nullptr);
  key(VK_CONTROL, false);
  // The main table has no CTRL keys among the movement and character keys: no balloon.
  Sleep(300);
  EXPECT_FALSE(IsWindowVisible(balloon));
  key(VK_F10, false);
  key(VK_F10, true);
  key(VK_CONTROL, true);
  EXPECT_TRUE(wait_for([&] { return IsWindowVisible(console) != 0; }, 5000)) << "CTRL+F10 typed";

  // F1 lists the keys without a modifier in the balloon (the main table's TAB). Typed, so it
  // comes after the CTRL release: a posted key would overtake the input queue and be CTRL+F1.
  key(VK_F1, false);
  key(VK_F1, true);
  EXPECT_TRUE(wait_for([&] { return IsWindowVisible(balloon) != 0; }, 5000)) << "F1 typed";

  std::vector<std::string> log = close_and_read(&p, main);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Bye!");
  for (const std::string& line : log) EXPECT_EQ(line.find("hot key"), std::string::npos) << line;
}

TEST(Keys, HotKeyTextThatDoesNotParseIsReportedAndRegistersNothing) {
  set_hot_key("CTRL+PAGEUP");  // the name is PGUP
  QkProcess p;
  ASSERT_TRUE(start_qk(&p, make_run_folder(QK_EXE, "badkey"), ""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(RegisterHotKey(nullptr, 78, MOD_CONTROL, VK_ADD)) << "nothing was registered";
  UnregisterHotKey(nullptr, 78);
  std::vector<std::string> log = close_and_read(&p, main);
  set_hot_key("CTRL+ADD");
  EXPECT_NE(std::find(log.begin(), log.end(), "flags=8 key=0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "WARNING: Cannot register the hot key 'CTRL+PAGEUP'"),
            log.end());
}

}  // namespace
