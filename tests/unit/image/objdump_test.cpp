// The header and export listings agree with objdump -p and -h on the same files: every value of
// the listing is read back and compared with objdump's, for the fixture images and a few of the
// system's DLLs.
#include <map>
#include <regex>
#include <sstream>

#include "support.h"

namespace {

// Returns all the command writes to standard output. If the pipe can't be opened the result is
// empty, and the exit status is dropped, so a failed command shows itself only as too little text;
// ListingAgreesWithObjdump therefore asserts that some fields were parsed.
std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    pclose(p);
  }
  return out;
}

uint32_t Hex(const std::string& s) { return (uint32_t)strtoul(s.c_str(), nullptr, 16); }
// The base is given outright rather than left to strtoul, so a leading zero never means octal:
// "0x10" gives 16, "10" and "010" both give 10.
uint32_t Number(const std::string& s) {  // "0x.." hexadecimal, else decimal
  return (uint32_t)strtoul(s.c_str(), nullptr, s.rfind("0x", 0) == 0 ? 16 : 10);
}

struct Section {
  std::string name;
  // vma is absolute, with the image base in it, while the listing prints addresses relative to
  // that base; the test adds the base before it compares.
  uint32_t size, vma, file_offset;
  bool contents;
};

// What objdump says about an image.
struct Oracle {
  std::map<std::string, std::string> fields;  // header key -> its first value
  uint32_t characteristics = 0;
  // Each row is {address, size}, indexed by directory number. All sixteen slots are kept, though
  // the listing shows the first fourteen.
  uint32_t dirs[16][2] = {};
  std::map<std::string, std::string> export_fields;
  // The forwarder text is empty for an ordinary export, and that is how the test tells the two
  // kinds apart.
  std::map<uint32_t, std::pair<uint32_t, std::string>> eat;  // index -> {rva, forwarder}
  std::map<std::string, uint32_t> names;                     // name -> function index
  std::vector<Section> sections;
};

// Runs objdump twice. The -p text is read line by line with two flags for the part being read:
// in_names while inside the name table, in_exports from the export heading to the end. The -h text
// then gives the sections.
Oracle AskObjdump(const std::string& path) {
  Oracle o;
  std::istringstream p(Run("i686-w64-mingw32-objdump -p '" + path + "'"));
  // The index is one hexadecimal digit, 0 to f, so it can't leave the sixteen rows of dirs.
  std::regex entry(R"(^Entry ([0-9a-f]) ([0-9a-f]{8}) ([0-9a-f]{8}))");
  std::regex eat(
      R"(^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) (Export|Forwarder) RVA(?: -- (.*))?$)");
  // The whole line has to match, and the name can't hold a space, so address table rows with their
  // "+base[...]" part are not taken for names.
  std::regex name(R"(^\s*\[\s*(\d+)\] (\S+)$)");
  std::string line;
  bool in_names = false, in_exports = false;
  while (std::getline(p, line)) {
    std::smatch m;
    // The prefix is 18 characters long, so substr(18) starts at the first digit after "0x". It has
    // to stand at the start of the line, which keeps DllCharacteristics out.
    if (line.rfind("Characteristics 0x", 0) == 0) o.characteristics = Hex(line.substr(18));
    if (std::regex_search(line, m, entry)) {
      o.dirs[Hex(m[1])][0] = Hex(m[2]);
      o.dirs[Hex(m[1])][1] = Hex(m[3]);
      continue;
    }
    if (line.find("The Export Tables") != std::string::npos) in_exports = true;
    if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
      in_names = true;
      continue;
    }
    // Until the empty line that closes the table, each line ends here, so a name row can't fall
    // through to the address or header parsing below.
    if (in_names) {
      if (std::regex_match(line, m, name))
        o.names[m[2]] = (uint32_t)std::stoul(m[1]);
      else if (line.empty())
        in_names = false;
      continue;
    }
    if (std::regex_match(line, m, eat)) {
      o.eat[(uint32_t)std::stoul(m[1])] = {Hex(m[2]), m[3] == "Forwarder" ? m[4].str() : ""};
      continue;
    }
    // Taking two words off the line leaves the stream at the third. For "Ordinal Base 1" key is
    // "Ordinal", value is "Base", and the next read gives the 1; for Major/Minor the wanted text
    // is already in value.
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (in_exports) {
      if (line.rfind("Name ", 0) == 0) words >> o.export_fields["Name"];
      if (line.rfind("Ordinal Base", 0) == 0) words >> o.export_fields["Base"];
      if (line.rfind("Time/Date stamp", 0) == 0) words >> o.export_fields["TimeDateStamp"];
      if (line.rfind("Major/Minor", 0) == 0) o.export_fields["Version"] = value;
      // The count check keeps the first number under this label; a later line with the same label
      // can't replace it.
      if (line.find("\tExport Address Table \t") == 0 && !o.export_fields.count("Functions"))
        o.export_fields["Functions"] = line.substr(line.find_last_of('\t') + 1);
      if (line.find("[Name Pointer/Ordinal] Table") != std::string::npos)
        o.export_fields["Names"] = line.substr(line.find_last_of('\t') + 1);
      if (line.rfind("Export Flags", 0) == 0) words >> o.export_fields["Flags"];
    } else if (!key.empty() && !value.empty() && !o.fields.count(key)) {
      o.fields[key] = value;
    }
  }
  std::istringstream h(Run("i686-w64-mingw32-objdump -h '" + path + "'"));
  // The four captures are name, size, VMA and file offset; the column between VMA and offset is
  // matched but not kept.
  std::regex sec(R"(^\s*\d+ (\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{8})\s+[0-9a-f]{8}\s+([0-9a-f]{8}))");
  while (std::getline(h, line)) {
    std::smatch m;
    if (std::regex_search(line, m, sec)) {
      std::string flags;
      // The flags stand on the line after the numbers. Reading it here also moves the outer loop
      // on to the next section.
      std::getline(h, flags);
      o.sections.push_back(
          {m[1], Hex(m[2]), Hex(m[3]), Hex(m[4]), flags.find("CONTENTS") != std::string::npos});
    }
  }
  return o;
}

