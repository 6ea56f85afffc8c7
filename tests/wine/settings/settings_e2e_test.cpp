// qk.exe and its registry key across runs: the first run on an empty key writes every setting
// with its default, a value changed between runs is used and written back, long values survive,
// and the command line's requests and warnings show.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drive.h"

namespace {

// Runs qk.exe as a separate process and checks what it leaves in the current user's registry key,
// its log and its options file. run_qk carries one run from start to exit and returns the log's
// texts, while value and set_value read and change the key between runs. The key is fixed and
// shared by all the tests, so two of them running at once would overwrite each other's values.
// Only the first test clears it; the others start from whatever earlier runs left and set the
// values they depend on themselves.
constexpr const char* kKey = "Software\\VexaDebugger";

// Used twice: delete_key removes these values, and the first-run test demands that each of them
// exists afterwards.
const char* const kNames[] = {"WriteReadOnly",
                              "ShowMMX",
                              "ShowFormatWarning",
                              "WatchWidth",
                              "SymbolFilter",
                              "ContextHelpDelay",
                              "CpuViewMode",
                              "Arguments",
                              "ArgumentsHistory",
                              "WorkspaceFilename",
                              "OptionsFilename",
                              "LastOpenFilter",
                              "LastProcess",
                              "LastModule",
                              "LastGlobal",
                              "LastCommentExpression",
                              "LastBreakpointExpression",
                              "LastCommand",
                              "LastExpression",
                              "LastFill",
                              "LastInsert",
                              "LastExpressionHistory",
                              "LastValueHistory",
                              "LastFillHistory",
                              "LastInsertHistory",
                              "CodeJump",
                              "CodeJumpHistory",
                              "DataJump",
                              "DataJumpHistory",
                              "DataSearch",
                              "DataSearchHistory",
                              "CodeSearch",
                              "CodeSearchHistory",
                              "SourceSearch",
                              "SourceSearchHistory",
                              "LogSearch",
                              "LogSearchHistory",
                              "LogGoto",
                              "LogGotoHistory",
                              "LogFilter",
                              "PluginPath",
                              "SearchSourceInSubfolders",
                              "SourceSearchPaths",
                              "Position",
                              "NavigatorPosition",
                              "PluginControlPosition",
                              "ConsolePosition",
                              "TraceOverLibraryCalls",
                              "HotKey",
                              "ExecuteStartupCode",
                              "ViewCPUBytes",
                              "ShowStdMenu",
                              "MasterMode",
                              "CommentComparizonMethod",
                              "BreakComparizonMethod",
                              "ModuleComparizonMethod",
                              "WindowComparizonMethod",
                              "ThreadComparizonMethod",
                              "ProcessComparizonMethod",
                              "LogFilename",
                              "HyperlinkSymbols",
                              "CommandLineInterpreter",
                              "PluginOrder",
                              "LastLine",
                              "LastLineHistory"};

// Every value of the key, type REG_SZ, as text ("<missing>" or "<type N>" otherwise).
std::string value(const char* name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h) != ERROR_SUCCESS) return "<no key>";
  // A value longer than this buffer makes the query fail and is reported as "<missing>".
  std::vector<char> data(70000);
  DWORD type = 0, size = (DWORD)data.size();
  LONG rc = RegQueryValueExA(h, name, nullptr, &type, (BYTE*)data.data(), &size);
  RegCloseKey(h);
  if (rc != ERROR_SUCCESS) return "<missing>";
  if (type != REG_SZ) return "<type " + std::to_string(type) + ">";
  // The size is tested first because data[size - 1] has no valid index at size 0. An empty setting
  // is stored as a lone NUL, size 1, and comes back as "".
  if (size == 0 || data[size - 1] != 0) return "<no NUL>";
  return std::string(data.data(), size - 1);
}

void set_value(const char* name, const std::string& text) {
  HKEY h;
  // A failed ASSERT leaves only this function; the calling test goes on with the value unset.
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
      ERROR_SUCCESS);
  // The extra byte is the terminating NUL, without which value() would answer "<no NUL>".
  RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
  RegCloseKey(h);
}

// An empty key, as on a machine where the debugger never ran.
void delete_key() {
  HKEY h;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &h) == ERROR_SUCCESS) {
    // The values go one by one because RegDeleteKeyA refuses a key that has subkeys; even then
    // these settings are gone.
    for (const char* name : kNames) RegDeleteValueA(h, name);
    RegDeleteValueA(h, "RecentFiles");
    RegCloseKey(h);
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
}

