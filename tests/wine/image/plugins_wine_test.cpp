// The plug-in manager with real plug-in DLLs built beside the tests: a.dll, b.dll, c.dll and
// noinit.dll in one folder. The plug-ins report to this program through its exports.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/notify.h"
#include "plugins/commands.h"
#include "plugins/plugin.h"
#include "settings/settings.h"

namespace {
std::vector<std::string> calls;  // what the plug-ins reported, in order
}

// Called by the plug-ins through GetProcAddress on this program.
extern "C" __declspec(dllexport) void __cdecl TestRecord(const char* text) {
  calls.push_back(text);
}
extern "C" __declspec(dllexport) void __cdecl TestRegisterCommand(const char* title, HPROC proc) {
  RegisterPluginCommand(title, proc);
}
extern "C" __declspec(dllexport) void __cdecl TestSetTitle(const char* text) {
  SetPluginTitle(text);
}

namespace {

using Strings = std::vector<std::string>;

std::string LogText() {
  std::ifstream in(log_path(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class PluginsWine : public ::testing::Test {
 protected:
  void SetUp() override {
    log_open();
    notify_init();
    CommandsInit();
    PluginsInit();
    snprintf(PluginPath, sizeof PluginPath, "%s", QK_PLUGINS);
    calls.clear();
  }
  void TearDown() override {
    PluginsDone();
    CommandsDone();
    notify_done();
    log_close();
  }
};

TEST_F(PluginsWine, OrderEnablingPruningCommandsAndShutdown) {
  snprintf(PluginOrder, sizeof PluginOrder, "-a.dll;+missing.dll;+b.dll");
  LoadPlugins();
  EXPECT_STREQ(PluginOrder, "-a.dll;+b.dll") << "the missing entry is pruned";
  ASSERT_EQ(PluginCount(), 4);
  Strings listed;
  for (int32_t i = 0; i < PluginCount(); i++)
    listed.push_back(std::string(PluginAt(i)->enabled ? "+" : "-") + PluginAt(i)->file_name);
  // a (disabled), b, then the folder's others in the order the system lists them.
  ASSERT_EQ(listed[0], "-a.dll");
  ASSERT_EQ(listed[1], "+b.dll");
  EXPECT_TRUE((listed[2] == "+c.dll" && listed[3] == "+noinit.dll") ||
              (listed[2] == "+noinit.dll" && listed[3] == "+c.dll"));
  EXPECT_EQ(calls, (Strings{"init b", "init c"}));
  EXPECT_STREQ(PluginAt(1)->description, "plug-in b") << "QK_SetTitle during PLUGIN_Init";
  EXPECT_STREQ(PluginAt(0)->description, "Module is loaded but not enabled");

  // The plug-in without PLUGIN_Init: listed, its line logged, never called.
  PluginRecord* noinit = PluginAt(listed[2] == "+noinit.dll" ? 2 : 3);
  EXPECT_STREQ(noinit->description, "Module has no PLUGIN_Init function");
  EXPECT_NE(noinit->shutdown, nullptr);
  std::string log = LogText();
  EXPECT_NE(log.find("noinit.dll: Module has no PLUGIN_Init function\n"), std::string::npos) << log;
  EXPECT_NE(log.find("PLUG-IN 'b.dll' is loaded.\n"), std::string::npos);
  EXPECT_EQ(log.find("PLUG-IN 'a.dll' is loaded."), std::string::npos);

  // b's command, found by CommandAt and run with its plug-in current.
  ASSERT_EQ(CommandCount(), 1);
  CommandRecord* c = CommandAt(0);
  EXPECT_STREQ(c->name, "bcmd");
  EXPECT_STREQ(c->description, "b's command");
  EXPECT_EQ(c->plugin, PluginAt(1));
  calls.clear();
  EXPECT_TRUE(RunCommand("bcmd", "1 2"));
  EXPECT_EQ(calls, (Strings{"command(1 2) b"}));

  // Shutdown in reverse load order, only the active ones; every DLL is freed.
  calls.clear();
  UnloadPlugins();
  EXPECT_EQ(calls, (Strings{"shutdown c", "shutdown b"}));
  EXPECT_EQ(CommandCount(), 0);
  EXPECT_EQ(GetModuleHandleA((std::string(QK_PLUGINS) + "\\b.dll").c_str()), nullptr);
}

TEST_F(PluginsWine, NamesOutsideTheFolderAreRefused) {
  // The fixture folder's parent holds no plug-ins, but a path out of the folder must not even
  // be tried: the entries go and nothing is loaded from elsewhere.
  snprintf(PluginOrder, sizeof PluginOrder, "+..\\plugin_fixtures\\a.dll;+%s\\a.dll;+b.dll",
           QK_PLUGINS);
  LoadPlugins();
  EXPECT_STREQ(PluginOrder, "+b.dll");
  EXPECT_STREQ(PluginAt(0)->file_name, "b.dll");
  UnloadPlugins();
}

}  // namespace
