// The module list over a snapshot the test sets and the cross-built fixture images.
#include <unistd.h>

#include <functional>

#include "support.h"

namespace {

constexpr uint32_t kExeBase = 0x400000;
constexpr uint32_t kDllBase = 0x10000000;  // not the DLL's preferred base: it is relocated here

class Modules : public ModulesTest {
 protected:
  void SetUp() override {
    ModulesTest::SetUp();
    exe_ = Fixture("pefix.exe");
    dll_ = Fixture("pefix.dll");
    ASSERT_FALSE(ReadFile(dll_).empty()) << dll_;
    modsys_fake_program(exe_.c_str());
  }
  // A copy of a fixture under another name, removed at the end.
  std::string Copy(const std::string& from, const char* name,
                   const std::function<void(std::vector<uint8_t>&)>& change = nullptr) {
    std::vector<uint8_t> bytes = ReadFile(from);
    if (change) change(bytes);
    std::string to = std::string(QK_FIXTURES) + "/" + name;
    FILE* f = fopen(to.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    copies_.push_back(to);
    return to;
  }
  void TearDown() override {
    ModulesTest::TearDown();
    for (const std::string& c : copies_) unlink(c.c_str());
  }
  std::string Text(uint32_t context, uint32_t address) {
    char out[SYM_TEXT_MAX];
    sym_text(context, address, true, out);
    return out;
  }
  std::string exe_, dll_;
  std::vector<std::string> copies_;
};

uint32_t Preferred(const std::string& path, uint32_t* entry_rva, uint32_t* data_rva) {
  std::vector<uint8_t> b = ReadFile(path);
  PeImage image;
  if (!pe_open(b.data(), (uint32_t)b.size(), &image)) return 0;
  *entry_rva = image.optional.AddressOfEntryPoint;
  *data_rva = image.optional.BaseOfData;
  return image.optional.ImageBase;
}

TEST_F(Modules, RefreshLoadsOnceAndAgainOnlyWhatChanged) {
  std::vector<SnapshotModule> snap = {Snap(kExeBase, 0x20000, exe_), Snap(kDllBase, 0x10000, dll_)};
  EXPECT_TRUE(Refresh(snap));
  EXPECT_EQ(ModuleCount(), 2);
  uint32_t analysed = ModulesAnalysed();
  int32_t entries = sym_entry_count();
  // The same modules again, one path in other letter case and with a new usage count: nothing
  // is read, loaded, unloaded or raised.
  for (char& c : snap[1].path) c = (char)toupper((unsigned char)c);
  snap[1].usage = 3;
  EXPECT_FALSE(Refresh(snap));
  EXPECT_EQ(ModulesAnalysed(), analysed);
  EXPECT_EQ(sym_entry_count(), entries);
  EXPECT_EQ(FindModuleByAddress(kDllBase)->usage, 3u);

  // The DLL goes: its symbols go with it, the program's stay.
  EXPECT_TRUE(Refresh({snap[0]}));
  EXPECT_EQ(ModuleCount(), 1);
  EXPECT_EQ(sym_address_of("fix_alpha", nullptr), 0u);
  EXPECT_EQ(FindModuleByAddress(kDllBase), nullptr);
  // A failed snapshot is no answer: the list stays. No program: the list empties.
  modsys_fake_snapshot(nullptr, -1);
  RefreshModules();
  EXPECT_EQ(ModuleCount(), 1);
  EXPECT_TRUE(Refresh({}));
  EXPECT_EQ(ModuleCount(), 0);
}

TEST_F(Modules, DllEventsAreFollowedWithoutASnapshot) {
  ASSERT_TRUE(Refresh({Snap(kExeBase, 0x20000, exe_)}));
  modsys_fake_snapshot(nullptr, -1);  // any snapshot now fails: the events alone must do
  NoteDllEvent(true, kDllBase, (void*)dll_.c_str());
  EXPECT_TRUE(Follow());
  ModuleRecord* m = FindModule("pefix.dll");
  ASSERT_TRUE(m);
  uint32_t entry_rva, data_rva;
  Preferred(dll_, &entry_rva, &data_rva);
  std::vector<uint8_t> bytes = ReadFile(dll_);
  PeImage image;
  ASSERT_TRUE(pe_open(bytes.data(), (uint32_t)bytes.size(), &image));
  EXPECT_EQ(m->base, kDllBase);
  EXPECT_EQ(m->end, kDllBase + image.optional.SizeOfImage) << "its size from its image";
  EXPECT_NE(sym_address_of("fix_alpha", m), 0u);
  // The same load again (the snapshot of a later pause shows it too): nothing is read again.
  uint32_t analysed = ModulesAnalysed();
  NoteDllEvent(true, kDllBase, (void*)dll_.c_str());
  EXPECT_FALSE(Follow());
  EXPECT_EQ(ModulesAnalysed(), analysed);
  NoteDllEvent(false, kDllBase, nullptr);
  EXPECT_TRUE(Follow());
  EXPECT_EQ(FindModule("pefix.dll"), nullptr);
  EXPECT_EQ(sym_address_of("fix_alpha", nullptr), 0u);
  EXPECT_EQ(ModuleCount(), 1);
  // A load whose image path cannot be had: that refresh takes the snapshot instead.
  std::vector<SnapshotModule> snap = {Snap(kExeBase, 0x20000, exe_), Snap(kDllBase, 0x10000, dll_)};
  modsys_fake_snapshot(snap.data(), 2);
  NoteDllEvent(true, kDllBase, nullptr);
  EXPECT_TRUE(Follow());
  ASSERT_TRUE(FindModuleByAddress(kDllBase));
  EXPECT_EQ(FindModuleByAddress(kDllBase)->end, kDllBase + 0x10000);
}

TEST_F(Modules, SnapshotNamesReplaceTheEventsPathWithoutAReload) {
  // The event names the file where it lies; the system lists it elsewhere (as Wine does for its
  // own DLLs). Same base, same file name: the same module, renamed.
  NoteDllEvent(true, kDllBase, (void*)dll_.c_str());
  modsys_fake_snapshot(nullptr, -1);
  ASSERT_TRUE(Follow());
  ModuleRecord* m = FindModule(dll_.c_str());
  ASSERT_TRUE(m);
  uint32_t analysed = ModulesAnalysed(), alpha = sym_address_of("fix_alpha", m);
  std::string listed = "C:\\windows\\system32\\pefix.dll";
  EXPECT_TRUE(Refresh({Snap(kDllBase, 0x10000, listed)}));
  EXPECT_EQ(FindModule(listed.c_str()), m);
  EXPECT_EQ(ModulesAnalysed(), analysed);
  EXPECT_EQ(sym_address_of("fix_alpha", m), alpha) << "its symbols stay";
  std::vector<std::string> lines = ListingLines(m);
  EXPECT_EQ(lines[1], "// <" + listed + ">");
  const ExportLine& first = m->export_lines[0];
  EXPECT_EQ(lines[first.line - 1].compare(0, 5, "\tfix_"), 0) << "line numbers still hold";
  // An attach reports every loaded DLL again, by the file it maps: the listed module stays.
  NoteDllEvent(true, kDllBase, (void*)dll_.c_str());
  EXPECT_FALSE(Follow());
  EXPECT_EQ(FindModule(listed.c_str()), m);
  // A record the snapshot named is matched by its whole path again.
  EXPECT_TRUE(Refresh({Snap(kDllBase, 0x10000, "C:\\other\\pefix.dll")}));
  EXPECT_EQ(FindModule(listed.c_str()), nullptr);
  EXPECT_EQ(ModulesAnalysed(), analysed) << "the other file does not exist";
}

TEST_F(Modules, ImageReadOnceServesLaterLoadsUntilItsFileChanges) {
  std::string copy = Copy(dll_, "again.dll");
  SnapshotModule e = Snap(kDllBase, 0x10000, copy);
  ModuleRecord* m = LoadModule(&e);
  ASSERT_TRUE(m);
  std::vector<std::string> first = ListingLines(m);
  std::vector<ExportLine> lines(m->export_lines, m->export_lines + m->export_count);
  uint32_t section = m->sections[0].address, alpha = sym_address_of("fix_alpha", m);
  UnloadModule(m);
  uint32_t analysed = ModulesAnalysed();
  // Again, elsewhere: nothing is read, and everything moves with the base.
  e.base = kDllBase + 0x100000;
  m = LoadModule(&e);
  EXPECT_EQ(ModulesAnalysed(), analysed);
  EXPECT_EQ(ListingLines(m), first);
  ASSERT_EQ(m->export_count, lines.size());
  for (size_t k = 0; k < lines.size(); k++) {
    EXPECT_EQ(m->export_lines[k].line, lines[k].line);
    EXPECT_EQ(m->export_lines[k].address, lines[k].address + 0x100000);
  }
  EXPECT_EQ(m->sections[0].address, section + 0x100000);
  EXPECT_EQ(sym_address_of("fix_alpha", m), alpha + 0x100000);
  UnloadModule(m);
  // The file changes: it is read again.
  Copy(dll_, "again.dll", [](std::vector<uint8_t>& b) { b.push_back(0); });
  m = LoadModule(&e);
  EXPECT_EQ(ModulesAnalysed(), analysed + 1);
  EXPECT_EQ(ListingLines(m), first);
}

TEST_F(Modules, DllReplacedAtTheSameBaseKeepsTheNewSymbols) {
  std::string other = Copy(dll_, "other.dll");
  ASSERT_TRUE(Refresh({Snap(kExeBase, 0x20000, exe_), Snap(kDllBase, 0x10000, dll_)}));
  uint32_t alpha = sym_address_of("fix_alpha", FindModule(dll_.c_str()));
  ASSERT_NE(alpha, 0u);
  ASSERT_TRUE(Refresh({Snap(kExeBase, 0x20000, exe_), Snap(kDllBase, 0x10000, other)}));
  ModuleRecord* m = FindModule("OTHER.DLL");
  ASSERT_TRUE(m);
  EXPECT_EQ(FindModule(dll_.c_str()), nullptr);
  EXPECT_EQ(sym_address_of("fix_alpha", m), alpha);
  EXPECT_EQ(Text(kExeBase + 0x1000, alpha), "<other.dll>+/fix_alpha");
}

TEST_F(Modules, RelocatedDllKeepsPreferredEntryAndLoadsExportsAtItsBase) {
  uint32_t entry_rva, data_rva, preferred = Preferred(dll_, &entry_rva, &data_rva);
  ASSERT_NE(preferred, kDllBase);
  ASSERT_TRUE(Refresh({Snap(kExeBase, 0x20000, exe_), Snap(kDllBase, 0x10000, dll_)}));
  ModuleRecord* m = FindModuleByAddress(kDllBase + 0x20);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->entry, preferred + entry_rva);
  EXPECT_EQ(m->data_start, preferred + data_rva);
  EXPECT_EQ(m->sections[0].address, kDllBase + 0x1000);
  // Named exports become symbols at the actual base; the ordinal-only one and the forwarders do
  // not, and no symbol stands on a forwarder's text.
  uint32_t alpha = sym_address_of("fix_alpha", m);
  EXPECT_GE(alpha, kDllBase);
  EXPECT_LT(alpha, m->end);
  EXPECT_NE(sym_address_of("fix_data", m), 0u);
  for (const char* absent : {"fix_hidden", "fix_ticks", "fix_sleep"})
    EXPECT_EQ(sym_address_of(absent, nullptr), 0u) << absent;
  std::vector<std::string> lines = ListingLines(m);
  int forwarders = 0;
  for (const std::string& l : lines)
    forwarders +=
        l == "\tfix_ticks\t// -> kernel32.GetTickCount" || l == "\tfix_sleep\t// -> KERNEL32.Sleep";
  EXPECT_EQ(forwarders, 2);
  EXPECT_EQ(m->export_count, 3u);
  // The last export's extent reaches the module end.
  const ExportLine& last = m->export_lines[m->export_count - 1];
  EXPECT_NE(lines[last.line - 1].find("// [" + std::to_string(m->end - last.address) + "]"),
            std::string::npos);
  // Symbolic text: from the program, the DLL's entry reads with the module's name.
  EXPECT_EQ(Text(kExeBase + 0x1000, alpha), "<pefix.dll>+/fix_alpha");
  EXPECT_EQ(Text(kExeBase + 0x1000, alpha + 3), "<pefix.dll>+/fix_alpha+/0x3");
}

TEST_F(Modules, ProgramEntryAndLookups) {
  uint32_t entry_rva, data_rva, preferred = Preferred(exe_, &entry_rva, &data_rva);
  EXPECT_EQ(ImageEntryPoint(), 0u) << "no module yet";
  ASSERT_TRUE(Refresh({Snap(preferred, 0x20000, exe_), Snap(kDllBase, 0x10000, dll_)}));
  EXPECT_EQ(ImageEntryPoint(), preferred + entry_rva);
  EXPECT_EQ(ImageDataStart(), preferred + data_rva);
  EXPECT_EQ(sym_entry_point(), sym_address_of("main", nullptr) ? sym_address_of("main", nullptr)
                                                               : preferred + entry_rva);
  ModuleRecord* exe = FindModuleByAddress(preferred);
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->console, 1);
  EXPECT_EQ(exe->export_count, 0u);
  EXPECT_EQ(ListingLines(exe).back(), "//");
  EXPECT_EQ(FindModule("PEFIX.EXE"), exe) << "by name, without regard to case";
  std::vector<ModuleRecord*> order;
  for (ModuleRecord* m = NextModule(nullptr); m; m = NextModule(m)) order.push_back(m);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_LT(order[0]->slot, order[1]->slot);
  EXPECT_EQ(SectionAddress(exe, 0, 5), 0u);
  EXPECT_EQ(SectionAddress(exe, exe->section_count + 1, 5), 0u);
  EXPECT_EQ(SectionAddress(exe, 1, 5), exe->sections[0].address + 5);
  modsys_fake_program("");
  EXPECT_EQ(ImageEntryPoint(), 0u);
  EXPECT_EQ(ImageDataStart(), 0u);
}

