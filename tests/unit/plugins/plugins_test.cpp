// The plug-in manager over made-up libraries: the order and enabling from PluginOrder, pruning,
// the folder scan, which entry points are called and when, commands, titles and the reload on a
// settings change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/notify.h"
#include "core/zone.h"
#include "plugins/commands.h"
#include "plugins/plugin.h"
#include "plugins/plugsys.h"
#include "settings/settings.h"

namespace {

std::vector<std::string> calls;  // what the made-up plug-ins saw, in order
const char* const kNames[] = {"a", "b", "c", "noinit", "evil"};
void* prop_window = nullptr;
std::string seen_parameters;
PluginRecord* seen_current = nullptr;

template <int N>
void QK_CALL Init() {
  calls.push_back(std::string("init ") + kNames[N]);
  if (N == 1) {  // b registers two commands and names itself
    RegisterPluginCommand("[go]   Go somewhere", [](char* p) {
      seen_parameters = p;
      seen_current = CurrentPlugin();
      p[0] = '!';  // the header gives plug-ins a writable text
    });
    RegisterPluginCommand("no brackets here", [](char* p) {
      calls.push_back("nameless");
      p[0] = '!';  // even an empty one: its terminator
    });
    RegisterPluginCommand("[go] second go", [](char*) { calls.push_back("second go"); });
    SetPluginTitle("B's own title");
  }
}
template <int N>
void QK_CALL Shutdown() {
  calls.push_back(std::string("shutdown ") + kNames[N]);
}
template <int N>
void QK_CALL Prop(void* window) {
  calls.push_back(std::string("prop ") + kNames[N]);
  prop_window = window;
}

template <int N>
const FakeSymbol* Full() {
  static const FakeSymbol s[] = {{"PLUGIN_Init", (void*)&Init<N>},
                                 {"PLUGIN_Shutdown", (void*)&Shutdown<N>},
                                 {"PLUGIN_Prop", (void*)&Prop<N>},
                                 {nullptr, nullptr}};
  return s;
}
const FakeSymbol kNoInit[] = {
    {"PLUGIN_Shutdown", (void*)&Shutdown<3>}, {"PLUGIN_Prop", (void*)&Prop<3>}, {nullptr, nullptr}};

class Plugins : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_ = zone_totals().blocks;
    notify_init();
    snprintf(PluginPath, sizeof PluginPath, "C:\\dbg\\plugin");
    PluginOrder[0] = 0;
    // The folder lists them in this order.
    plugsys_fake_add(PluginPath, "c.dll", Full<2>());
    plugsys_fake_add(PluginPath, "noinit.dll", kNoInit);
    plugsys_fake_add(PluginPath, "b.dll", Full<1>());
    plugsys_fake_add(PluginPath, "a.dll", Full<0>());
    // Only a load that escapes the folder would find these.
    plugsys_fake_add("C:\\dbg", "..\\evil.dll", Full<4>());
    plugsys_fake_add(PluginPath, "..\\evil.dll", Full<4>());
    plugsys_fake_add(PluginPath, "sub/evil.dll", Full<4>());
    CommandsInit();
    PluginsInit();
    calls.clear();
  }
  void TearDown() override {
    PluginsDone();
    CommandsDone();
    EXPECT_EQ(plugsys_fake_loaded(), 0) << "every DLL freed";
    plugsys_fake_clear();
    notify_done();
    EXPECT_EQ(zone_totals().blocks, blocks_);
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (int32_t i = 0; PluginAt(i); i++)
      out.push_back((PluginAt(i)->enabled ? "+" : "-") + std::string(PluginAt(i)->file_name) + " " +
                    PluginAt(i)->description);
    return out;
  }
  uint32_t blocks_ = 0;
};

using Strings = std::vector<std::string>;

