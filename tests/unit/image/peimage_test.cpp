// The image reader over hand-made and damaged images: every table that points outside the file
// ends where it leaves it, and a damaged image never makes the reader touch a byte past its
// buffer (the buffers here are exactly as long as the image, so AddressSanitizer sees any such
// read).
#include <functional>

#include "support.h"

namespace {

// A one-section image, laid out by hand:
//   0x040 PE header, 0x138 the section table, 0x200 (RVA 0x1000) the section ".edata":
//   0x1000 export directory, 0x1040 functions, 0x1050 names, 0x1060 ordinals, 0x1080 texts.
// Functions: 0 alpha (0x1800), 1 fwd (forwarded, "OTHER.Func"), 2 ordinal only, 3 beta (0x1810).
struct Image {
  // 0x200 bytes of headers and 0x200 of section. What the constructor doesn't set stays zero,
  // including the ends of short names and the fifteen unused directories.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x400, 0);
  // These writers don't check the offset, so a case that needs more room must resize bytes first.
  // Values go in with the host's byte order, which has to be little-endian as in the image format.
  void put16(uint32_t at, uint16_t v) { memcpy(&bytes[at], &v, 2); }
  void put32(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
  void text(uint32_t at, const char* s) { memcpy(&bytes[at], s, strlen(s) + 1); }
  // Good only for addresses inside the section: 0x1040 is at file offset 0x240. The functions at
  // 0x1800 and above have no bytes in the file.
  static uint32_t at_rva(uint32_t rva) { return rva - 0x1000 + 0x200; }
  Image() {
    bytes[0] = 'M', bytes[1] = 'Z';
    // The reader finds the PE header through this offset. The file header follows the signature at
    // 0x44 and the optional header is at 0x58.
    put32(0x3C, 0x40);
    put32(0x40, 0x4550);
    put16(0x44, 0x14C);            // Machine
    put16(0x46, 1);                // NumberOfSections
    // This size also places the section table: 0x58 + 224 = 0x138. Changing it alone moves the
    // place where the reader looks for sections.
    put16(0x54, 224);              // SizeOfOptionalHeader
    put16(0x56, 0x2102);           // Characteristics
    put16(0x58, 0x10B);            // Magic
    put32(0x58 + 16, 0x1010);      // AddressOfEntryPoint
    put32(0x58 + 24, 0x1000);      // BaseOfData
    put32(0x58 + 28, 0x10000000);  // ImageBase
    put32(0x58 + 56, 0x2000);      // SizeOfImage
    put16(0x58 + 68, 2);           // Subsystem: GUI
    put32(0x58 + 92, 16);          // NumberOfRvaAndSizes
    put32(0x58 + 96, 0x1000);      // export directory
    // The size matters as well as the address: a function whose address falls in 0x1000 to 0x10FF
    // is a forwarder, and its address is that of a text.
    put32(0x58 + 100, 0x100);
    memcpy(&bytes[0x138], ".edata", 6);
    put32(0x138 + 8, 0x200);    // VirtualSize
    put32(0x138 + 12, 0x1000);  // VirtualAddress
    put32(0x138 + 16, 0x200);   // SizeOfRawData
    put32(0x138 + 20, 0x200);   // PointerToRawData
    put32(0x138 + 36, 0x40000040);
    uint32_t d = at_rva(0x1000);
    put32(d + 12, 0x10C0);  // Name
    put32(d + 16, 1);       // Base
    put32(d + 20, 4);       // NumberOfFunctions
    put32(d + 24, 3);       // NumberOfNames
    put32(d + 28, 0x1040);
    put32(d + 32, 0x1050);
    put32(d + 36, 0x1060);
    // Only 0x10E0 lies within the export directory, so only function 1 is forwarded. 0x1900 gets
    // no name below and must not appear in any result.
    const uint32_t funcs[] = {0x1800, 0x10E0, 0x1900, 0x1810};
    for (int i = 0; i < 4; i++) put32(at_rva(0x1040) + 4 * i, funcs[i]);
    const uint32_t names[] = {0x1080, 0x1088, 0x1090};  // alpha, beta, fwd
    // Entry i gives the function index of name i: beta is the second name, its ordinal is 3, and
    // funcs[3] is 0x1810. The ordinal base of 1 is not part of these values.
    const uint16_t ords[] = {0, 3, 1};
    for (int i = 0; i < 3; i++) put32(at_rva(0x1050) + 4 * i, names[i]);
    for (int i = 0; i < 3; i++) put16(at_rva(0x1060) + 2 * i, ords[i]);
    text(at_rva(0x1080), "alpha");
    text(at_rva(0x1088), "beta");
    text(at_rva(0x1090), "fwd");
    text(at_rva(0x10C0), "fix.dll");
    text(at_rva(0x10E0), "OTHER.Func");
  }
};

struct Read {
  bool opened = false;
  uint32_t sections = 0;
  bool exports = false;
  std::vector<std::string> names;       // addressed, in address order
  std::vector<std::string> forwarders;  // "name=forwarder"
  std::string listing;
};

// Everything the module list does with an image, on an exact copy of the bytes.
Read ReadAll(const std::vector<uint8_t>& bytes) {
  // A vector that was resized may own spare room behind its last byte, where a read too far would
  // go unnoticed; the fresh copy doesn't carry that over.
  std::vector<uint8_t> exact(bytes);
  Read r;
  PeImage image;
  r.opened = pe_open(exact.data(), (uint32_t)exact.size(), &image);
  // With no image to read, the other members keep their defaults, and callers check opened before
  // they look at them.
  if (!r.opened) return r;
  r.sections = image.section_count;
  PeExportSet set;
  // The second argument is the image size that bounds function addresses, the same 0x2000 the
  // hand-made header states.
  pe_collect_exports(&image, 0x2000, &set);
  r.exports = set.present;
  for (uint32_t i = 0; i < set.count; i++) r.names.push_back(set.items[i].name);
  // The addressed exports come first in items, with the forwarders directly behind them, so the
  // second loop starts at set.count.
  for (uint32_t i = set.count; i < set.count + set.forwarded; i++)
    r.forwarders.push_back(std::string(set.items[i].name) + "=" + set.items[i].forwarder);
  BUFFER b;
  buf_init(&b);
  pe_append_header_listing(&image, "x.dll", &b);
  // One line record is filled for each addressed export. The extra one keeps the vector from being
  // empty when there are none.
  std::vector<ExportLine> lines(set.count + 1);
  pe_append_export_listing(&set, 0x10000000, 0x10002000, &b, lines.data());
  r.listing.assign((const char*)buf_data(&b), buf_length(&b));
  buf_free(&b);
  // The set is freed last because the listing is written from its items. The result holds its own
  // strings, so nothing in it depends on the set or the buffer.
  pe_free_exports(&set);
  return r;
}

using Names = std::vector<std::string>;

TEST(PeImage, HandMadeImageHasNamedForwardedAndOrdinalOnlyExports) {
  Read r = ReadAll(Image().bytes);
  ASSERT_TRUE(r.opened);
  EXPECT_EQ(r.sections, 1u);
  EXPECT_TRUE(r.exports);
  EXPECT_EQ(r.names, (Names{"alpha", "beta"}));
  EXPECT_EQ(r.forwarders, (Names{"fwd=OTHER.Func"}));
  // alpha reaches to beta, 0x1810 - 0x1800 = 16, and beta to the module's end, 0x2000 - 0x1810 =
  // 2032. The unnamed function at 0x1900 doesn't cut beta short; if it counted, beta would have
  // 240.
  EXPECT_NE(r.listing.find("\talpha\t// [16]\n\tbeta\t// [2032]\n\tfwd\t// -> OTHER.Func\n"),
            std::string::npos)
      << r.listing;
  EXPECT_NE(r.listing.find("//  Name:            fix.dll\n"), std::string::npos);
  EXPECT_NE(r.listing.find("// \tEXPORT\t\t0x1000\t\t0x100\n"), std::string::npos);
  EXPECT_NE(r.listing.find("// \tDELAY_IMPORT\t0x0\t\t0x0\n"), std::string::npos);
  EXPECT_EQ(r.listing.find("COM_DESCRIPTOR"), std::string::npos) << "fourteen directories";
}

// Each case damages one thing; the reader keeps what lies inside the file.
struct Damage {
  // Also becomes the case's test name, so two texts must still differ after their punctuation is
  // replaced by underscores.
  const char* what;
  std::function<void(Image&)> apply;
  // From here on the members are what ReadAll must report. When opened is false the remaining ones
  // are not compared.
  bool opened;
  uint32_t sections;
  bool exports;
  Names names;
  size_t forwarders;
};

class PeDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(PeDamage, StaysInsideTheFile) {
  const Damage& d = GetParam();
  // Each case starts from a fresh, undamaged image, so the cases can't affect one another.
  Image img;
  d.apply(img);
  Read r = ReadAll(img.bytes);
  EXPECT_EQ(r.opened, d.opened);
  if (!r.opened) return;
  EXPECT_EQ(r.sections, d.sections);
  EXPECT_EQ(r.exports, d.exports);
  EXPECT_EQ(r.names, d.names);
  EXPECT_EQ(r.forwarders.size(), d.forwarders);
}

const Names kBoth = {"alpha", "beta"};
// Damage in the headers refuses the whole file; damage further in costs only the entries it
// touches. With e_lfanew at 0x3C0, 40 bytes are left after signature and file header, too few for
// the optional header. With 65535 sections claimed, the count is cut to the whole entries that
// fit: 712 bytes at 40 each give 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeDamage,
    ::testing::Values(
        Damage{"no MZ", [](Image& i) { i.bytes[0] = 'X'; }, false, 0, false, {}, 0},
        Damage{"e_lfanew past the end",
               [](Image& i) { i.put32(0x3C, 0xFFFFFFF0); },
               false,
               0,
               false,
               {},
               0},
        Damage{"e_lfanew leaves no optional header",
               [](Image& i) { i.put32(0x3C, 0x3C0); },
               false,
               0,
               false,
               {},
               0},
        Damage{"no PE signature", [](Image& i) { i.bytes[0x41] = 'X'; }, false, 0, false, {}, 0},
        Damage{"PE32+", [](Image& i) { i.put16(0x58, 0x20B); }, false, 0, false, {}, 0},
        Damage{"directories past the file",
               [](Image& i) {
                 // The header moves to 0x300 and the file is cut to 0x3B8, leaving 64 bytes, or
                 // eight entries, for the sixteen directories announced. Signature, magic and
                 // count are written again because the originals stay at 0x40.
                 i.put32(0x3C, 0x300);
                 i.bytes.resize(0x300 + 24 + 96 + 64);
                 i.put32(0x300, 0x4550);
                 i.put16(0x318, 0x10B);
                 i.put32(0x318 + 92, 16);
               },
               false,
               0,
               false,
               {},
               0},
        Damage{"65535 sections", [](Image& i) { i.put16(0x46, 0xFFFF); }, true,
               (0x400 - 0x138) / 40, true, kBoth, 1},
        Damage{"section table past the end",
               [](Image& i) { i.put16(0x54, 0xFFFF); },
               true,
               0,
               false,
               {},
               0},
        Damage{"raw data past the end",
               [](Image& i) { i.put32(0x138 + 20, 0x10000); },
               true,
               1,
               false,
               {},
               0},
        Damage{"raw size wraps", [](Image& i) { i.put32(0x138 + 16, 0xFFFFFFFF); }, true, 1, true,
               kBoth, 1},
        Damage{"section address wraps",
               [](Image& i) { i.put32(0x138 + 12, 0xFFFFFF00); },
               true,
               1,
               false,
               {},
               0},
        Damage{"directory outside every section",
               [](Image& i) { i.put32(0x58 + 96, 0x5000); },
               true,
               1,
               false,
               {},
               0},
        Damage{"name count 2^32 - 1",
               [](Image& i) { i.put32(Image::at_rva(0x1000) + 24, 0xFFFFFFFF); }, true, 1, true,
               kBoth, 1},
        Damage{"function count 1",
               [](Image& i) { i.put32(Image::at_rva(0x1000) + 20, 1); },
               true,
               1,
               true,
               {"alpha"},
               0},
        Damage{"function table wraps",
               [](Image& i) { i.put32(Image::at_rva(0x1000) + 28, 0xFFFFFFFC); },
               true,
               1,
               true,
               {},
               0},
        Damage{"ordinal past the functions",
               [](Image& i) { i.put16(Image::at_rva(0x1060), 0xFFFF); },
               true,
               1,
               true,
               {"beta"},
               1},
        Damage{"name table at the section's end",
               [](Image& i) {
                 // 0x11FC holds the last four bytes of the section, room for a single name
                 // pointer. It is set to alpha's text; the entries for beta and fwd would lie
                 // outside, so both are lost.
                 i.put32(Image::at_rva(0x1000) + 32, 0x11FC);
                 i.put32(Image::at_rva(0x11FC), 0x1080);
               },
               true,
               1,
               true,
               {"alpha"},
               0},
        Damage{"unterminated name",
               [](Image& i) {
                 // Points beta's name at the last four bytes of the file and fills them with
                 // letters, so no terminator comes before the end. Only beta is dropped.
                 i.put32(Image::at_rva(0x1050) + 4, 0x11FC);
                 memset(&i.bytes[0x3FC], 'x', 4);
               },
               true,
               1,
               true,
               {"alpha"},
               1},
        Damage{"unterminated forwarder",
               [](Image& i) {
                 // Overwrites from the forwarder's text to the end of the file, so that text never
                 // ends. The names lie before it and stay readable, yet fwd is dropped for want of
                 // a target.
                 memset(&i.bytes[Image::at_rva(0x10E0)], 'x', 0x400 - Image::at_rva(0x10E0));
               },
               true, 1, true, kBoth, 0},
        Damage{"function beyond the image",
               [](Image& i) { i.put32(Image::at_rva(0x1040), 0x7FFFFFFF); },
               true,
               1,
               true,
               {"beta"},
               1},
        Damage{"function at RVA 0",
               [](Image& i) { i.put32(Image::at_rva(0x1040) + 12, 0); },
               true,
               1,
               true,
               {"alpha"},
               1},
        Damage{"directory name unreadable",
               [](Image& i) { i.put32(Image::at_rva(0x1000) + 12, 0x9000); }, true, 1, true, kBoth,
               1}),
    [](const ::testing::TestParamInfo<Damage>& p) {
      std::string n;
      // Test names may hold only letters, digits and underscores: "raw size wraps" becomes
      // "raw_size_wraps". The cast is needed because isalnum is undefined for negative char
      // values.
      for (const char* c = p.param.what; *c; c++) n += isalnum((unsigned char)*c) ? *c : '_';
      return n;
    });

TEST(PeImage, TruncatedAnywhereReadsOnlyWhatIsThere) {
  std::vector<uint8_t> dll = ReadFile(Fixture("pefix.dll"));
  ASSERT_FALSE(dll.empty());
  // Every length is tried through the first 0x400 bytes, then every thirteenth; the odd step makes
  // the cuts fall at varying alignments inside fields and tables.
  for (size_t n = 0; n < dll.size(); n += n < 0x400 ? 1 : 13) {
    Read r = ReadAll(std::vector<uint8_t>(dll.begin(), dll.begin() + n));
    // The header offset takes up bytes 0x3C to 0x3F, so a shorter file can't be opened. For longer
    // cuts nothing is asserted; the check there is that no read leaves the buffer.
    if (n < 0x40) {
      EXPECT_FALSE(r.opened) << n;
    }
  }
}

TEST(PeImage, LongNameLineIsCutButKeepsItsLineFeed) {
  Image img;
  std::string name(400, 'n');
  // The name needs 401 bytes from file offset 0x300, more than the usual 0x400 bytes hold. The
  // file grows first, then the section's virtual and raw size to 0x400, so that the whole name
  // lies inside the section.
  img.bytes.resize(0x600);
  img.put32(0x138 + 8, 0x400);
  img.put32(0x138 + 16, 0x400);
  // Replaces alpha's name only. Its function stays at 0x1800, so the long line comes before
  // beta's.
  img.put32(Image::at_rva(0x1050), 0x1100);
  img.text(Image::at_rva(0x1100), name.c_str());
  std::vector<uint8_t> exact(img.bytes);
  PeImage image;
  ASSERT_TRUE(pe_open(exact.data(), (uint32_t)exact.size(), &image));
  PeExportSet set;
  pe_collect_exports(&image, 0x2000, &set);
  // Also guards the two-element array below, which gets one record for each addressed export.
  ASSERT_EQ(set.count, 2u);
  BUFFER b;
  buf_init(&b);
  ExportLine lines[2];
  pe_append_export_listing(&set, 0x10000000, 0x10002000, &b, lines);
  std::string text((const char*)buf_data(&b), buf_length(&b));
  buf_free(&b);
  pe_free_exports(&set);
  // Both export lines are where their line numbers say: the cut line still ended.
  auto line = [&](uint32_t n) {
    size_t at = 0;
    for (uint32_t l = 1; l < n; l++) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
  };
  // Uncut, the line would be 409 characters: a tab, 400 letters and the extent text. The line feed
  // isn't counted here, so with it the cut line takes PE_LINE_MAX - 1.
  EXPECT_EQ(line(lines[0].line).size(), PE_LINE_MAX - 2);
  EXPECT_EQ(line(lines[0].line).compare(0, 4, "\tnnn"), 0);
  // Had the cut taken the line feed as well, beta would have run on behind the long name and its
  // line number would point past it.
  EXPECT_EQ(line(lines[1].line), "\tbeta\t// [2032]");
}

TEST(PeImage, FlagTexts) {
  char out[SECTION_FLAGS_TEXT_MAX];
  SectionFlagsText(0x60000020, out, sizeof out);
  EXPECT_STREQ(out, "EXECUTABLE | EXECUTE | READ");
  // With all bits set, those without a word add nothing, not even a separator, and the longest
  // text must still fit the buffer.
  SectionFlagsText(0xFFFFFFFF, out, sizeof out);
  EXPECT_STREQ(out,
               "EXECUTABLE | INITIATED | UNINITIATED | COMDAT | RELOC | DISCARDED | CACHED | "
               "PAGED | SHARED | EXECUTE | READ | WRITE");
  // The buffer still holds the previous text, so this also shows that a zero value writes an empty
  // string.
  SectionFlagsText(0, out, sizeof out);
  EXPECT_STREQ(out, "");
  FileCharacteristicsText(0x2102, out, sizeof out);
  EXPECT_STREQ(out, "EXECUTABLE_IMAGE | 32BIT_MACHINE | DLL");
  EXPECT_STREQ(SubsystemName(3), "CONSOLE");
  // A value without a name gives an empty string and not a null pointer; EXPECT_STREQ tells the
  // two apart.
  EXPECT_STREQ(SubsystemName(4), "");
}

}  // namespace