// One run of qk.exe with `arguments`: `while_open` sees its main window, then WM_CLOSE.
std::vector<std::string> run_qk(const std::string& folder, const std::string& arguments,
                                void (*while_open)(HWND) = nullptr) {
  QkProcess p;
  EXPECT_TRUE(start_qk(&p, folder, arguments));
  HWND main = find_main_window(p, 30000);
  EXPECT_NE(main, nullptr);
  // while_open is a plain function pointer, so only lambdas without captures can be passed. The
  // null tests are done by hand because ASSERT macros cannot be used in a function that returns a
  // value.
  if (main && while_open) while_open(main);
  // Posted, not sent: the call returns at once, and wait_exit below is what waits for the
  // shutdown.
  if (main) PostMessageA(main, WM_CLOSE, 0, 0);
  EXPECT_EQ(wait_exit(&p, 30000), 0u);
  close_process(&p);
  // Read only after the process has exited, so that the lines logged during shutdown, such as
  // "Bye!", are included.
  return log_texts(read_text_file(folder + "\\qk.log"));
}

TEST(SettingsRuns, FirstRunWritesEverySettingWithItsDefault) {
  delete_key();
  std::string folder = make_run_folder(QK_EXE, "settings-first");
  std::vector<std::string> log = run_qk(folder, "");
  // Stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "Bye!");

  // rfind with position 0 matches only at the start of the text, so "<missing>" or "<type 4>"
  // fails while a "<" further inside a value would not.
  for (const char* name : kNames) EXPECT_EQ(value(name).rfind("<", 0), std::string::npos) << name;
  const std::pair<const char*, std::string> defaults[] = {
      {"HotKey", "CTRL+ADD"},
      {"WorkspaceFilename", "qk.job"},
      {"OptionsFilename", "qk.ini"},
      {"LogFilter", "Error, Warn, Info, Debug"},
      {"ConsolePosition", "30 30 400 600"},
      {"ModuleComparizonMethod", "2"},
      {"WatchWidth", "300"},
      {"ShowStdMenu", "1"},
      {"MasterMode", "0"},
      {"LastGlobal", "main"},
      {"CodeJump", "main"},
      {"NavigatorPosition", "0 0 0 0"},
      {"SourceSearchPaths", ""},
      {"PluginPath", folder + "\\plugin"},
      {"LogFilename", folder + "\\qk.log"},
  };
  // Compared as the registry's text, so numbers and rectangles are checked in the form they are
  // stored in.
  for (const auto& [name, text] : defaults) EXPECT_EQ(value(name), text) << name;
  char system[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  EXPECT_EQ(value("CommandLineInterpreter"), std::string(system) + "\\cmd.exe /C");
  // The window took the desktop less a sixth on each side, and kept it.
  RECT d;
  GetWindowRect(GetDesktopWindow(), &d);
  // Integer division decides the exact numbers: a 1024 by 768 desktop at 0,0 gives w / 6 = 170 and
  // h / 6 = 128, hence "170 128 854 640". The last two are the right and bottom edges, not a width
  // and height.
  int w = d.right - d.left, h = d.bottom - d.top;
  char position[64];
  snprintf(position, sizeof position, "%ld %ld %ld %ld", d.left + w / 6, d.top + h / 6,
           d.right - w / 6, d.bottom - h / 6);
  EXPECT_EQ(value("Position"), position);
}

TEST(SettingsRuns, ValueChangedBetweenRunsIsUsedAndWrittenBack) {
  std::string folder = make_run_folder(QK_EXE, "settings-again");
  run_qk(folder, "");
  std::string paths;
  // Appends whole entries until there are at least 2000 characters; the resize then cuts the last
  // one so that the length is exactly 2000.
  for (int i = 0; paths.size() < 2000; i++) paths += "C:\\sources\\part" + std::to_string(i) + ";";
  paths.resize(2000);
  // Left, top, right and bottom, so the window should be 640 wide and 480 high.
  set_value("Position", "100 120 740 600");
  set_value("SourceSearchPaths", paths);
  set_value("LastGlobal", "WinMain");
  run_qk(folder, "", [](HWND main) {
    RECT r;
    GetWindowRect(main, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 120);
    EXPECT_EQ(r.right, 740);
    EXPECT_EQ(r.bottom, 600);
  });
  // The window was not moved during the run, so closing must write back the same rectangle that
  // was read.
  EXPECT_EQ(value("Position"), "100 120 740 600");
  EXPECT_EQ(value("LastGlobal"), "WinMain");
  EXPECT_EQ(value("SourceSearchPaths"), paths);
  run_qk(folder, "");  // and once more: nothing is lost at a restart
  EXPECT_EQ(value("SourceSearchPaths"), paths);
}

TEST(SettingsRuns, CommandLineRequestsAndWarningsShow) {
  std::string folder = make_run_folder(QK_EXE, "settings-cmdline");
  std::vector<std::string> log = run_qk(folder, "-maximize -bogus=1", [](HWND main) {
    // Generous: on a loaded two-core machine Wine can take seconds to carry it out.
    for (int i = 0; i < 400 && !IsZoomed(main); i++) Sleep(50);
    // The wait gives up after 400 sleeps of 50 ms, about 20 seconds, so the state is asked once
    // more to tell success from a timeout.
    EXPECT_TRUE(IsZoomed(main));
  });
  // Matches whole log lines, not parts of them.
  auto has = [&](const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
  };
  // The program's own path is quoted and the arguments follow unchanged; "-bogus=1" is then split
  // at the "=" into a name line and a value line. The unknown name brings only a warning, and the
  // run still ends normally.
  EXPECT_TRUE(has("cmdline='\"" + folder + "\\qk.exe\" -maximize -bogus=1'"));
  EXPECT_TRUE(has("param name='maximize'"));
  EXPECT_TRUE(has("param name='bogus'"));
  EXPECT_TRUE(has("param value='1'"));
  EXPECT_TRUE(has("WARNING: Unknown parameter name 'bogus'"));
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  EXPECT_EQ(log.back(), "Bye!") << all;
}

// A real program loaded from the command line with an options file beside it: the file's
// values hold while it is loaded, its own lines and the multi-line value are written back, the
// plug-in folder it names is refused, and the registry keeps the user's values.
TEST(SettingsRuns, OptionsFileBesideTheProgramIsReadAndRewrittenKeepingItsLines) {
  std::string folder = make_run_folder(QK_EXE, "settings-ini");
  run_qk(folder, "");
  set_value("Arguments", "from the registry");
  // Remembered before the options file exists, to show at the end that the file's PluginPath did
  // not reach the registry.
  std::string plugin_path = value("PluginPath");
  std::string program = folder + "\\loop42.exe";
  // The target is copied into the run folder so that the qk.ini written below lies beside it.
  ASSERT_TRUE(CopyFileA(QK_TARGETS "\\loop42.exe", program.c_str(), FALSE));
  // Holds a comment, a value continued on a second line by a tab and backslash, an unknown name
  // and a refused setting. All of them, the refused one included, must come through the rewrite
  // unchanged.
  const std::string ini =
      "; notes of my own\n"
      "Arguments=first line\n"
      "\t\\second line\n"
      "Unknown=kept\n"
      "PluginPath=C:\\elsewhere\n";
  FILE* f = fopen((folder + "\\qk.ini").c_str(), "w");
  ASSERT_TRUE(f);
  fputs(ini.c_str(), f);
  fclose(f);

  std::vector<std::string> log = run_qk(folder, "\"" + program + "\"", [](HWND main) {
    char caption[300] = "";
    // Waits up to about 10 seconds for the program's name in the caption, because run_qk posts
    // WM_CLOSE as soon as this callback returns, and that must not happen before the load.
    for (int i = 0; i < 200 && !strstr(caption, "loop42.exe"); i++) {
      Sleep(50);
      GetWindowTextA(main, caption, sizeof caption);
    }
    EXPECT_NE(strstr(caption, "loop42.exe"), nullptr) << caption;
  });
  // Each line gets a newline, so the search for "EVN_Load\n" matches only at the end of a line.
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  EXPECT_NE(all.find("EVN_Load\n"), std::string::npos) << all;
  EXPECT_NE(all.find("WARNING: Options file '" + folder +
                     "\\qk.ini' sets PluginPath, which is taken from the registry only; ignored"),
            std::string::npos)
      << all;
  // Text mode under Windows: the file's line ends are CR LF.
  std::string written = read_text_file(folder + "\\qk.ini");
  std::string crlf;
  // Each newline becomes two bytes, so the expected text is five bytes longer than ini.
  for (char c : ini) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(written, crlf);
  // The file's "first line" applied only while the program was loaded; finding it here would mean
  // that the unload had saved it as the user's own value.
  EXPECT_EQ(value("Arguments"), "from the registry");
  EXPECT_EQ(value("PluginPath"), plugin_path);
}

}  // namespace
