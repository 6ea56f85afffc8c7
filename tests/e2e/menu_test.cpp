// The menu shows what works: the items of commands that are not built yet are greyed. Seen on
// the screen, as a user sees it: the File menu opened from the keyboard, its items' text dark
// only where the command is there (Restart, Close and Quit debugger; not the two Open items).
#include <gtest/gtest.h>

#include <cstring>

#include "drive.h"

namespace {

// The rows of a screen rectangle that hold dark (text-coloured) pixels.
std::vector<int> DarkRows(const RECT& r) {
  std::vector<int> rows;
  HDC screen = GetDC(nullptr);
  for (int y = r.top; y < r.bottom; y++) {
    for (int x = r.left; x < r.right; x++) {
      COLORREF c = GetPixel(screen, x, y);
      if ((GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100 < 90) {
        rows.push_back(y - r.top);
        break;
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return rows;
}

TEST(MenuE2E, CommandsNotBuiltYetAreGreyed) {
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "menu");
  ASSERT_TRUE(start_qk(&p, folder, "-quiet"));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  std::vector<HWND> popup;  // the menu's window, a top-level one of the menu class
  for (int attempt = 0; attempt < 5 && popup.empty(); attempt++) {
    PostMessageA(main, WM_SYSCOMMAND, SC_KEYMENU, 'f');  // Alt+F
    for (int i = 0; i < 40 && popup.empty(); i++, Sleep(50))
      popup = process_windows(p.pi.dwProcessId, "#32768");
  }
  ASSERT_EQ(popup.size(), 1u);
  RECT r;
  ASSERT_TRUE(GetWindowRect(popup[0], &r));
  // Drawn once its text shows; then read again so a half-drawn menu is not judged.
  std::vector<int> rows;
  for (int i = 0; i < 100 && rows.empty(); i++, Sleep(50)) rows = DarkRows(r);
  Sleep(300);
  rows = DarkRows(r);
  ASSERT_FALSE(rows.empty());
  // Open executable, Open process, Restart, Close, a separator, Quit debugger: the two Open
  // items are greyed, so no dark row lies in the top third of the menu.
  int height = r.bottom - r.top;
  for (int y : rows) EXPECT_GT(y, height / 3) << "dark text at row " << y << " of " << height;
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
}

}  // namespace