TEST_F(Plugins, OrderFromTheSettingThenTheFolder) {
  snprintf(PluginOrder, sizeof PluginOrder, "-a.dll;+B.DLL;");
  LoadPlugins();
  EXPECT_EQ(Listed(), (Strings{"-a.dll Module is loaded but not enabled", "+B.DLL B's own title",
                               "+c.dll -", "+noinit.dll Module has no PLUGIN_Init function"}))
      << "b.dll from the scan is the B.DLL of the setting";
  EXPECT_EQ(calls, (Strings{"init b", "init c"}));
  EXPECT_STREQ(PluginOrder, "-a.dll;+B.DLL;");
  EXPECT_EQ(CurrentPlugin(), nullptr) << "current only during a call";

  // Properties: only for an enabled plug-in that has them.
  void* window = (void*)0x1234;
  SetPluginWindow(window);
  EXPECT_FALSE(PluginHasProperties(PluginAt(0)));
  EXPECT_FALSE(ShowPluginProperties(PluginAt(0)));
  EXPECT_TRUE(ShowPluginProperties(PluginAt(2)));
  EXPECT_EQ(prop_window, window);
  SetPluginWindow(nullptr);

  calls.clear();
  UnloadPlugins();
  EXPECT_EQ(calls, (Strings{"shutdown c", "shutdown b"}))
      << "reverse order, enabled and initialised only";
  EXPECT_EQ(PluginCount(), 0);
  EXPECT_EQ(plugsys_fake_loaded(), 0);
}

TEST_F(Plugins, EntriesThatDoNotLoadArePrunedAndTheNextStillLoads) {
  snprintf(PluginOrder, sizeof PluginOrder,
           "+a.dll;missing.dll;-b.dll\n..\\evil.dll;-sub/evil.dll;C:evil.dll;;+c.dll");
  LoadPlugins();
  EXPECT_STREQ(PluginOrder, "+a.dll;-b.dll\n;+c.dll");
  Strings names;
  for (int32_t i = 0; PluginAt(i); i++) names.push_back(PluginAt(i)->file_name);
  EXPECT_EQ(names, (Strings{"a.dll", "b.dll", "c.dll", "noinit.dll"}));
  EXPECT_EQ(calls, (Strings{"init a", "init c"})) << "nothing outside the folder was loaded";
  EXPECT_FALSE(LoadPlugin("..\\evil.dll", true));
  EXPECT_FALSE(LoadPlugin("sub/evil.dll", true));
}

TEST_F(Plugins, CommandsOfTheCurrentPlugin) {
  LoadPlugins();
  ASSERT_EQ(CommandCount(), 3);
  CommandRecord* go = CommandAt(0);
  EXPECT_STREQ(go->name, "go");
  EXPECT_STREQ(go->description, "Go somewhere");
  EXPECT_STREQ(go->plugin->file_name, "b.dll");
  EXPECT_STREQ(CommandAt(1)->name, "");
  EXPECT_STREQ(CommandAt(1)->description, "no brackets here");
  EXPECT_EQ(CommandAt(3), nullptr);

  char parameters[] = "x y";
  EXPECT_TRUE(RunCommand("go", parameters));
  EXPECT_EQ(seen_parameters, "x y");
  EXPECT_STREQ(parameters, "x y") << "the command wrote into its own copy";
  EXPECT_EQ(seen_current, go->plugin) << "the command's plug-in is current while it runs";
  calls.clear();
  EXPECT_TRUE(RunCommand("", ""));  // a literal: written to, it would fault
  EXPECT_EQ(calls, (Strings{"nameless"}));
  EXPECT_FALSE(RunCommand("Go", "")) << "names compare exactly";
  // Outside any plug-in call a title changes nothing.
  SetPluginTitle("nobody's");
  EXPECT_STREQ(go->plugin->description, "B's own title");
  UnloadPlugins();
  EXPECT_EQ(CommandCount(), 0);
}

int maps_read = 0, maps_forgotten = 0;

TEST_F(Plugins, MapFileIsForgottenForEveryPluginItWasReadFor) {
  // An active plug-in without PLUGIN_Shutdown: its map was read at PLUGIN_Init and must be let
  // go all the same, or every reload would leave one more load of it behind.
  static const FakeSymbol kInitOnly[] = {{"PLUGIN_Init", (void*)&Init<0>}, {nullptr, nullptr}};
  plugsys_fake_add("C:\\dbg\\solo", "solo.dll", kInitOnly);
  snprintf(PluginPath, sizeof PluginPath, "C:\\dbg\\solo");
  SetPluginMapHooks([](void*) { maps_read++; }, [](void*) { maps_forgotten++; });
  for (int reload = 0; reload < 3; reload++) {
    LoadPlugins();
    UnloadPlugins();
  }
  SetPluginMapHooks(nullptr, nullptr);
  EXPECT_EQ(maps_read, 3);
  EXPECT_EQ(maps_forgotten, 3);
}

