// qk.exe loads the plug-ins of its plug-in folder in the PluginOrder order when its main window
// is created, and unloads them when it closes. The folder and the order are put in the
// registry before the start and taken out again after it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "drive.h"

namespace {

constexpr const char* kKey = "Software\\VexaDebugger";

void SetText(const char* name, const std::string& text) {
  HKEY h;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
  RegCloseKey(h);
}

std::string GetText(const char* name) {
  char value[600] = {};
  DWORD size = sizeof value - 1;
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h) != ERROR_SUCCESS) return "";
  RegQueryValueExA(h, name, nullptr, nullptr, (BYTE*)value, &size);
  RegCloseKey(h);
  return value;
}

void Forget(const char* name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
  RegDeleteValueA(h, name);
  RegCloseKey(h);
}

size_t Find(const std::vector<std::string>& lines, const std::string& want) {
  auto at = std::find(lines.begin(), lines.end(), want);
  return at == lines.end() ? 0 : (size_t)(at - lines.begin()) + 1;
}

TEST(PluginsE2E, FolderIsLoadedAtStartInItsOrderAndPrunedOfMissingEntries) {
  SetText("PluginPath", QK_PLUGINS);
  SetText("PluginOrder", "-a.dll;+gone.dll;+b.dll;");
  QkProcess p;
  std::string folder = make_run_folder(QK_EXE, "plugins");
  ASSERT_TRUE(start_qk(&p, folder, "-quiet"));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  std::string order = GetText("PluginOrder");
  Forget("PluginPath");
  Forget("PluginOrder");

  std::vector<std::string> lines = log_texts(read_text_file(folder + "\\qk.log"));
  size_t window = Find(lines, "Creating main window...");
  size_t loop = Find(lines, "Starting main loop");
  ASSERT_NE(window, 0u);
  size_t a = Find(lines, "a.dll: Module is loaded but not enabled");
  size_t b = Find(lines, "PLUG-IN 'b.dll' is loaded.");
  size_t c = Find(lines, "PLUG-IN 'c.dll' is loaded.");
  size_t noinit = Find(lines, "noinit.dll: Module has no PLUGIN_Init function");
  EXPECT_TRUE(window < a && a < b && b < c && c < loop) << a << " " << b << " " << c;
  EXPECT_TRUE(window < noinit && noinit < loop);
  EXPECT_EQ(Find(lines, "PLUG-IN 'a.dll' is loaded."), 0u) << "a disabled plug-in is not called";
  // The missing entry left the setting, which the shutdown wrote back.
  EXPECT_EQ(order, "-a.dll;+b.dll;");
}

}  // namespace
