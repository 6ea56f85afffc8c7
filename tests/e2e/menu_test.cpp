// The menu shows what can run: an item is grey exactly when the command table says its command
// cannot run now. Seen on the screen, as a user sees it: the File menu opened from the keyboard
// with no program loaded, its items' text dark only where the table allows the command.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "app/cmdtable.h"
#include "drive.h"
#include "engine/target.h"
#include "ui/cmdids.h"

namespace {

// The items of the File menu in the resource script, in order: their ids (0 for a separator).
std::vector<int> FileMenuIds() {
  std::map<std::string, int> ids;
  std::ifstream header(QK_COMMAND_IDS);
  const std::regex define("^#define (CM_\\w+) (\\d+)");
  std::smatch m;
  for (std::string line; std::getline(header, line);)
    if (std::regex_search(line, m, define)) ids[m[1]] = std::stoi(m[2]);
  std::ifstream rc(QK_RESOURCE_SCRIPT);
  std::vector<int> items;
  bool in_file = false;
  const std::regex item("MENUITEM (SEPARATOR|\"[^\"]*\", (\\w+))");
  for (std::string line; std::getline(rc, line);) {
    if (line.find("POPUP \"&File\"") != std::string::npos) in_file = true;
    if (in_file && line.find("END") != std::string::npos) break;
    if (in_file && std::regex_search(line, m, item))
      items.push_back(m[1] == "SEPARATOR" ? 0 : ids.count(m[2]) ? ids[m[2]] : -1);
  }
  return items;
}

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

TEST(MenuE2E, ItemsAreGreyExactlyWhereTheCommandTableSaysTheyCannotRun) {
  const std::vector<int> items = FileMenuIds();
  ASSERT_EQ(items.size(), 6u) << "Open executable, Open process, Restart, Close, -, Quit";
  // With no program: the first item the table lets run; every item above it must be grey.
  size_t first = items.size();
  for (size_t i = 0; i < items.size() && first == items.size(); i++)
    if (items[i] > 0 && CommandCanRun(items[i], RUN_None)) first = i;
  ASSERT_EQ(first, 5u) << "only Quit debugger runs without a program";
  EXPECT_FALSE(CommandCanRun(CM_Restart, RUN_None));
  EXPECT_TRUE(CommandCanRun(CM_Restart, RUN_Paused));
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
  // Open executable, Open process, Restart, Close, a separator, Quit debugger: the four above
  // the separator are grey, so no dark row lies above the last item (the separator is the
  // shortest entry, so the last item starts below five sevenths of the height).
  int height = r.bottom - r.top;
  for (int y : rows) EXPECT_GT(y, height * 5 / 7) << "dark text at row " << y << " of " << height;
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
}

}  // namespace
