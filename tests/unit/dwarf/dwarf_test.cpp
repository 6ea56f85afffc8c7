// The DWARF reader over real programs of the cross compiler, built with -g here: the line
// rows an address lookup sees against addr2line, every function's address against nm, the
// frames and types of the variables program, and a table of damaged inputs.
#include "plugins/dwarf/dwarf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/dwarf/dwmodel.h"
#include "plugins/dwarf/dwsect.h"

namespace {

// A file that cannot be opened gives an empty vector, which the tests then hand to dw_locate under
// an assertion.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Returns what the command writes to its standard output. A command that cannot start gives an
// empty string, and its exit status is not looked at, so callers notice a failure by the answers
// that are absent.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

struct LineRow {
  uint64_t address;
  std::string path;
  uint32_t line;
  std::string unit_path;  // the unit's own source file
};

// What one walk over an image gives.
struct Walk {
  DwReadStats stats{};
  std::vector<std::string> warnings;
  std::vector<LineRow> rows;
  DwModel model{};
  std::vector<std::string> struct_names;
  // Borrowed: the image, and the file bytes its sections point into, must outlive the walk.
  const DwImage* image = nullptr;
  uint64_t low = 0, high = 0;
  DwCallbacks cb{};
  // The variables program's types, checked inside the unit while its entries are there.
  std::map<std::string, std::vector<std::pair<std::string, int64_t>>> members;
  std::map<std::string, uint64_t> sizes;
};

// The text is copied into a string, so the list does not depend on the reader's buffer.
void Warn(void* context, const char* text) {
  static_cast<Walk*>(context)->warnings.push_back(text);
}

// Called by dw_read_units for a unit, with the Walk as context. The line table is read first,
// because both the file list and the address rows are built from it; rows and model entries are
// then added to what earlier units left. Struct and union types are collected last, straight from
// the unit's entries.
bool Unit(void* context, const DwUnit* u) {
  Walk* w = static_cast<Walk*>(context);
  DwLines lines;
  dw_read_lines(w->image, u, &lines, &w->cb);
  std::vector<std::string> files;
  dw_unit_files(u, &lines, &files);
  std::vector<DwRow> rows;
  dw_lookup_rows(&lines, w->low, w->high, &rows);
  std::string unit_path = u->name ? u->name : "";
  // A relative source name is joined to the compilation directory, so that it can equal the full
  // path addr2line prints.
  if (!unit_path.empty() && unit_path[0] != '/' && u->comp_dir)
    unit_path = std::string(u->comp_dir) + "/" + unit_path;
  // A file index outside the list gives an empty path, which then fails the comparison with
  // addr2line instead of reading past the vector.
  for (const DwRow& r : rows)
    w->rows.push_back({r.address, r.file < files.size() ? files[r.file] : "", r.line, unit_path});
  dw_unit_model(w->image, u, w->low, w->high, &w->model, &w->cb);
  for (uint32_t i = 0; i < u->count; i++) {
    const DwDie& d = u->dies[i];
    if ((d.tag == DW_TAG_structure_type || d.tag == DW_TAG_union_type) && d.name &&
        !(d.flags & DWF_DECLARATION)) {
      w->sizes[d.name] = d.byte_size;
      auto& m = w->members[d.name];
      // The same type can appear in several units; the last one seen replaces the members instead
      // of adding them twice.
      m.clear();
      // Children follow their parent directly, so the run ends at the first entry with another
      // parent. That is enough for flat types such as node and number.
      for (uint32_t k = i + 1; k < u->count && u->dies[k].parent == i; k++)
        if (u->dies[k].tag == DW_TAG_member && u->dies[k].name)
          m.push_back({u->dies[k].name, u->dies[k].member_offset});
    }
  }
  return true;
}

// Runs the reader over the whole address range of the image. The callbacks carry a pointer to the
// local Walk and are meant for this one call; callers use the collected results.
Walk WalkImage(const DwImage& image) {
  Walk w;
  w.image = &image;
  w.low = image.image_base;
  // Widened before the addition, so an image near the top of the 32-bit range does not wrap.
  w.high = static_cast<uint64_t>(image.image_base) + image.image_size;
  w.cb = {Unit, Warn, &w};
  w.stats = dw_read_units(&image, &w.cb);
  return w;
}

std::vector<std::string> Programs() {
  std::vector<std::string> list = {std::string(QK_FIXTURES) + "/dwarfvars.exe",
                                   std::string(QK_FIXTURES) + "/demo.exe",
                                   std::string(QK_FIXTURES) + "/dwarfbig.exe"};
  if (Exists(QK_WIN32_QK)) list.push_back(QK_WIN32_QK);  // C++ at -O2, thousands of functions
  return list;
}

TEST(Dwarf, LineRowsEqualAddr2line) {
  for (const std::string& program : Programs()) {
    SCOPED_TRACE(program);
    std::vector<uint8_t> file = ReadFile(program);
    DwImage image;
    ASSERT_TRUE(dw_locate(file.data(), static_cast<uint32_t>(file.size()), &image));
    Walk w = WalkImage(image);
    // The streamed text is evaluated only when the check fails, so indexing the first warning is
    // valid even though the list is normally empty.
    EXPECT_TRUE(w.warnings.empty()) << w.warnings[0];
    ASSERT_GT(w.rows.size(), 10u);
    // addr2line reads the addresses from this file and answers one line for each in the same
    // order, so the i-th answer belongs to the i-th row.
    const std::string list = ::testing::TempDir() + "dwarf_addresses.txt";
    {
      std::ofstream out(list);
      for (const LineRow& r : w.rows) out << std::hex << "0x" << r.address << "\n";
    }
    std::istringstream answer(Shell("i686-w64-mingw32-addr2line -e '" + program + "' < " + list));
    std::string text;
    size_t i = 0, wrong = 0;
    std::string first_wrong;
    // addr2line 2.40 names the unit's own file, with the header's line number, for the rows of
    // a header's inline function in a DWARF 5 unit (stdio.h's snprintf at -O0). Those rows are
    // checked against objdump's decoded line table instead.
    std::vector<const LineRow*> header_rows;
    while (std::getline(answer, text) && i < w.rows.size()) {
      // Cuts a suffix such as " (discriminator 2)", leaving the plain path:line form that the
      // reader's row is turned into.
      const size_t discriminator = text.find(" (discriminator");
      if (discriminator != std::string::npos) text.resize(discriminator);
      const LineRow& r = w.rows[i++];
      const std::string ours = r.path + ":" + std::to_string(r.line);
      if (text == ours) continue;
      // Same line number but the unit's own file where the reader names another: set aside for the
      // second opinion below, not yet accepted.
      if (text == r.unit_path + ":" + std::to_string(r.line) && r.path != r.unit_path) {
        header_rows.push_back(&r);
        continue;
      }
      // Counts every mismatch but describes only the first, to keep the failure message short.
      if (!wrong++) {
        std::ostringstream s;
        s << std::hex << "0x" << r.address << ": addr2line " << text << ", reader " << ours;
        first_wrong = s.str();
      }
    }
    // The loop stops at whichever list ends first, so a tool that failed or stopped early is
    // caught here.
    EXPECT_EQ(i, w.rows.size()) << "addr2line answered fewer lines";
    EXPECT_EQ(wrong, 0u) << "of " << w.rows.size() << "; first " << first_wrong;
    if (!header_rows.empty()) {
      std::set<std::string> decoded;
      std::istringstream table(
          Shell("i686-w64-mingw32-objdump --dwarf=decodedline '" + program + "'"));
      std::string name, line, address;
      while (std::getline(table, text)) {
        std::istringstream fields(text);
        // Takes the first three words of a line as file, line and address. Headings with three
        // words also get in, but they match no key.
        if (fields >> name >> line >> address) decoded.insert(name + ":" + line + ":" + address);
      }
      for (const LineRow* r : header_rows) {
        std::ostringstream key;
        key << r->path.substr(r->path.rfind('/') + 1) << ":" << r->line << ":0x" << std::hex
            << r->address;
        EXPECT_TRUE(decoded.count(key.str())) << key.str();
      }
      printf("%s: %zu rows, %zu of them header rows addr2line misnames, objdump agrees\n",
             program.c_str(), w.rows.size(), header_rows.size());
    }
  }
}

// The last component of a qualified name ("a::b<c::d>::f" -> "f"), outside angle brackets.
std::string Tail(const std::string& name) {
  // In "a::b<c::d>::f" the start moves to 3 after "a::", the "::" at depth 1 is passed over, and
  // the one after ">" moves it to "f". A name without "::" comes back whole.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == '<') depth++;
    if (name[i] == '>') depth--;
    if (depth == 0 && name.compare(i, 2, "::") == 0) start = i + 2;
  }
  return name.substr(start);
}