TEST_F(Modules, UnreadableImagesLeaveBareRecords) {
  std::string text =
      Copy(std::string(PROJECT_SOURCE) + "/tests/targets/pefix_dll.def", "plain.dll");
  std::string posix = Copy(dll_, "posix.dll", [](std::vector<uint8_t>& b) {
    uint32_t pe;
    memcpy(&pe, &b[60], 4);
    b[pe + 24 + 68] = 7;  // Subsystem: POSIX_CUI
  });
  ASSERT_TRUE(Refresh({Snap(0x20000000, 0x1000, text), Snap(0x30000000, 0x10000, posix),
                       Snap(0x40000000, 0x1000, "/nonexistent/gone.dll")}));
  ASSERT_EQ(ModuleCount(), 3);
  for (ModuleRecord* m = NextModule(nullptr); m; m = NextModule(m)) {
    EXPECT_EQ(m->entry, 0u) << m->path;
    EXPECT_EQ(m->section_count, 0u) << m->path;
    EXPECT_EQ(m->export_count, 0u) << m->path;
    EXPECT_EQ(buf_length(&m->listing), 0u) << m->path;
    EXPECT_EQ(m->end - m->base, m->base == 0x30000000 ? 0x10000u : 0x1000u);
  }
  EXPECT_EQ(sym_entry_count(), 0);
}

}  // namespace
