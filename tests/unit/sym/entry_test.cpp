// Entries: the one-entry-per-address rule, lookups, symbolic text and its reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support.h"

namespace {

using Entries = SymTest;

// Two definitions at one address: which name stands afterwards.
TEST_F(Entries, ReplacementRuleKeepsThePrintableNameAndTheTypedEntry) {
  struct Case {
    const char* first;
    int first_type;  // BaseType slot, or -1 for none
    const char* second;
    int second_type;
    const char* kept;
  } cases[] = {
      {"WinMain", -1, "_WinMain@16", -1, "WinMain"},  // a decorated name does not replace
      {"_WinMain@16", -1, "WinMain", -1, "WinMain"},  // the plain name replaces the decorated
      {"counter", BT_LONG, "_counter", -1, "counter"},
      {"counter", BT_LONG, "other", -1, "counter"},      // typed data keeps its untyped rival out
      {"counter", BT_LONG, "other", BT_DWORD, "other"},  // both printable: the later wins
      {"label", BT_VOID, "other", -1, "other"},          // "void" is not printable
      {"?f@@YAXXZ", -1, "f", -1, "f"},
      {"f", -1, "?f@@YAXXZ", -1, "f"},  // the core of a C++ name is its first identifier
      {"ns::f", -1, "_ns::f@4", -1, "ns::f"},
      {"main", -1, "mainly", -1, "mainly"},  // the whole core must match
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    HTYPE t1 = c.first_type < 0 ? nullptr : type_base(c.first_type);
    HTYPE t2 = c.second_type < 0 ? nullptr : type_base(c.second_type);
    QK_DefineEntry(c.first, 0x401000, t1, nullptr);
    HENTRY e = QK_DefineEntry(c.second, 0x401000, t2, nullptr);
    EXPECT_EQ(name_of(e), c.kept);
    EXPECT_EQ(QK_FindEqualEntry(0x401000), e);
    EXPECT_EQ(sym_entry_count(), 1);
    const char* gone = strcmp(c.kept, c.first) == 0 ? c.second : c.first;
    if (strcmp(gone, c.kept) != 0) {
      EXPECT_EQ(QK_FindEntry(gone), nullptr);
    }
    sym_drop_all();
  }
}

TEST_F(Entries, PrintableTypes) {
  HTYPE chr = type_base(BT_CHAR);
  struct Case {
    HTYPE type;
    bool printable;
  } cases[] = {
      {type_base(BT_REAL), true},
      {QK_DefineEnum("colour", type_base(BT_LONG)), true},
      {QK_DefineStruct("point", 8), true},
      {QK_DefinePointer(chr), true},
      {QK_DefineArray(type_base(BT_BYTE), 16), true},
      {QK_DefinePointer(type_base(BT_LONG)), false},
      {QK_DefineArray(type_base(BT_WORD), 16), false},
      {QK_DefineFunction(nullptr, type_base(BT_LONG), 0), false},
  };
  uint32_t address = 0x1000;
  for (const Case& c : cases) {
    QK_DefineEntry("typed", address, c.type, nullptr);
    HENTRY e = QK_DefineEntry("plain", address, nullptr, nullptr);
    EXPECT_EQ(name_of(e), c.printable ? "typed" : "plain") << "case at " << std::hex << address;
    address += 0x10;
  }
}

TEST_F(Entries, LookupsByNameAndAddress) {
  two_modules();
  HTYPE lng = type_base(BT_LONG);
  HENTRY main = QK_DefineEntry("main", 0x401000, lng, nullptr);
  HENTRY helper = QK_DefineEntry("helper", 0x401100, nullptr, nullptr);
  HENTRY create = QK_DefineEntry("CreateFileA", 0x7C810000, nullptr, nullptr);
  HENTRY dup1 = QK_DefineEntry("dup", 0x402000, nullptr, nullptr);
  HENTRY dup2 = QK_DefineEntry("dup", 0x7C820000, nullptr, nullptr);

  EXPECT_EQ(QK_FindEntry("main"), main);
  EXPECT_EQ(QK_FindEntry("Main"), nullptr);  // case-sensitive
  EXPECT_EQ(QK_GetEntryAddress(helper), 0x401100u);
  EXPECT_EQ(QK_GetEntryType(main), lng);
  EXPECT_EQ(QK_GetEntryType(helper), type_base(BT_VOID));
  EXPECT_EQ(QK_GetEntryAddress(nullptr), 0u);
  EXPECT_EQ(QK_GetEntryType(nullptr), nullptr);

  // Nearest: the floor entry, but never one of another module.
  EXPECT_EQ(QK_FindNearestEntry(0x401050), main);
  EXPECT_EQ(QK_FindNearestEntry(0x401100), helper);
  EXPECT_EQ(QK_FindNearestEntry(0x400FFF), nullptr);    // in app, below its first entry
  EXPECT_EQ(QK_FindNearestEntry(0x7C800010), nullptr);  // kernel32 below CreateFileA
  EXPECT_EQ(QK_FindNearestEntry(0x7C810004), create);
  EXPECT_EQ(QK_FindNearestEntry(0x500000), nullptr);  // outside every module
  EXPECT_EQ(QK_FindEqualEntry(0x401000), main);
  EXPECT_EQ(QK_FindEqualEntry(0x401001), nullptr);
  EXPECT_EQ(QK_FindEqualEntry(0x100), nullptr);  // below every entry

  // Names in a module, or the first in index order.
  EXPECT_EQ(sym_address_of("dup", k32_), 0x7C820000u);
  EXPECT_EQ(sym_address_of("dup", app_), 0x402000u);
  // Without a module: the lower slot, which the table hands out from its free list.
  HENTRY first_dup = dup1->slot < dup2->slot ? dup1 : dup2;
  EXPECT_EQ(sym_address_of("dup", nullptr), QK_GetEntryAddress(first_dup));
  EXPECT_EQ(sym_address_of("main", k32_), 0u);
  EXPECT_EQ(sym_address_of("none", nullptr), 0u);

  // Neighbours in address order.
  EXPECT_EQ(sym_prev_address(0x401100), 0x401000u);
  EXPECT_EQ(sym_prev_address(0x401050), 0x401000u);
  EXPECT_EQ(sym_prev_address(0x401000), 0u);
  EXPECT_EQ(sym_next_address(0x401000), 0x401100u);
  EXPECT_EQ(sym_next_address(0x401050), 0x401100u);
  EXPECT_EQ(sym_next_address(0x7C820000), 0u);

  // Iteration: every entry once, highest slot first.
  int n = 0;
  uint32_t last_slot = UINT32_MAX;
  for (HENTRY e = sym_next_entry(nullptr); e; e = sym_next_entry(e), n++) {
    EXPECT_LT(e->slot, last_slot);
    last_slot = e->slot;
  }
  EXPECT_EQ(n, 5);
}

TEST_F(Entries, EntryNameCopiesWithinTheLength) {
  HENTRY e = QK_DefineEntry("CreateFileA", 0x1000, nullptr, nullptr);
  char out[8];
  memset(out, 'x', sizeof out);
  // No room for the name: a failure (the caller must not read the buffer), nothing written.
  EXPECT_FALSE(QK_GetEntryName(e, out, 0));
  EXPECT_EQ(out[0], 'x') << "length 0 writes nothing";
  EXPECT_TRUE(QK_GetEntryName(e, out, 5));
  EXPECT_STREQ(out, "Crea");
  EXPECT_EQ(out[5], 'x');
  EXPECT_FALSE(QK_GetEntryName(nullptr, out, sizeof out));
  EXPECT_STREQ(out, "");
}

TEST_F(Entries, EntryPointByNameThenCoreThenImage) {
  two_modules();
  EXPECT_EQ(sym_entry_point(), 0x401234u);  // no entry: the image's entry point
  QK_DefineEntry("_WinMain@16", 0x401500, nullptr, nullptr);
  EXPECT_EQ(sym_entry_point(), 0x401500u);  // by core
  QK_DefineEntry("WinMain", 0x7C801000, nullptr, nullptr);
  EXPECT_EQ(sym_entry_point(), 0x7C801000u);  // exact name first
  QK_DefineEntry("main", 0x401700, nullptr, nullptr);
  EXPECT_EQ(sym_entry_point(), 0x7C801000u);  // a GUI program asks for WinMain

  ModuleRecord* console =
      modtab_add(0x600000, 0x610000, "tool.exe", "C:\\work\\tool.exe", true, 0x601000);
  modtab_set_program("c:\\WORK\\tool.exe");  // found without regard to case
  EXPECT_EQ(sym_entry_point(), 0x401700u);
  modtab_remove(console);
  modtab_set_program(nullptr);
  EXPECT_EQ(sym_entry_point(), 0u);  // no program
}

// sym_text: the module prefix when seen from elsewhere, the offset rules, the plain number.
TEST_F(Entries, SymbolicTextForms) {
  two_modules();
  QK_DefineEntry("main", 0x401000, nullptr, nullptr);
  QK_DefineEntry("CreateFileA", 0x7C810000, nullptr, nullptr);
  QK_DefineEntry("stray", 0x500000, nullptr, nullptr);  // outside every module
  const uint32_t in_app = 0x401500, in_k32 = 0x7C800100, nowhere = 0;
  struct Case {
    uint32_t context;
    uint32_t address;
    bool offsets;
    const char* text;
    bool symbolic;
  } cases[] = {
      {in_app, 0x40101A, true, "main+/0x1A", true},
      {in_app, 0x401000, true, "main", true},
      {in_app, 0x401000, false, "main", true},
      {in_app, 0x40101A, false, "0x40101A", false},  // between entries without offsets
      {in_app, 0x7C810000, true, "<kernel32.dll>+/CreateFileA", true},
      {in_app, 0x7C810010, true, "<kernel32.dll>+/CreateFileA+/0x10", true},
      {in_app, 0x7C801234, true, "<kernel32.dll>+/0x1234", true},  // no entry below
      {in_app, 0x7C800000, true, "<kernel32.dll>", true},          // the module's start
      {in_app, 0x7C810010, false, "0x7C810010", false},  // no module text before the number
      {in_app, 0x7C801234, false, "<kernel32.dll>+/0x1234", true},
      {nowhere, 0x40101A, true, "<app.exe>+/main+/0x1A", true},
      {in_k32, 0x401000, false, "<app.exe>+/main", true},
      {in_k32, 0x7C810000, true, "CreateFileA", true},
      {in_k32, 0x7C801234, true, "0x7C801234", false},  // own module, no entry below
      {in_app, 0x400800, true, "0x400800", false},
      {in_app, 0x500000, true, "0x500000", false},  // outside every module: a plain number
      {in_app, 0x500010, true, "0x500010", false},
      {in_app, 0, true, "0x0", false},
  };
  for (const Case& c : cases) {
    bool symbolic;
    EXPECT_EQ(text_at(c.context, c.address, c.offsets, &symbolic), c.text)
        << std::hex << c.context << " " << c.address;
    EXPECT_EQ(symbolic, c.symbolic) << c.text;
  }
}

TEST_F(Entries, NamesTooLongForTheTextFallBackToTheNumber) {
  two_modules();
  std::string longname(300, 'a');
  QK_DefineEntry(longname.c_str(), 0x401000, nullptr, nullptr);
  bool symbolic;
  EXPECT_EQ(text_at(0, 0x401010, true, &symbolic), "0x401010");
  EXPECT_FALSE(symbolic);
}

TEST_F(Entries, ReaderAcceptsTheSymbolicForms) {
  two_modules();
  QK_DefineEntry("main", 0x401000, nullptr, nullptr);
  QK_DefineEntry("CreateFileA", 0x7C810000, nullptr, nullptr);
  QK_DefineEntry("twice", 0x402000, nullptr, nullptr);
  QK_DefineEntry("twice", 0x7C830000, nullptr, nullptr);
  QK_DefineEntry("ns::f@4", 0x403000, nullptr, nullptr);
  struct Case {
    const char* text;
    uint32_t context;
    bool ok;
    uint32_t address;
  } cases[] = {
      {"main+/0x1A", 0x401500, true, 0x40101A},
      {"main", 0x401500, true, 0x401000},
      {" main +/ 0x1A ", 0x401500, true, 0x40101A},
      {"<kernel32.dll>+/CreateFileA", 0x401500, true, 0x7C810000},
      {"<KERNEL32.DLL>+/CreateFileA+/0x12", 0x401500, true, 0x7C810012},
      {"<kernel32.dll>+/0x1234", 0, true, 0x7C801234},
      {"<C:\\windows\\system32\\kernel32.dll>", 0, true, 0x7C800000},
      {"<kernel32.dll>+/twice", 0, true, 0x7C830000},  // the module of the address so far
      {"twice", 0x7C800100, true, 0x7C830000},         // the context's module first
      {"twice", 0x401500, true, 0x402000},
      {"ns::f@4-/0x10", 0, true, 0x402FF0},
      {"0x401000", 0, true, 0x401000},
      {"401000h", 0, true, 0x401000},
      {"010+/8", 0, true, 16},  // octal, then decimal
      {"main-/0x1000", 0, true, 0x400000},
      {"<kernel32.dll", 0, true, 0x7C800000},  // a missing ">" runs to the end
      {"", 0, false, 0},
      {"nosuch", 0, false, 0},
      {"<nosuch.dll>", 0, false, 0},
      {"<kernel32.dll>+/nosuch", 0, false, 0},
      {"<kernel32.dll>+/main", 0, false, 0},  // main is not in kernel32
      {"main+/", 0, false, 0},
      {"main+", 0, false, 0},
      {"main 1", 0, false, 0},
      {"1.5", 0, false, 0},
      {"0x10g", 0, false, 0},
      {"+/0x10", 0, false, 0},
  };
  // Outside every module the first of the name in index order.
  uint32_t twice = 0;
  EXPECT_TRUE(sym_read_text("twice", 0, &twice));
  EXPECT_EQ(twice, sym_address_of("twice", nullptr));
  for (const Case& c : cases) {
    uint32_t address = 0xDEAD;
    EXPECT_EQ(sym_read_text(c.text, c.context, &address), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(address, c.ok ? c.address : 0xDEAD) << '"' << c.text << '"';
  }
}

TEST_F(Entries, FullPathOfNamesAndMasks) {
  struct Case {
    const char* program;
    const char* name;
    const char* path;
  } cases[] = {
      {"C:\\work\\app.exe", "*.map", "C:\\work\\app.map"},
      {"C:\\work\\app.exe", "src\\main.c", "C:\\work\\src\\main.c"},
      {"C:\\work\\app.exe", "D:\\lib\\*.dbg", "D:\\lib\\app.dbg"},  // absolute: only "*"
      {"C:\\work\\app.exe", "\\\\server\\share\\x.c", "\\\\server\\share\\x.c"},
      {"C:\\work\\app.exe", "C:/mingw/src/crt.c", "C:/mingw/src/crt.c"},
      {"C:\\my.dir\\app", "*.ini", "C:\\my.dir\\app.ini"},  // no extension to drop
      {"C:\\work\\app.v2.exe", "*-*.txt", "C:\\work\\app.v2-app.v2.txt"},
      {"", "*.map", ".map"},  // no program loaded
  };
  for (const Case& c : cases) {
    modtab_set_program(c.program);
    char out[SYM_PATH_MAX];
    QK_GetFullPath(c.name, out);
    EXPECT_STREQ(out, c.path) << c.program << " " << c.name;
  }
}

TEST_F(Entries, FullPathStaysWithinThePathBuffer) {
  std::string folder = "C:\\" + std::string(200, 'f') + "\\app.exe";
  modtab_set_program(folder.c_str());
  char out[SYM_PATH_MAX + 16];
  memset(out, 'x', sizeof out);
  QK_GetFullPath(std::string(55, 'n').c_str(), out);  // 204 + 55 = 259 bytes: fits
  EXPECT_EQ(strlen(out), 259u);
  memset(out, 'x', sizeof out);
  QK_GetFullPath(std::string(56, 'n').c_str(), out);  // 260: does not
  EXPECT_STREQ(out, "");
  for (size_t i = SYM_PATH_MAX; i < sizeof out; i++) ASSERT_EQ(out[i], 'x') << "byte " << i;
  memset(out, 'x', sizeof out);
  QK_GetFullPath(std::string(2000, '*').c_str(), out);  // each "*" grows the path
  EXPECT_STREQ(out, "");
}

}  // namespace