// The listing's "// \tKey:\tvalue" lines.
std::map<std::string, std::string> ListingFields(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> f;
  // Three line shapes are read: key, colon and tab; Magic and LinkerVersion with just a space; and
  // the export directory's lines. The last get the prefix "export ", because Characteristics would
  // otherwise clash with the file header's key.
  std::regex field(R"(^// \t(\w+):\t(.*)$)"), plain(R"(^// \t(Magic|LinkerVersion) (.*)$)"),
      dir(R"(^//  (Name|Characteristics|TimeDateStamp|Version|Ordinal base|# of functions|# of Names):\s+(.*)$)");
  for (const std::string& l : lines) {
    std::smatch m;
    std::string key;
    if (std::regex_match(l, m, field) || std::regex_match(l, m, plain))
      key = m[1];
    else if (std::regex_match(l, m, dir))
      key = "export " + m[1].str();  // the export directory's fields
    if (!key.empty() && !f.count(key)) f[key] = m[2];
  }
  return f;
}

// Going through numbers drops leading zeros: "02" and "08" become "2.8". A field objdump didn't
// print arrives as an empty string, on which stoul throws, and the test fails.
std::string Version(const std::string& major, const std::string& minor) {
  return std::to_string(std::stoul(major)) + "." + std::to_string(std::stoul(minor));
}

// The module list setup comes from ModulesTest; the parameter is the path of the image to compare.
class ObjdumpTest : public ModulesTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ObjdumpTest, ListingAgreesWithObjdump) {
  const std::string path = GetParam();
  std::vector<uint8_t> bytes = ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << path << " is not on this machine";
  Oracle o = AskObjdump(path);
  // Reading an absent key from the map gives an empty string, which Hex turns into 0. Without this
  // stop, a silent objdump would show up as a long run of misleading zeros.
  ASSERT_FALSE(o.fields.empty()) << "objdump said nothing about " << path;
  uint32_t image_base = Hex(o.fields["ImageBase"]), image_size = Hex(o.fields["SizeOfImage"]);
  // Loaded at its preferred base, so module addresses and objdump's VMAs coincide.
  SnapshotModule e = Snap(image_base, image_size, path);
  ModuleRecord* m = LoadModule(&e);
  ASSERT_TRUE(m);
  std::vector<std::string> lines = ListingLines(m);
  std::map<std::string, std::string> f = ListingFields(lines);