TEST_F(Plugins, SettingsChangeReloadsInTheNewOrder) {
  settings_init();
  snprintf(PluginPath, sizeof PluginPath, "C:\\dbg\\plugin");
  snprintf(PluginOrder, sizeof PluginOrder, "+a.dll;");
  TakeSettingsSnapshot(false);
  DispatchNotifications();
  LoadPlugins();
  calls.clear();
  snprintf(PluginOrder, sizeof PluginOrder, "-c.dll;+b.dll;");
  TakeSettingsSnapshot(true);
  DispatchNotifications();
  // Loaded as a, then the folder's c, noinit and b; reloaded as c (disabled), b, noinit, a.
  EXPECT_EQ(calls, (Strings{"shutdown b", "shutdown c", "shutdown a", "init b", "init a"}));
  ASSERT_EQ(PluginCount(), 4);
  char order[64];
  const PluginRecord* list[] = {PluginAt(0), PluginAt(1), PluginAt(2), PluginAt(3)};
  EXPECT_TRUE(WritePluginOrder(list, 4, order, sizeof order));
  EXPECT_STREQ(order, "-c.dll;+b.dll;+noinit.dll;+a.dll;");
  EXPECT_FALSE(WritePluginOrder(list, 4, order, 20));
  EXPECT_STREQ(order, "");
  calls.clear();
  TakeSettingsSnapshot(true);  // nothing changed: no reload
  DispatchNotifications();
  EXPECT_TRUE(calls.empty());
  UnloadPlugins();
  settings_done();
}

// Plug-ins whose code faults: one in PLUGIN_Init (after registering a command), one in its
// command. Each is caught, disabled with its commands, and stays off through a reload.
void QK_CALL FaultyInit() {
  calls.push_back("init faulty");
  RegisterPluginCommand("[left] registered before the fault", [](char*) {});
  plugsys_fake_fault(0xC0000005, 0x1234);
}
void QK_CALL FaultyShutdown() { calls.push_back("shutdown faulty"); }
void QK_CALL CommandInit() {
  calls.push_back("init cmd");
  RegisterPluginCommand("[boom] faults", [](char*) {
    calls.push_back("boom");
    plugsys_fake_fault(0xC0000094, 0x5678);
  });
}
void QK_CALL CommandShutdown() { calls.push_back("shutdown cmd"); }

TEST_F(Plugins, FaultsAreCaughtAndThePluginStaysOffUntilTheNextStart) {
  static const FakeSymbol kFaulty[] = {{"PLUGIN_Init", (void*)&FaultyInit},
                                       {"PLUGIN_Shutdown", (void*)&FaultyShutdown},
                                       {nullptr, nullptr}};
  static const FakeSymbol kCommand[] = {{"PLUGIN_Init", (void*)&CommandInit},
                                        {"PLUGIN_Shutdown", (void*)&CommandShutdown},
                                        {nullptr, nullptr}};
  snprintf(PluginPath, sizeof PluginPath, "C:\\dbg\\faults");
  plugsys_fake_add(PluginPath, "faulty.dll", kFaulty);
  plugsys_fake_add(PluginPath, "cmd.dll", kCommand);
  plugsys_fake_add(PluginPath, "a.dll", Full<0>());
  LoadPlugins();
  EXPECT_EQ(calls, (Strings{"init faulty", "init cmd", "init a"})) << "loading goes on";
  EXPECT_EQ(CurrentPlugin(), nullptr) << "the fault did not leave it current";
  const std::string off = "Disabled after a fault until the debugger is started again";
  EXPECT_EQ(Listed(), (Strings{"-faulty.dll " + off, "+cmd.dll -", "+a.dll -"}));
  ASSERT_EQ(CommandCount(), 1) << "the faulty plug-in's command went with it";
  EXPECT_STREQ(CommandAt(0)->name, "boom");

  calls.clear();
  EXPECT_FALSE(RunCommand("boom", ""));
  EXPECT_EQ(calls, (Strings{"boom"}));
  EXPECT_EQ(CurrentPlugin(), nullptr);
  EXPECT_EQ(CommandCount(), 0);
  EXPECT_TRUE(PluginFaulted("CMD.DLL"));
  EXPECT_FALSE(PluginFaulted("a.dll"));

  // Neither is called again: not at unload, not after a reload.
  calls.clear();
  UnloadPlugins();
  LoadPlugins();
  EXPECT_EQ(calls, (Strings{"shutdown a", "init a"}));
  EXPECT_EQ(Listed(), (Strings{"-faulty.dll " + off, "-cmd.dll " + off, "+a.dll -"}));
  UnloadPlugins();
}

}  // namespace
