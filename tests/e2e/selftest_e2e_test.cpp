// The self-test plug-in inside a real qk.exe debugging a real program: loaded by the plug-in
// manager from the plug-in folder, it exercises every group of the exported interface and logs
// one PASS or FAIL line per check; the debug information of the program is handed to it, that
// of the program's DLL to nobody; a plug-in with only a decorated init name is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drive.h"

namespace {

const char* const kKey = "SOFTWARE\\VexaDebugger";

void SetRegistryText(const char* name, const std::string& text) {
  HKEY h;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
      ERROR_SUCCESS);
  RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
  RegCloseKey(h);
}

// A registry text as it stands, or none (the value is missing).
bool GetRegistryText(const char* name, std::string* out) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  char text[1024];
  DWORD size = sizeof text, type = 0;
  const bool ok = RegQueryValueExA(h, name, nullptr, &type, (BYTE*)text, &size) == ERROR_SUCCESS &&
                  type == REG_SZ;
  RegCloseKey(h);
  if (ok) out->assign(text, strnlen(text, size));
  return ok;
}

void DeleteRegistryValue(const char* name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS) return;
  RegDeleteValueA(h, name);
  RegCloseKey(h);
}

// Puts the plug-in settings back as they were: qk.exe writes its settings at exit, and a later
// run must not find this test's plug-in folder.
struct RestorePluginSettings {
  bool had_path, had_order;
  std::string path, order;
  RestorePluginSettings() {
    had_path = GetRegistryText("PluginPath", &path);
    had_order = GetRegistryText("PluginOrder", &order);
  }
  ~RestorePluginSettings() {
    if (had_path)
      SetRegistryText("PluginPath", path);
    else
      DeleteRegistryValue("PluginPath");
    if (had_order)
      SetRegistryText("PluginOrder", order);
    else
      DeleteRegistryValue("PluginOrder");
  }
};

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

TEST(SelfTestE2E, SelfTestPluginPassesEveryCheck) {
  const std::string folder = make_run_folder(QK_EXE, "selftest");
  const std::string plugins = folder + "\\plugin";
  CreateDirectoryA(plugins.c_str(), nullptr);
  for (const char* dll : {"selftest.dll", "decorated.dll"})
    ASSERT_TRUE(CopyFileA((std::string(QK_SELFTEST_PLUGINS) + "\\" + dll).c_str(),
                          (plugins + "\\" + dll).c_str(), FALSE))
        << dll;
  // Other runs of qk.exe leave their own plug-in folder and order in the registry.
  RestorePluginSettings restore;
  SetRegistryText("PluginPath", plugins);
  SetRegistryText("PluginOrder", "");

  QkProcess p;
  const std::string target = std::string(QK_TARGETS) + "\\plugtarget.exe";
  ASSERT_TRUE(start_qk(&p, folder, "\"" + target + "\""));
  HWND main = find_main_window(p, 30000);
  ASSERT_NE(main, nullptr);
  std::vector<std::string> lines;
  std::string summary;
  // The checks run at the program's main; then it runs on and loads its DLL.
  for (DWORD until = GetTickCount() + 40000; GetTickCount() < until;) {
    Sleep(200);
    lines = log_texts(read_text_file(folder + "\\qk.log"));
    for (const std::string& l : lines)
      if (l.rfind("selftest: ", 0) == 0) summary = l;
    if (!summary.empty() && Has(lines, "No acceptable debug information found")) break;
  }
  PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  lines = log_texts(read_text_file(folder + "\\qk.log"));
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  ASSERT_FALSE(summary.empty()) << "the self-test never finished; log:\n" << all;

  int run = -1, failed = -1;
  ASSERT_EQ(sscanf(summary.c_str(), "selftest: %d checks run, %d failed", &run, &failed), 2);
  int passes = 0;
  for (const std::string& l : lines) {
    EXPECT_NE(l.rfind("FAIL ", 0), 0u) << l;
    passes += l.rfind("PASS ", 0) == 0;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(run, 30);
  EXPECT_EQ(passes, run) << all;

  EXPECT_TRUE(Has(lines, "PLUG-IN 'selftest.dll' is loaded.")) << all;
  EXPECT_FALSE(Has(lines, "PLUG-IN 'decorated.dll' is loaded.")) << all;
  EXPECT_TRUE(all.find("Module has no PLUGIN_Init function") != std::string::npos) << all;
  // The program's build id is accepted; its DLL's is offered and refused.
  EXPECT_TRUE(Has(lines, "Debugging information 2 with signature 'RSDS'")) << all;
  EXPECT_TRUE(Has(lines, "OK, debug information is loaded.")) << all;
  EXPECT_TRUE(Has(lines, "No acceptable debug information found")) << all;
}

}  // namespace