TEST(Dwarf, FunctionAddressesEqualNm) {
  for (const std::string& program : Programs()) {
    SCOPED_TRACE(program);
    std::vector<uint8_t> file = ReadFile(program);
    DwImage image;
    ASSERT_TRUE(dw_locate(file.data(), static_cast<uint32_t>(file.size()), &image));
    Walk w = WalkImage(image);
    // nm's code symbols by address, demangled: a function is found when a symbol at its
    // address carries its name (as "walk", "_walk", "f(int)", "f [clone .part.0]" or "f@12").
    std::map<uint64_t, std::vector<std::string>> nm;
    std::istringstream answer(Shell("i686-w64-mingw32-nm -C '" + program + "'"));
    std::string text;
    while (std::getline(answer, text)) {
      // A usable line has eight hex digits, a blank, the type letter, a blank and then the name
      // from column 11, as in "00401000 T _main".
      if (text.size() < 12 || text[8] != ' ' || text[10] != ' ') continue;
      if (text[9] != 't' && text[9] != 'T' && text[9] != 'W' && text[9] != 'w') continue;
      // Several symbols can share an address, so each address keeps a list.
      nm[std::stoull(text.substr(0, 8), nullptr, 16)].push_back(text.substr(11));
    }
    ASSERT_GT(w.model.functions.size(), 3u);
    size_t unmatched = 0;
    std::string first;
    for (const DwFunction& f : w.model.functions) {
      // Template arguments are spelt differently by the compiler and the demangler.
      std::string tail = Tail(f.name);
      // Cutting at "<" leaves "f" of "f<int>"; the substring search below then accepts prefixes
      // and suffixes around it, but only at the function's exact address.
      tail = tail.substr(0, tail.find('<'));
      bool found = false;
      auto at = nm.find(f.low);
      if (at != nm.end())
        for (const std::string& symbol : at->second)
          found = found || symbol.find(tail) != std::string::npos;
      if (!found && !unmatched++) {
        std::ostringstream s;
        s << f.name << " at 0x" << std::hex << f.low;
        first = s.str();
      }
    }
    EXPECT_EQ(unmatched, 0u) << "of " << w.model.functions.size() << "; first " << first;
  }
}

