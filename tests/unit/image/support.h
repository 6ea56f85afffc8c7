// Shared by the image and module tests: a fresh symbol database and module list per test, the
// fixture images' paths, snapshot entries, and the listing split into lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/index.h"
#include "core/notify.h"
#include "core/zone.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "image/modsys.h"
#include "image/modules.h"

inline std::string Fixture(const char* name) { return std::string(QK_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
  }
  return bytes;
}

inline SnapshotModule Snap(uint32_t base, uint32_t size, const std::string& path,
                           uint32_t usage = 1) {
  SnapshotModule e = {};
  e.base = base;
  e.size = size;
  e.usage = usage;
  const char* slash = strrchr(path.c_str(), '/');
  snprintf(e.name, sizeof e.name, "%s", slash ? slash + 1 : path.c_str());
  snprintf(e.path, sizeof e.path, "%s", path.c_str());
  return e;
}

inline std::vector<std::string> ListingLines(ModuleRecord* m) {
  std::vector<std::string> lines;
  std::string text((const char*)buf_data(&m->listing), buf_length(&m->listing));
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline int modules_raised = 0;  // deliveries that carried NTF_Modules
inline void CountModules(uint32_t) { modules_raised += IsNotified(NTF_Modules); }

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    blocks_before_ = zone_totals().blocks;
    pool_init();
    notify_init();
    Subscribe(CountModules, 0);
    type_init();
    sym_init();
    InitModules();
  }
  void TearDown() override {
    ShutdownModules();
    modsys_fake_snapshot(nullptr, 0);
    modsys_fake_program("");
    sym_done();
    type_done();
    notify_done();
    pool_done();
    EXPECT_EQ(zone_totals().blocks, blocks_before_) << "zone blocks left behind";
  }
  // Refreshes with these modules in the snapshot; answers whether NTF_Modules was raised.
  bool Refresh(const std::vector<SnapshotModule>& snapshot) {
    modsys_fake_snapshot(snapshot.data(), (int32_t)snapshot.size());
    DispatchNotifications();  // whatever was pending before
    int before = modules_raised;
    RefreshModules();
    DispatchNotifications();
    return modules_raised > before;
  }
  // Refreshes with the snapshot as it stands; answers whether NTF_Modules was raised.
  bool Follow() {
    DispatchNotifications();
    int before = modules_raised;
    RefreshModules();
    DispatchNotifications();
    return modules_raised > before;
  }
  uint32_t blocks_before_ = 0;
};
