// The registry store against Wine's real registry, on a key of this test process's own so that
// parallel runs and qk.exe's key are left alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "core/zone.h"
#include "settings/settings.h"

namespace {

// Runs the settings code against a scratch key and checks both what is stored and what is read
// back. The fixture calls InitSettings while the key is absent, then creates the key and keeps a
// handle open, so that set_text and query can write and inspect raw values without going through
// the code being tested. The settings are globals shared by the tests, which is why each one
// starts from the defaults that SetUp restores. TearDown shuts the settings down, deletes the key
// and compares the zone's block count with the one taken at the start.
std::string query(HKEY key, const char* name, DWORD* type) {
  char data[8192];
  DWORD size = sizeof data;
  *type = 0;
  // A value longer than the buffer also ends here; "?" carries no NUL, so it equals none of the
  // expected strings.
  if (RegQueryValueExA(key, name, nullptr, type, (BYTE*)data, &size) != ERROR_SUCCESS) return "?";
  // Built from the byte count, so the stored NUL is part of the result: the setting 1 comes back
  // as two bytes.
  return std::string(data, size);
}

struct Registry : ::testing::Test {
  char key[128];
  HKEY h = nullptr;
  uint32_t blocks_before = 0;

  void SetUp() override {
    snprintf(key, sizeof key, "SOFTWARE\\VexaDebugger-test-%lu", GetCurrentProcessId());
    // Counted before InitSettings, so a block the settings still hold after ShutdownSettings shows
    // up as a difference in TearDown.
    blocks_before = zone_totals().blocks;
    InitSettings(key);  // the key is absent: the defaults stand
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                              nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    ShutdownSettings(key);
    RegCloseKey(h);
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    EXPECT_EQ(zone_totals().blocks, blocks_before);
  }
  void set_text(const char* name, const std::string& value, bool with_nul = true) {
    RegSetValueExA(h, name, 0, REG_SZ, (const BYTE*)value.c_str(),
                   (DWORD)value.size() + (with_nul ? 1 : 0));
  }
};

TEST_F(Registry, EveryKindIsStoredAsTextAndReadBack) {
  const std::string paths(2000, 'p');
  ShowMMX = 1;
  WatchWidth = -7;
  strcpy(HotKey, "ALT+F2");
  Position = {1, 2, 3, 4};
  strcpy(SourceSearchPaths, paths.c_str());
  WriteRegistry(key);
  DWORD type;
  EXPECT_EQ(query(h, "ShowMMX", &type), std::string("1\0", 2));
  EXPECT_EQ(type, (DWORD)REG_SZ);
  EXPECT_EQ(query(h, "WatchWidth", &type), std::string("-7\0", 3));
  EXPECT_EQ(query(h, "HotKey", &type), std::string("ALT+F2\0", 7));
  EXPECT_EQ(query(h, "Position", &type), std::string("1 2 3 4\0", 8));
  EXPECT_EQ(query(h, "LogFilter", &type), std::string("Error, Warn, Info, Debug\0", 25));
  EXPECT_EQ(query(h, "Arguments", &type), std::string("\0", 1));

  // The globals still hold what was just written, so only the reset to defaults makes the checks
  // below prove a read: without the key's value, WatchWidth would be 300, not -7.
  InitSettings(key);  // defaults first, then the registry
  EXPECT_EQ(ShowMMX, 1);
  EXPECT_EQ(WatchWidth, -7);
  EXPECT_STREQ(HotKey, "ALT+F2");
  EXPECT_EQ(Position.left, 1);
  EXPECT_EQ(Position.bottom, 4);
  EXPECT_EQ(std::string(SourceSearchPaths), paths);
}

TEST_F(Registry, ValuesAreReadAtTheSizeTheyNeedAndCutToTheirSetting) {
  const std::string paths(3000, 's');
  set_text("SourceSearchPaths", paths);
  set_text("HotKey", std::string(1500, 'h'));
  set_text("LastGlobal", "WinMain", false);  // stored without its NUL
  DWORD width = 5;
  RegSetValueExA(h, "WatchWidth", 0, REG_DWORD, (const BYTE*)&width, sizeof width);
  ReadRegistry(key);
  EXPECT_EQ(std::string(SourceSearchPaths), paths.substr(0, 2047));
  EXPECT_EQ(std::string(HotKey), std::string(259, 'h'));
  EXPECT_STREQ(LastGlobal, "WinMain");
  EXPECT_EQ(WatchWidth, 300);  // another type than REG_SZ is ignored
}

TEST_F(Registry, SettingFromTheOptionsFileGoesBackThereNotToTheRegistry) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  std::string folder = std::string(temp) + "qk-settings-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  std::string program = folder + "\\app.exe";
  std::string ini = folder + "\\qk.ini";
  // LastGlobal needs a registry value of its own first, so that the unload has something different
  // from the file's text to return to.
  set_text("LastGlobal", "from registry");
  ReadRegistry(key);
  FILE* f = fopen(ini.c_str(), "w");
  ASSERT_TRUE(f);
  fputs("LastGlobal=from file\n", f);
  fclose(f);
  ReadOptionsFile(program.c_str());
  EXPECT_STREQ(LastGlobal, "from file");

  strcpy(LastGlobal, "changed while loaded");
  SaveSettingsAtUnload(program.c_str(), key);
  DWORD type;
  EXPECT_EQ(query(h, "LastGlobal", &type), std::string("from registry\0", 14));
  EXPECT_STREQ(LastGlobal, "from registry");  // read back from the registry
  EXPECT_FALSE(setting_of(LastGlobal)->from_file);
  char text[100] = {};
  f = fopen(ini.c_str(), "r");
  ASSERT_TRUE(f);
  fread(text, 1, sizeof text - 1, f);
  fclose(f);
  EXPECT_STREQ(text, "LastGlobal=changed while loaded\n");
  DeleteFileA(ini.c_str());
  RemoveDirectoryA(folder.c_str());
}

TEST_F(Registry, BinaryValuesComeBackAsTheyWere) {
  unsigned char bytes[300];
  // The pattern has zero bytes at i = 0 and i = 256, so a copy that stopped at a NUL would fail
  // the comparison.
  for (int i = 0; i < 300; i++) bytes[i] = (unsigned char)(i * 7);
  ASSERT_TRUE(WriteRegistryBinary("RecentFiles", bytes, sizeof bytes, key));
  uint32_t size = 0;
  void* copy = ReadRegistryBinary("RecentFiles", &size, key);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(size, 300u);
  EXPECT_EQ(memcmp(copy, bytes, 300), 0);
  // The copy belongs to the caller; left unfreed, it would break the block count in TearDown.
  zone_free(copy);

  // A value of no bytes still yields a block to free, which sets it apart from a missing one,
  // where the result is null.
  ASSERT_TRUE(WriteRegistryBinary("Empty", bytes, 0, key));
  copy = ReadRegistryBinary("Empty", &size, key);
  EXPECT_NE(copy, nullptr);
  EXPECT_EQ(size, 0u);
  zone_free(copy);

  EXPECT_EQ(ReadRegistryBinary("Missing", &size, key), nullptr);
  set_text("Text", "not binary");
  EXPECT_EQ(ReadRegistryBinary("Text", &size, key), nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