// Gives the first function with exactly this name, or null. The pointer refers into the model and
// lasts only as long as it does.
const DwFunction* FindFunction(const DwModel& m, const std::string& name) {
  for (const DwFunction& f : m.functions)
    if (f.name == name) return &f;
  return nullptr;
}

TEST(Dwarf, FramesAndTypesOfTheVariablesProgram) {
  std::vector<uint8_t> file = ReadFile(std::string(QK_FIXTURES) + "/dwarfvars.exe");
  DwImage image;
  ASSERT_TRUE(dw_locate(file.data(), static_cast<uint32_t>(file.size()), &image));
  // Names such as .debug_info exceed the 8 bytes of a PE section header, so the reader has to find
  // them through the string table. The three sections left out here are not required of this
  // program.
  for (int id = 0; id < DWS_COUNT; id++) {
    if (id != DWS_RANGES && id != DWS_ADDR && id != DWS_STR_OFFSETS) {
      EXPECT_TRUE(image.sec[id].data) << dw_section_name(id) << " through its long name";
    }
  }
  Walk w = WalkImage(image);
  EXPECT_EQ(w.stats.skipped, 0u);
  const DwFunction* walk = FindFunction(w.model, "walk");
  ASSERT_TRUE(walk);
  std::map<std::string, int32_t> vars;
  // With a frame pointer, EBP+0 holds the saved EBP and EBP+4 the return address, so the 4-byte
  // arguments sit at 8, 12 and 16, and locals have negative shifts. A name that is absent reads as
  // 0 from the map and fails every check below.
  for (const DwVariable& v : walk->vars) vars[v.name] = v.shift;
  // cdecl: the arguments above the return address and the saved EBP.
  EXPECT_EQ(vars["p"], 8);
  EXPECT_EQ(vars["n"], 12);
  EXPECT_EQ(vars["c"], 16);
  ASSERT_TRUE(vars.count("i") && vars.count("arr") && vars.count("u"));
  EXPECT_LT(vars["i"], 0);
  EXPECT_LT(vars["arr"], 0);
  EXPECT_LT(vars["u"], 0);
  // A 4-byte value and a 4-byte pointer make 8 bytes; in the union both members start at 0 and
  // share 4.
  EXPECT_EQ(w.sizes["node"], 8u);
  EXPECT_EQ(w.members["node"],
            (std::vector<std::pair<std::string, int64_t>>{{"value", 0}, {"next", 4}}));
  EXPECT_EQ(w.sizes["number"], 4u);
  EXPECT_EQ(w.members["number"],
            (std::vector<std::pair<std::string, int64_t>>{{"i", 0}, {"f", 0}}));
  std::set<std::string> globals;
  for (const DwGlobal& g : w.model.globals) globals.insert(g.name);
  for (const char* g : {"first", "second", "third", "table", "origin", "shade", "printed"})
    EXPECT_TRUE(globals.count(g)) << g;
}

