// The source file search through Win32: files and folders made in a fresh temporary folder
// that plays the program's folder.
#include "expr/symfs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/index.h"
#include "core/zone.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"

namespace {

// Gives each test its own folder tree and freshly started pool, type and symbol tables. Since
// made_ keeps the order of creation, the tree can be taken down backwards, and blocks_ lets
// TearDown check that the tables gave their memory back.
class SymFs : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[MAX_PATH];
    ASSERT_TRUE(GetTempPathA(sizeof temp, temp));
    root_ = std::string(temp) + "qk_sym_" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    made_folder("sub");
    made_folder("sub\\deeper");
    made_folder("My Sources");
    made_folder("has.c");  // a folder that looks like a source file
    made_file("app.exe");
    made_file("sub\\only_sub.c");
    made_file("sub\\deeper\\deep.c");
    made_file("My Sources\\blank.c");
    // Counted before the three inits, so whatever they allocate must be gone again once the
    // matching done calls have run.
    blocks_ = zone_totals().blocks;
    pool_init();
    type_init();
    sym_init();
    modtab_set_program((root_ + "\\app.exe").c_str());
  }
  void TearDown() override {
    sym_done();
    type_done();
    pool_done();
    EXPECT_EQ(zone_totals().blocks, blocks_);
    // Newest first, because RemoveDirectoryA takes only an empty folder: deep.c goes before
    // deeper, and deeper before sub. DeleteFileA fails on a folder, which sends that path on to
    // RemoveDirectoryA.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      if (!DeleteFileA(it->c_str())) RemoveDirectoryA(it->c_str());
    }
    RemoveDirectoryA(root_.c_str());
  }
  void made_folder(const char* name) {
    std::string p = root_ + "\\" + name;
    ASSERT_TRUE(CreateDirectoryA(p.c_str(), nullptr)) << p;
    made_.push_back(p);
  }
  void made_file(const char* name) {
    std::string p = root_ + "\\" + name;
    HANDLE h = CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
    CloseHandle(h);
    made_.push_back(p);
  }
  // A null source and a source with a null path both give the same text, so a failed search can be
  // compared like a path.
  std::string path_of(const char* name) {
    HSOURCE s = QK_DefineSource(name, 0, nullptr, nullptr);
    return s && s->path ? s->path : "<not found>";
  }
  std::string root_;
  std::vector<std::string> made_;
  uint32_t blocks_ = 0;
};

TEST_F(SymFs, FilesButNotFolders) {
  EXPECT_TRUE(symfs_is_file((root_ + "\\app.exe").c_str()));
  EXPECT_FALSE(symfs_is_file((root_ + "\\has.c").c_str()));
  EXPECT_FALSE(symfs_is_file((root_ + "\\none.c").c_str()));
  EXPECT_FALSE(symfs_is_file(""));
  EXPECT_EQ(path_of("has.c"), "<not found>");
}

TEST_F(SymFs, SubfoldersOneLevel) {
  std::string seen;
  symfs_each_subfolder(
      root_.c_str(),
      [](const char* name, void* user) {
        *(std::string*)user += std::string(name) + "|";
        // False lets the listing go on: more than one name is expected below.
        return false;
      },
      &seen);
  EXPECT_NE(seen.find("sub|"), std::string::npos) << seen;
  EXPECT_NE(seen.find("My Sources|"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("deeper"), std::string::npos) << seen;
  // The entries "." and ".." would leave ".|" in the text, as each name is closed by a bar.
  EXPECT_EQ(seen.find(".|"), std::string::npos) << seen;

  EXPECT_EQ(path_of("only_sub.c"), root_ + "\\sub\\only_sub.c");
  // deep.c lies two levels down, in sub\deeper, beyond the one level searched.
  EXPECT_EQ(path_of("deep.c"), "<not found>");
  sym_search_settings(false, "");
  EXPECT_EQ(path_of("only_sub.c"), "<not found>");
}

TEST_F(SymFs, QuotedSearchPathWithBlanks) {
  // The first item is quoted for the blank in its name; a semicolon parts the two.
  std::string list = "'" + root_ + "\\My Sources'; " + root_ + "\\sub\\deeper";
  sym_search_settings(false, list.c_str());
  EXPECT_EQ(path_of("blank.c"), root_ + "\\My Sources\\blank.c");
  EXPECT_EQ(path_of("deep.c"), root_ + "\\sub\\deeper\\deep.c");
  // Relative items are relative to the program's folder, and "*" is the program's name.
  sym_search_settings(false, "sub");
  EXPECT_EQ(path_of("only_sub.c"), root_ + "\\sub\\only_sub.c");
  EXPECT_EQ(path_of("*.exe"), root_ + "\\app.exe");
}

}  // namespace