  EXPECT_EQ(f["Machine"], "332");
  EXPECT_EQ(Number(f["NumberOfSections"]), o.sections.size());
  char flags[SECTION_FLAGS_TEXT_MAX * 2];
  // The expected text comes from the program's own formatter, so this compares the bits and not
  // the wording. PeImage.FlagTexts pins the words.
  FileCharacteristicsText(o.characteristics, flags, sizeof flags);
  EXPECT_EQ(f["Characteristics"], flags);
  EXPECT_NE(f["Characteristics"].find("EXECUTABLE_IMAGE"), std::string::npos);
  EXPECT_EQ(Number(f["Magic"]), Hex(o.fields["Magic"]));
  EXPECT_EQ(f["LinkerVersion"],
            Version(o.fields["MajorLinkerVersion"], o.fields["MinorLinkerVersion"]));
  // These keys are spelt alike on both sides. Values are compared as numbers, so zero padding and
  // "0x" prefixes don't matter.
  for (const char* hex :
       {"SizeOfCode", "SizeOfInitializedData", "SizeOfUninitializedData", "AddressOfEntryPoint",
        "BaseOfCode", "BaseOfData", "ImageBase", "SectionAlignment", "FileAlignment", "SizeOfImage",
        "SizeOfHeaders", "CheckSum", "SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve",
        "SizeOfHeapCommit", "LoaderFlags"})
    EXPECT_EQ(Number(f[hex]), Hex(o.fields[hex])) << hex;
  EXPECT_EQ(Number(f["Win32VersionValue"]), Hex(o.fields["Win32Version"]));
  EXPECT_EQ(Number(f["DllCharacteristics"]), Hex(o.fields["DllCharacteristics"]));
  EXPECT_EQ(Number(f["NumberOfRvaAndSizes"]), Hex(o.fields["NumberOfRvaAndSizes"]));
  EXPECT_EQ(f["Subsystem"], SubsystemName(Hex(o.fields["Subsystem"])));
  EXPECT_EQ(f["OperatingSystemVersion"],
            Version(o.fields["MajorOSystemVersion"], o.fields["MinorOSystemVersion"]));
  EXPECT_EQ(f["ImageVersion"],
            Version(o.fields["MajorImageVersion"], o.fields["MinorImageVersion"]));
  EXPECT_EQ(f["SubsystemVersion"],
            Version(o.fields["MajorSubsystemVersion"], o.fields["MinorSubsystemVersion"]));
  EXPECT_EQ(m->entry, image_base + Hex(o.fields["AddressOfEntryPoint"]));
  EXPECT_EQ(m->data_start, image_base + Hex(o.fields["BaseOfData"]));
  // Subsystem 2 is the Windows GUI; any other value is expected to count as console.
  EXPECT_EQ(m->console, Hex(o.fields["Subsystem"]) != 2);

  // The fourteen directory lines, in order.
  std::regex dir(R"(^// \t([A-Z_]+)\t+0x([0-9A-F]+)\t\t0x([0-9A-F]+)$)");
  int d = 0;
  for (const std::string& l : lines) {
    std::smatch s;
    if (!std::regex_match(l, s, dir)) continue;
    // Checked before the index is used. The count after the loop catches the opposite case, a
    // directory line that is absent.
    ASSERT_LT(d, 14);
    EXPECT_EQ(Hex(s[2]), o.dirs[d][0]) << s[1];
    EXPECT_EQ(Hex(s[3]), o.dirs[d][1]) << s[1];
    d++;
  }
  EXPECT_EQ(d, 14);

  // Section lines and the copied section table.
  std::regex sec(R"(^// \t(\S{1,8})\t\t0x([0-9A-F]+)\t\t0x([0-9A-F]+)\t\t0x([0-9A-F]+)\t\t(.*)$)");
  std::vector<std::smatch> secs;
  size_t k = 0;
  for (const std::string& l : lines) {
    std::smatch s;
    if (!std::regex_match(l, s, sec)) continue;
    ASSERT_LT(k, o.sections.size());
    const Section& want = o.sections[k];
    // A longer name stands in the string table; the header holds "/offset" to it.
    if (want.name.size() > 8)
      EXPECT_EQ(s[1].str()[0], '/') << want.name;
    else
      EXPECT_EQ(s[1].str(), want.name);
    EXPECT_EQ(Hex(s[2]) + image_base, want.vma) << want.name;
    uint32_t raw = Hex(s[4]);
    // A section without contents has no bytes in the file, so its offset and raw size are not held
    // against objdump's.
    if (want.contents) {
      EXPECT_EQ(Hex(s[3]), want.file_offset) << want.name;
      EXPECT_GE(raw, want.size) << want.name;
      // The raw size is the section's size rounded up to the file alignment: with size 0x1234 and
      // alignment 0x200 it is 0x1400, and the difference 0x1CC stays below 0x200.
      EXPECT_LT(raw - want.size, Number(f["FileAlignment"])) << want.name;
    }
    ASSERT_LT(k, m->section_count);
    EXPECT_EQ(m->sections[k].address, want.vma);
    EXPECT_EQ(m->sections[k].size, raw);
    // SectionAddress numbers sections from 1, so index k is section k + 1.
    EXPECT_EQ(SectionAddress(m, (uint32_t)k + 1, 0x10), want.vma + 0x10);
    k++;
  }
  EXPECT_EQ(k, o.sections.size());
  EXPECT_EQ(m->section_count, o.sections.size());