// ---- damaged inputs ---------------------------------------------------------------------

struct Damage {
  const char* what;
  // Changes the private copies or the section sizes in image. While it runs, the image's data
  // pointers still refer to the original file, so content must be changed through the vectors.
  void (*apply)(std::vector<uint8_t>& info, std::vector<uint8_t>& abbrev, DwImage& image);
  const char* expected;  // in the one warning
  // 1 means the unit is dropped with exactly one warning, 0 that all units stay, and -1 that the
  // unit count is not compared and skipped entries are expected instead.
  int units_lost;
};

// Reads a little-endian value; the caller guarantees four bytes at that offset. The top byte is
// cast before the shift, since a value of 0x80 or more would not fit a signed int.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Offset of the n-th unit header of .debug_info.
size_t UnitAt(const std::vector<uint8_t>& info, int n) {
  // The length field does not count its own 4 bytes, so a unit with length 32 is followed by the
  // next one 36 bytes on.
  size_t at = 0;
  for (int i = 0; i < n; i++) at += 4 + U32(info, at);
  return at;
}
// Steps over the lengths until the end of the section, so it has to run before a row damages one
// of them.
int UnitCount(const std::vector<uint8_t>& info) {
  int n = 0;
  for (size_t at = 0; at < info.size(); at += 4 + U32(info, at)) n++;
  return n;
}

