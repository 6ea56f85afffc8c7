// Settings: text forms of the four kinds, the options file beside a program, the change
// detector.
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/notify.h"
#include "core/zone.h"
#include "log_capture.h"
#include "settings/optfile.h"

extern bool sys_confirm_answer;  // the native seam's answer to the overwrite question

namespace {

// Binary mode keeps carriage returns visible to the comparisons. A file that is not there reads as
// an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The unnamed stream closes at the end of the statement, so the whole text is in the file before
// the code under test opens it.
void write_all(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Settings are looked up by the address of their variable, so callers pass arrays by name and
// single values with &.
std::string text_of(const void* variable) {
  char out[MAXSETTINGTEXT];
  setting_text(setting_of(variable), out, sizeof out);
  return out;
}

void parse_into(const void* variable, const std::string& text) {
  setting_parse(setting_of(variable), text.c_str());
}

// Settings started over for every test, in a folder of its own that holds the program.
struct Settings : ::testing::Test {
  std::string folder;
  std::string program;
  std::string ini;
  uint32_t blocks_before = 0;

  // The block count is taken before anything is set up, so that TearDown can compare it once
  // everything is shut down again.
  void SetUp() override {
    blocks_before = zone_totals().blocks;
    notify_init();
    InitSettings();
    // The process id and the test name keep runs at the same time out of each other's folders.
    folder = (std::filesystem::temp_directory_path() /
              ("qk-settings-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                 .string();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Only the path matters: the options file is looked for beside it, and no app.exe is written.
    program = folder + "/app.exe";
    ini = folder + "/qk.ini";
  }
  void TearDown() override {
    ShutdownSettings();
    notify_done();
    std::filesystem::remove_all(folder);
    EXPECT_EQ(zone_totals().blocks, blocks_before);
  }
};

TEST_F(Settings, TableHoldsTheDefaultsInOrder) {
  ASSERT_EQ(setting_count(), 65);
  EXPECT_STREQ(setting_at(0)->name, "WriteReadOnly");
  EXPECT_STREQ(setting_at(64)->name, "LastLineHistory");
  EXPECT_EQ(text_of(HotKey), "CTRL+ADD");
  EXPECT_EQ(text_of(WorkspaceFilename), "qk.job");
  EXPECT_EQ(text_of(OptionsFilename), "qk.ini");
  EXPECT_EQ(text_of(LogFilter), "Error, Warn, Info, Debug");
  EXPECT_EQ(text_of(&ConsolePosition), "30 30 400 600");
  EXPECT_EQ(text_of(&ModuleComparizonMethod), "2");
  EXPECT_EQ(text_of(&WatchWidth), "300");
  // The window takes the desktop less a sixth on each side (the native desktop is 1920x1080).
  EXPECT_EQ(text_of(&Position), "320 180 1600 900");
  EXPECT_EQ(text_of(CommandLineInterpreter), "/usr/bin\\cmd.exe /C");
  // The expected folder is built from the working directory, so the test does not depend on where
  // it is started.
  EXPECT_EQ(std::string(PluginPath), std::filesystem::current_path().string() + "\\plugin");
  EXPECT_EQ(std::string(LogFilename).substr(std::string(LogFilename).size() - 4), ".log");
  EXPECT_EQ(setting_of(&SourceSearchPaths)->size, 2048u);
  EXPECT_EQ(setting_of(Arguments)->size, 260u);
}

TEST_F(Settings, TextFormsOfTheFourKindsReadBack) {
  // One text to read and the form expected back. A null form stands for the long text cut to its
  // buffer.
  struct Form {
    const void* variable;
    const char* text;  // read
    const char* form;  // its text form afterwards
  };
  const std::string long_text(300, 't');
  const std::string paths(2000, 'p');
  // The rows run in order and share their variables. Numbers of a position follow C notation, so
  // 0x10 gives 16 and 010 gives 8. The last row has only two numbers and must find the values the
  // row before it left.
  const Form forms[] = {
      {&ShowMMX, "1", "1"},
      {&ShowMMX, "  7 and more", "7"},
      {&WatchWidth, "-42", "-42"},
      {&WatchWidth, "123abc", "123"},
      {&WatchWidth, "none", "0"},
      {HotKey, "ALT+F12", "ALT+F12"},
      {Arguments, "", ""},
      {Arguments, long_text.c_str(), nullptr},  // cut to the buffer
      {SourceSearchPaths, paths.c_str(), paths.c_str()},
      {&NavigatorPosition, "1 2 3 4", "1 2 3 4"},
      {&NavigatorPosition, "0x10 -5 010 7", "16 -5 8 7"},
      {&NavigatorPosition, "9 9", "16 -5 8 7"},  // incomplete: left as it was
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(std::string(setting_of(f.variable)->name) + " <- " + f.text);
    parse_into(f.variable, f.text);
    if (f.form)
      EXPECT_EQ(text_of(f.variable), f.form);
    else
      EXPECT_EQ(text_of(f.variable), long_text.substr(0, 259));
  }
}

TEST_F(Settings, OptionsFileMaskIsRelativeToTheProgram) {
  struct Mask {
    const char* mask;
    const char* program;
    const char* path;
  };
  const Mask masks[] = {
      {"qk.ini", "C:\\work\\app.exe", "C:\\work\\qk.ini"},
      {"*.ini", "C:\\work\\app.v2.exe", "C:\\work\\app.v2.ini"},
      {"cfg\\*-*.ini", "C:\\work\\app.exe", "C:\\work\\cfg\\app-app.ini"},
      {"D:\\cfg\\*.ini", "C:\\work\\app.exe", "D:\\cfg\\app.ini"},
      {"qk.ini", "", "qk.ini"},
  };
  char out[260];
  for (const Mask& m : masks) {
    EXPECT_TRUE(opt_full_path(m.mask, m.program, out, sizeof out)) << m.mask;
    EXPECT_STREQ(out, m.path);
  }
  // The path would be 3 + 250 + 8 = 261 characters, too long for the 260 bytes. The call must then
  // fail and leave an empty string, not a cut path.
  std::string deep = "C:\\" + std::string(250, 'd') + "\\app.exe";
  EXPECT_FALSE(opt_full_path("*.ini", deep.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(Settings, OptionsFileKeepsMultiLineValuesAndForeignLines) {
  // A tab and a backslash continue the value of the line before. The text also has a colon in
  // place of the equals sign and one line with a carriage return, to show that both are read.
  write_all(ini,
            "; my own notes\n"
            "Arguments=first line\n"
            "\t\\second line\n"
            "Unknown=kept\n"
            "\t\\with its continuation\n"
            "WatchWidth:77\n"
            "\n"
            "HotKey=ALT+F1\r\n");
  ReadOptionsFile(program.c_str());
  EXPECT_STREQ(Arguments, "first line\nsecond line");
  EXPECT_EQ(WatchWidth, 77);
  EXPECT_STREQ(HotKey, "ALT+F1");  // cut at the carriage return
  EXPECT_TRUE(setting_of(Arguments)->from_file);
  EXPECT_FALSE(setting_of(LogFilter)->from_file);

  strcpy(Arguments, "one\ntwo\nthree");
  WriteOptionsFile(program.c_str());
  // Each setting is rewritten where it stood, with its old continuation lines replaced: Arguments
  // grows from two lines to three. The colon and the carriage return become the plain form, while
  // the comment, the blank line and the unknown name with its continuation stay.
  EXPECT_EQ(read_all(ini),
            "; my own notes\n"
            "Arguments=one\n"
            "\t\\two\n"
            "\t\\three\n"
            "Unknown=kept\n"
            "\t\\with its continuation\n"
            "WatchWidth=77\n"
            "\n"
            "HotKey=ALT+F1\n");

  // Starts the settings over before the file is read again, to show that the three lines survive
  // the round trip.
  InitSettings();
  ReadOptionsFile(program.c_str());
  EXPECT_STREQ(Arguments, "one\ntwo\nthree");
}

TEST_F(Settings, ValueLongerThanALineBufferSurvivesTheFile) {
  std::string paths;
  while (paths.size() < 2000) paths += "C:\\src\\part" + std::to_string(paths.size()) + ";";
  // The loop adds whole parts and can overshoot, so the text is cut to exactly 2000 characters,
  // which fits the 2048-byte setting. Each part carries its own offset, so a lost or repeated
  // piece would show.
  paths.resize(2000);
  write_all(ini, "SourceSearchPaths=" + paths + "\nLastGlobal=WinMain\n");
  ReadOptionsFile(program.c_str());
  EXPECT_EQ(std::string(SourceSearchPaths), paths);
  // The setting after the long line shows that reading went on at the right place.
  EXPECT_STREQ(LastGlobal, "WinMain");
}

TEST_F(Settings, OptionsFileCannotChooseWhatTheDebuggerLoadsOrRuns) {
  std::string plugin = PluginPath, shell = CommandLineInterpreter;
  // The last line is an ordinary setting, which must still be read after the three refused ones.
  std::string file =
      "PluginPath=\\\\evil\\share\nPluginOrder=evil.dll\nCommandLineInterpreter=evil.exe\n"
      "LastGlobal=start\n";
  write_all(ini, file);
  std::vector<std::string> lines = logged_lines([&] { ReadOptionsFile(program.c_str()); });
  EXPECT_EQ(std::string(PluginPath), plugin);
  EXPECT_STREQ(PluginOrder, "");
  EXPECT_EQ(std::string(CommandLineInterpreter), shell);
  EXPECT_STREQ(LastGlobal, "start");
  std::vector<std::string> warnings;
  for (const char* name : {"PluginPath", "PluginOrder", "CommandLineInterpreter"})
    warnings.push_back("WARNING: Options file '" + ini + "' sets " + name +
                       ", which is taken from the registry only; ignored");
  // Comparing the whole list proves one warning for each refused name, in file order, and nothing
  // else logged.
  EXPECT_EQ(lines, warnings);
  // Written back as they stood: they are the user's lines, not ours.
  strcpy(LastGlobal, "main2");
  WriteOptionsFile(program.c_str());
  EXPECT_EQ(read_all(ini),
            "PluginPath=\\\\evil\\share\nPluginOrder=evil.dll\nCommandLineInterpreter=evil.exe\n"
            "LastGlobal=main2\n");
}

TEST_F(Settings, NothingFromFileWritesNoFile) {
  // No setting has come from a file yet, so there is nothing to write and no file may appear.
  WriteOptionsFile(program.c_str());
  EXPECT_FALSE(std::filesystem::exists(ini));
  write_all(ini, "Foreign=1\nno equals sign here\n");
  ReadOptionsFile(program.c_str());
  WriteOptionsFile(program.c_str());
  // Neither line names a setting, so the file must come back byte for byte.
  EXPECT_EQ(read_all(ini), "Foreign=1\nno equals sign here\n");
}

TEST_F(Settings, FlushAsksBeforeOverwritingAndWritesAllButRegistryOnly) {
  write_all(ini, "Mine=1\n");
  // With the answer no, the file stays as it was and the settings are not marked as coming from
  // it.
  sys_confirm_answer = false;
  FlushOptionsFile(program.c_str());
  EXPECT_EQ(read_all(ini), "Mine=1\n");
  EXPECT_FALSE(setting_of(HotKey)->from_file);

  sys_confirm_answer = true;
  FlushOptionsFile(program.c_str());
  std::string text = read_all(ini);
  // Finding the text at position 0 makes this a test of how the file begins: the existing line
  // stays first and the settings follow in table order.
  EXPECT_EQ(text.rfind("Mine=1\nWriteReadOnly=0\nShowMMX=0\n", 0), 0u) << text;
  // The newline in front ties the name to the start of a line.
  EXPECT_NE(text.find("\nHotKey=CTRL+ADD\n"), std::string::npos);
  EXPECT_NE(text.find("\nConsolePosition=30 30 400 600\n"), std::string::npos);
  EXPECT_EQ(text.find("PluginPath"), std::string::npos);
  EXPECT_EQ(text.find("CommandLineInterpreter"), std::string::npos);
}

int deliveries;  // calls of the subscriber below
// Counts a call only if it delivers NTF_Settings, so other notifications leave the number alone.
void count_delivery(uint32_t) { deliveries += IsNotified(NTF_Settings); }

TEST_F(Settings, SnapshotMarksOnlyWhatChanged) {
  deliveries = 0;
  Subscribe(count_delivery, 0);
  // The argument false still raises the notification but leaves each setting unmarked.
  TakeSettingsSnapshot(false);  // first snapshot: everything differs, nothing is marked
  DispatchNotifications();
  EXPECT_EQ(deliveries, 1);
  for (int i = 0; i < setting_count(); i++) EXPECT_FALSE(setting_at(i)->changed);

  strcpy(HotKey, "CTRL+F5");
  TakeSettingsSnapshot(true);
  DispatchNotifications();
  EXPECT_EQ(deliveries, 2);
  EXPECT_TRUE(SettingChanged(HotKey));
  EXPECT_FALSE(SettingChanged(&MasterMode));
  int marked = 0;
  for (int i = 0; i < setting_count(); i++) marked += setting_at(i)->changed;
  // The sum over the whole table shows that HotKey alone carries the mark.
  EXPECT_EQ(marked, 1);

  TakeSettingsSnapshot(true);  // no change: nothing raised, the mark goes
  DispatchNotifications();
  EXPECT_EQ(deliveries, 2);
  EXPECT_FALSE(SettingChanged(HotKey));
  static int not_a_setting;
  // An address that belongs to no setting counts as unchanged.
  EXPECT_FALSE(SettingChanged(&not_a_setting));
  Unsubscribe(count_delivery, 0);
}

}  // namespace