  // Exports: every named export with an address has its line and address, every forwarder its
  // text; ordinal-only exports are not listed.
  if (o.names.empty()) {
    EXPECT_EQ(m->export_count, 0u);
    EXPECT_EQ(lines.back(), "//") << "the listing ends after the section lines";
    return;
  }
  EXPECT_EQ(f["export Name"], o.export_fields["Name"]);
  // objdump prints this one in decimal and the listing in hexadecimal, so each side is parsed in
  // its own base.
  EXPECT_EQ(Hex(f["export Ordinal base"]), (uint32_t)std::stoul(o.export_fields["Base"]));
  EXPECT_EQ(Hex(f["export # of functions"]), Hex(o.export_fields["Functions"]));
  EXPECT_EQ(Hex(f["export # of Names"]), Hex(o.export_fields["Names"]));
  EXPECT_EQ(Hex(f["export TimeDateStamp"]), Hex(o.export_fields["TimeDateStamp"]));
  std::map<std::string, uint32_t> listed;        // name -> rva, from the export lines
  std::map<std::string, std::string> forwarded;  // name -> forwarder, from the listing
  std::regex fwd(R"(^\t(\S+)\t// -> (.*)$)"), named(R"(^\t(\S+)\t// \[(-?\d+)\]$)");
  for (uint32_t i = 0; i < m->export_count; i++) {
    const ExportLine& x = m->export_lines[i];
    // Line numbers start at 1; a 0 would make the index below wrap.
    ASSERT_GE(x.line, 1u);
    ASSERT_LE(x.line, lines.size());
    std::smatch s;
    ASSERT_TRUE(std::regex_match(lines[x.line - 1], s, named)) << lines[x.line - 1];
    listed[s[1]] = x.address - m->base;
    // An export extends to the next listed address, the last one to the module's end. Two names
    // for one address give the first an extent of 0.
    uint32_t next = i + 1 < m->export_count ? m->export_lines[i + 1].address : m->end;
    EXPECT_EQ((uint32_t)std::stol(s[2]), next - x.address) << s[1];
    if (i) {
      EXPECT_GE(x.address, m->export_lines[i - 1].address) << "sorted by address";
    }
  }
  for (const std::string& l : lines) {
    std::smatch s;
    if (std::regex_match(l, s, fwd)) forwarded[s[1]] = s[2];
  }
  size_t want_listed = 0, want_forwarded = 0;
  for (const auto& [name, index] : o.names) {
    // Without this, o.eat[index] would quietly create an empty row and the name would be skipped
    // as an export at address 0.
    ASSERT_TRUE(o.eat.count(index)) << name;
    const auto& [rva, forwarder] = o.eat[index];
    // This has to be asked before the address: a forwarder has a nonzero one too, that of its
    // text.
    if (!forwarder.empty()) {
      want_forwarded++;
      EXPECT_EQ(forwarded[name], forwarder) << name;
      EXPECT_FALSE(listed.count(name)) << name << " is a forwarder";
    } else if (rva) {
      want_listed++;
      // A name missing from the listing is added here with 0 and fails at once, since rva isn't 0.
      // The size checks after the loop are left to catch names that only the listing has.
      EXPECT_EQ(listed[name], rva) << name;
      // One symbol per address: of names sharing a function, one stands there.
      EXPECT_TRUE(QK_FindEqualEntry(m->base + rva)) << name;
    }
  }
  EXPECT_EQ(listed.size(), want_listed);
  EXPECT_EQ(forwarded.size(), want_forwarded);
  EXPECT_EQ(m->export_count, want_listed);
}

// The two fixtures are built with the tests; a Wine DLL that isn't installed makes its case skip,
// not fail.
INSTANTIATE_TEST_SUITE_P(Images, ObjdumpTest,
                         ::testing::Values(Fixture("pefix.dll"), Fixture("pefix.exe"),
                                           std::string(QK_WINE_DLLS) + "/kernel32.dll",
                                           std::string(QK_WINE_DLLS) + "/user32.dll",
                                           std::string(QK_WINE_DLLS) + "/msvcrt.dll"));

}  // namespace