// Offsets into a unit follow the version 5 header: length at 0, version at 4, unit type at 6,
// address size at 7, abbreviation offset at 8, and the first entry's code at 12. Unit 1 is the
// second, so intact units stand on both sides of the damage.
const Damage kDamage[] = {
    {"the last unit cut short",
     [](std::vector<uint8_t>& info, std::vector<uint8_t>&, DwImage& image) {
       const size_t last = UnitAt(info, UnitCount(info) - 1);
       // The length field still promises the full unit while the section now ends 40 bytes into
       // it.
       image.sec[DWS_INFO].size = static_cast<uint32_t>(last + 40);
     },
     "truncated", 1},
    {"the last unit's entries cut inside an attribute",
     [](std::vector<uint8_t>& info, std::vector<uint8_t>&, DwImage& image) {
       // Its length (and the section) end 20 bytes into it: the header and part of its first
       // entry.
       const size_t last = UnitAt(info, UnitCount(info) - 1);
       Put32(info, last, 20);
       image.sec[DWS_INFO].size = static_cast<uint32_t>(last + 24);
     },
     "truncated at entry", 1},
    {"a bad abbreviation code",
     [](std::vector<uint8_t>& info, std::vector<uint8_t>&, DwImage&) {
       // Below 0x80 a LEB128 number is a single byte, so this reads as code 127 without disturbing
       // the bytes after it.
       info[UnitAt(info, 1) + 12] = 0x7F;  // the unit entry's code
     },
     "bad abbreviation code 127", 1},
    {"an unknown version",
     [](std::vector<uint8_t>& info, std::vector<uint8_t>&, DwImage&) {
       info[UnitAt(info, 1) + 4] = 9;
     },
     "unknown version 9", 1},
    {"abbreviations past their section",
     [](std::vector<uint8_t>& info, std::vector<uint8_t>&, DwImage&) {
       Put32(info, UnitAt(info, 1) + 8, 0x7FFFFF00);  // version 5: unit type, address size, offset
     },
     "past or broken in .debug_abbrev", 1},
    {"an unknown form",
     [](std::vector<uint8_t>& info, std::vector<uint8_t>& abbrev, DwImage&) {
       // The first abbreviation of the second unit: code, tag, children, then name and form.
       size_t at = U32(info, UnitAt(info, 1) + 8);
       // A LEB128 number continues while the high bit is set; this loop stops just behind its last
       // byte, at the next field.
       while (abbrev[at++] & 0x80) {
       }
       while (abbrev[at++] & 0x80) {
       }
       at++;
       while (abbrev[at++] & 0x80) {
       }
       abbrev[at] = 0x7E;
     },
     "unknown form 0x7E", 1},
    {"string offsets past .debug_str",
     [](std::vector<uint8_t>&, std::vector<uint8_t>&, DwImage& image) {
       // Strings beyond the first 4 bytes become unreachable; the reader reports and skips what
       // needs them.
       image.sec[DWS_STR].size = 4;
     },
     "string offset past its section", -1},
    {"line programs past .debug_line",
     [](std::vector<uint8_t>&, std::vector<uint8_t>&, DwImage& image) {
       // Too short even for the 4-byte length of a line program. The entries are untouched, so no
       // unit is lost.
       image.sec[DWS_LINE].size = 2;
     },
     "past .debug_line", 0},
};

TEST(Dwarf, DamagedInputsAreSkippedWithOneLineEach) {
  const std::vector<uint8_t> file = ReadFile(std::string(QK_FIXTURES) + "/dwarfvars.exe");
  DwImage clean;
  ASSERT_TRUE(dw_locate(file.data(), static_cast<uint32_t>(file.size()), &clean));
  const Walk whole = WalkImage(clean);
  // With three units or more, the second and the last are different ones.
  ASSERT_GE(whole.stats.units, 3u);
  for (const Damage& d : kDamage) {
    SCOPED_TRACE(d.what);
    // Private copies of the sections, exactly as large as they are, so ASan sees every read
    // past them.
    std::vector<uint8_t> info(clean.sec[DWS_INFO].data,
                              clean.sec[DWS_INFO].data + clean.sec[DWS_INFO].size);
    std::vector<uint8_t> abbrev(clean.sec[DWS_ABBREV].data,
                                clean.sec[DWS_ABBREV].data + clean.sec[DWS_ABBREV].size);
    DwImage image = clean;
    d.apply(info, abbrev, image);
    // Copied again after the damage, because some rows shorten only the section size. The new
    // vector ends exactly at the cut, so ASan catches a read beyond it.
    std::vector<uint8_t> info_copy(info.begin(), info.begin() + image.sec[DWS_INFO].size);
    image.sec[DWS_INFO].data = info_copy.data();
    image.sec[DWS_ABBREV].data = abbrev.data();
    Walk w = WalkImage(image);
    ASSERT_FALSE(w.warnings.empty());
    bool named = false;
    for (const std::string& text : w.warnings)
      named = named || text.find(d.expected) != std::string::npos;
    EXPECT_TRUE(named) << w.warnings[0];
    if (d.units_lost >= 0) {
      // Units read plus units lost must equal the undamaged count, so damage to one unit may not
      // take its neighbours along.
      EXPECT_EQ(w.stats.units + static_cast<uint32_t>(d.units_lost), whole.stats.units);
      if (d.units_lost == 1) {
        EXPECT_EQ(w.warnings.size(), 1u) << w.warnings.back();
      }
    } else {
      EXPECT_GT(w.stats.skipped, 0u);
    }
    // Every warning names an offset.
    for (const std::string& text : w.warnings)
      EXPECT_NE(text.find("0x"), std::string::npos) << text;
  }
}

}  // namespace
