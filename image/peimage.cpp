// The PE image reader over a byte buffer.
//
//   pe_open            DOS header -> e_lfanew -> signature, file header, optional header
//   pe_rva_to_offset   the section whose raw data holds the RVA (the last one found is tried
//                      first: export tables cluster in one section)
//   pe_collect_exports name table + ordinal table -> function table; forwarders apart
//   listings           one line at a time, each formatted into PE_LINE_MAX bytes
#include "image/peimage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/zone.h"

namespace {

// Whether [offset, offset + count) lies in a buffer of `size` bytes, without wrapping.
inline bool fits(uint64_t offset, uint64_t count, uint64_t size) {
  // Subtracting only after offset <= size is known keeps the right side from wrapping. For size
  // 100, offset 96 with count 4 fits, and offset 101 fails before the subtraction.
  return offset <= size && count <= size - offset;
}

// Copies through memcpy because a value in the file can sit at any byte offset, where a direct
// uint32_t read might be misaligned. The bytes are taken in host order, so this relies on a
// little-endian host.
inline uint32_t u32_at(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

inline uint16_t u16_at(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

struct FlagName {
  uint32_t bit;
  const char* name;
};

constexpr FlagName kSectionFlags[] = {
    {0x20, "EXECUTABLE"},   {0x40, "INITIATED"},      {0x80, "UNINITIATED"}, {0x1000, "COMDAT"},
    {0x1000000, "RELOC"},   {0x2000000, "DISCARDED"}, {0x4000000, "CACHED"}, {0x8000000, "PAGED"},
    {0x10000000, "SHARED"}, {0x20000000, "EXECUTE"},  {0x40000000, "READ"},  {0x80000000, "WRITE"},
};

constexpr FlagName kFileFlags[] = {
    {0x1, "RELOCS_STRIPPED"},
    {0x2, "EXECUTABLE_IMAGE"},
    {0x4, "LINE_NUMS_STRIPPED"},
    {0x8, "LOCAL_SYMS_STRIPPED"},
    {0x10, "AGGRESIVE_WS_TRIM"},
    {0x20, "LARGE_ADDRESS_AWARE"},
    {0x80, "BYTES_REVERSED_LO"},
    {0x100, "32BIT_MACHINE"},
    {0x200, "DEBUG_STRIPPED"},
    {0x400, "REMOVABLE_RUN_FROM_SWAP"},
    {0x800, "NET_RUN_FROM_SWAP"},
    {0x1000, "SYSTEM"},
    {0x2000, "DLL"},
    {0x4000, "UP_SYSTEM_ONLY"},
    {0x8000, "BYTES_REVERSED_HI"},
};

// Indexed by directory number, so the order must match the optional header's. The header listing
// prints the first PE_LISTED_DIRECTORIES of them, which leaves the last name unprinted.
constexpr const char* kDirectoryNames[PE_DIRECTORY_COUNT - 1] = {
    "EXPORT",      "IMPORT",       "RESOURCE",     "EXCEPTION",    "SECURITY",
    "BASERELOC",   "DEBUG",        "ARCHITECTURE", "GLOBALPTR",    "TLS",
    "LOAD_CONFIG", "BOUND_IMPORT", "IAT",          "DELAY_IMPORT", "COM_DESCRIPTOR"};

// Joins the names of the set bits in table order, not in the order of the bits' use: section bits
// 0x60000020 give "EXECUTABLE | EXECUTE | READ". Bits without a table entry are dropped silently.
// With a non-zero size the result is NUL-terminated, even when no bit matches.
template <size_t N>
void FlagsText(const FlagName (&table)[N], uint32_t bits, char* out, uint32_t size) {
  if (!size) return;
  out[0] = 0;
  uint32_t used = 0;
  for (const FlagName& f : table) {
    if (!(bits & f.bit)) continue;
    int n = snprintf(out + used, size - used, "%s%s", used ? " | " : "", f.name);
    // snprintf returns the length it wanted, so a value that reaches the room left means the text
    // was cut. Stopping here keeps `used` below `size`, so size - used cannot wrap on a further
    // pass.
    if (n < 0 || (uint32_t)n >= size - used) break;
    used += (uint32_t)n;
  }
}

// One listing line. A line cut at PE_LINE_MAX still ends with its line feed, so the line
// numbers of the export lines stay right.
__attribute__((format(printf, 2, 3))) void Line(BUFFER* listing, const char* format, ...) {
  char line[PE_LINE_MAX];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  if (n < 0) return;
  // vsnprintf reports the uncut length. For a 300-character line, n becomes 259 and the line feed
  // overwrites index 258, the last character before the NUL at 259. Export names may run to
  // PE_NAME_LIMIT, so this does happen with long ones.
  if ((uint32_t)n >= sizeof line) {
    n = (int)sizeof line - 1;
    line[n - 1] = '\n';
  }
  buf_append(listing, line, (uint32_t)n);
}

// Gives the 1-based number of the line that the next append starts on, provided the buffer is
// empty or ends with a line feed. An empty buffer gives 1; three finished lines give 4.
uint32_t CountLines(BUFFER* listing) {
  const uint8_t* p = buf_data(listing);
  uint32_t n = buf_length(listing), lines = 1;
  for (uint32_t i = 0; i < n; i++) lines += p[i] == '\n';
  return lines;
}

// Several names can share one RVA. The name breaks the tie so that the order is repeatable, since
// std::sort does not keep equal elements in their original order.
bool ByAddress(const PeExport& a, const PeExport& b) {
  if (a.rva != b.rva) return a.rva < b.rva;
  return strcmp(a.name, b.name) < 0;
}

}  // namespace

// Fills the image in steps and may return false with some headers already copied, so the contents
// count only after true. The image keeps the caller's data pointer without copying, so the buffer
// must outlive it. Starting from zeros also terminates the signature text and makes directories
// that the file does not supply read as empty.
bool pe_open(const uint8_t* data, uint32_t size, PeImage* image) {
  memset(image, 0, sizeof *image);
  image->data = data;
  image->size = size;
  image->last_section = -1;
  if (!data || size < 64 || data[0] != 'M' || data[1] != 'Z') return false;
  uint32_t pe = u32_at(data + 60);
  // Covers 4 signature bytes, 20 of file header and 96 of optional header in one check, 120 bytes
  // in all, so the copies below up to the directories need none of their own.
  if (!fits(pe, 4 + sizeof(PeFileHeader) + PE_OPTIONAL_FIXED, size)) return false;
  if (u32_at(data + pe) != 0x4550) return false;
  image->pe_offset = pe;
  memcpy(image->signature, data + pe, 4);
  memcpy(&image->file, data + pe + 4, sizeof image->file);
  uint64_t opt = (uint64_t)pe + 4 + sizeof(PeFileHeader);
  memcpy(&image->optional, data + opt, PE_OPTIONAL_FIXED);
  if (image->optional.Magic != PE32_MAGIC) return false;
  // The file's directory count is capped at 16, the size of the array, before it sets the length
  // of the copy. The stored NumberOfRvaAndSizes stays uncapped, so it must not be used as a loop
  // bound over DataDirectory.
  uint32_t dirs = std::min<uint32_t>(image->optional.NumberOfRvaAndSizes, PE_DIRECTORY_COUNT);
  if (!fits(opt + PE_OPTIONAL_FIXED, (uint64_t)dirs * sizeof(PeDataDirectory), size)) return false;
  memcpy(image->optional.DataDirectory, data + opt + PE_OPTIONAL_FIXED,
         dirs * sizeof(PeDataDirectory));
  // The section table follows the optional header by its declared size, not by the directories
  // read. With the signature at 0x80, the optional header starts at 0x98, and a declared size of
  // 0xE0 puts the table at 0x178. A table starting past the end of the file leaves no sections,
  // but the open still succeeds.
  uint64_t table = opt + image->file.SizeOfOptionalHeader;
  image->section_table = table <= size ? (uint32_t)table : size;
  uint64_t room = table <= size ? (size - table) / sizeof(PeSectionHeader) : 0;
  image->section_count = (uint32_t)std::min<uint64_t>(image->file.NumberOfSections, room);
  return true;
}

bool pe_section(const PeImage* image, uint32_t index, PeSectionHeader* out) {
  if (index >= image->section_count) return false;
  memcpy(out, image->data + image->section_table + (uint64_t)index * sizeof *out, sizeof *out);
  return true;
}

// With a section at VirtualAddress 0x1000, PointerToRawData 0x400 and SizeOfRawData 0x200, RVA
// 0x1010 maps to offset 0x410 with 0x1F0 bytes available, if the file is that long. VirtualSize
// plays no part: an address that has only zero-filled memory behind it has no file offset and
// fails. RVAs in the headers fail too unless a section covers them. The outputs are written only
// on success.
bool pe_rva_to_offset(PeImage* image, uint32_t rva, uint32_t* offset, uint32_t* available) {
  auto try_section = [&](int32_t i) {
    PeSectionHeader s;
    if (i < 0 || !pe_section(image, (uint32_t)i, &s)) return false;
    if (rva < s.VirtualAddress || (uint64_t)rva >= (uint64_t)s.VirtualAddress + s.SizeOfRawData)
      return false;
    uint64_t at = (uint64_t)s.PointerToRawData + (rva - s.VirtualAddress);
    if (at >= image->size) return false;
    uint64_t in_section = (uint64_t)s.VirtualAddress + s.SizeOfRawData - rva;
    *offset = (uint32_t)at;
    *available = (uint32_t)std::min<uint64_t>(in_section, image->size - at);
    // Remembering the hit is why lookups take a non-const image.
    image->last_section = i;
    return true;
  };
  if (try_section(image->last_section)) return true;
  for (uint32_t i = 0; i < image->section_count; i++)
    if ((int32_t)i != image->last_section && try_section((int32_t)i)) return true;
  return false;
}

// A read that crosses the end of the section's data fails as a whole, even if another section
// continues at the next RVA, and `out` is then left untouched.
bool pe_read_rva(PeImage* image, uint32_t rva, void* out, uint32_t count) {
  uint32_t offset, available;
  if (!pe_rva_to_offset(image, rva, &offset, &available) || available < count) return false;
  memcpy(out, image->data + offset, count);
  return true;
}

const char* pe_text_at_rva(PeImage* image, uint32_t rva, uint32_t limit, uint32_t* length) {
  uint32_t offset, available;
  if (!pe_rva_to_offset(image, rva, &offset, &available)) return nullptr;
  const char* text = (const char*)image->data + offset;
  // One byte more than the limit is searched, so a text of exactly `limit` characters is still
  // accepted with its NUL after it.
  const void* nul = memchr(text, 0, std::min<uint64_t>(available, (uint64_t)limit + 1));
  if (!nul) return nullptr;
  if (length) *length = (uint32_t)((const char*)nul - text);
  return text;
}

// Walks the name table, takes each name's function index from the ordinal table at the same
// position, and looks up the RVA in the function table under that index. Names and forwarder texts
// point into the image's buffer, so the set must not be used after the image is unmapped.
void pe_collect_exports(PeImage* image, uint32_t image_size, PeExportSet* set) {
  memset(set, 0, sizeof *set);
  set->dll_name = "";
  const PeDataDirectory& d = image->optional.DataDirectory[PE_DIR_EXPORT];
  if (!pe_read_rva(image, d.VirtualAddress, &set->dir, sizeof set->dir)) return;
  // Set as soon as the directory is read, before the tables are looked up. An export directory
  // with no usable names therefore still gets its heading lines in the listing, with both counts
  // at 0.
  set->present = true;
  if (const char* name = pe_text_at_rva(image, set->dir.Name, PE_NAME_LIMIT, nullptr))
    set->dll_name = name;
  // The three tables, each cut where it leaves its section's data in the file.
  uint32_t names_at, names_room, ords_at, ords_room, funcs_at, funcs_room;
  if (!pe_rva_to_offset(image, set->dir.AddressOfNames, &names_at, &names_room) ||
      !pe_rva_to_offset(image, set->dir.AddressOfNameOrdinals, &ords_at, &ords_room) ||
      !pe_rva_to_offset(image, set->dir.AddressOfFunctions, &funcs_at, &funcs_room))
    return;
  // A name needs both a 4-byte name entry and a 2-byte ordinal entry, so the shorter table
  // decides. If 10 bytes remain for names, only 2 whole entries are taken. This also bounds the
  // allocation below by the file's size rather than by its claimed count.
  uint32_t names = std::min({set->dir.NumberOfNames, names_room / 4, ords_room / 2});
  uint32_t funcs = std::min(set->dir.NumberOfFunctions, funcs_room / 4);
  if (!names) return;
  set->items = (PeExport*)zone_alloc((size_t)names * sizeof(PeExport));
  uint64_t dir_start = d.VirtualAddress, dir_end = dir_start + d.Size;
  uint32_t addressed = 0, forwarded = 0;  // forwarded ones fill from the back
  for (uint32_t i = 0; i < names; i++) {
    uint32_t name_rva = u32_at(image->data + names_at + (uint64_t)i * 4);
    // The ordinal table holds the plain function index; Base is added only for the ordinal shown
    // to users. With Base 1, index 4 reads the fifth function and is ordinal 5.
    uint32_t index = u16_at(image->data + ords_at + (uint64_t)i * 2);
    if (index >= funcs) continue;
    uint32_t rva = u32_at(image->data + funcs_at + (uint64_t)index * 4);
    const char* name = pe_text_at_rva(image, name_rva, PE_NAME_LIMIT, nullptr);
    if (!name) continue;
    PeExport e = {rva, set->dir.Base + index, name, nullptr};
    if (rva >= dir_start && rva < dir_end) {
      // An RVA inside the export directory is the text of a forwarder, not code of this image.
      e.forwarder = pe_text_at_rva(image, rva, PE_NAME_LIMIT, nullptr);
      if (!e.forwarder) continue;
      // Addressed exports grow from the front and forwarded ones from the back of the same block.
      // Each name adds at most one entry, so the two ends cannot meet within `names` slots.
      set->items[names - 1 - forwarded++] = e;
    } else if (rva != 0 && rva < image_size) {
      set->items[addressed++] = e;
    }
  }
  // Sorting by RVA is what lets the listing measure an export by the distance to the next one and
  // leaves its address table in ascending order.
  std::sort(set->items, set->items + addressed, ByAddress);
  // Filling from the back stored the forwarders in reverse, so they are turned round and moved
  // down to close the gap left by skipped names. With 5 names, addressed A and B, forwarders f1
  // and f2 and one skipped, the block goes from A B _ f2 f1 to A B _ f1 f2, then to A B f1 f2. The
  // ranges may overlap, hence memmove.
  std::reverse(set->items + names - forwarded, set->items + names);
  memmove(set->items + addressed, set->items + names - forwarded, forwarded * sizeof(PeExport));
  set->count = addressed;
  set->forwarded = forwarded;
}

// Releases only the item block; the texts belong to the image's buffer. The directory, its name
// and `present` are left as they were.
void pe_free_exports(PeExportSet* set) {
  zone_free(set->items);
  set->items = nullptr;
  set->count = set->forwarded = 0;
}

void SectionFlagsText(uint32_t characteristics, char* out, uint32_t size) {
  FlagsText(kSectionFlags, characteristics, out, size);
}

void FileCharacteristicsText(uint32_t characteristics, char* out, uint32_t size) {
  FlagsText(kFileFlags, characteristics, out, size);
}

// Values without a case, such as 4, 6 or 10, give an empty string rather than null, so the result
// can go straight to a %s format.
const char* SubsystemName(uint32_t subsystem) {
  switch (subsystem) {
    case 0:
      return "UNKNOWN";
    case 1:
      return "NATIVE";
    case 2:
      return "GUI";
    case 3:
      return "CONSOLE";
    case 5:
      return "OS2";
    case 7:
      return "POSIX_GUI";
    case 8:
      return "DRIVER";
    case 9:
      return "WINDOWS_CE";
    default:
      return "";
  }
}

// Appends after whatever the buffer already holds. Each line starts with comment marks, so the
// listing reads as commented source text.
void pe_append_header_listing(const PeImage* image, const char* path, BUFFER* b) {
  const PeFileHeader& f = image->file;
  const PeOptionalHeader& o = image->optional;
  char flags[SECTION_FLAGS_TEXT_MAX * 2];
  Line(b, "// ========================== \n");
  Line(b, "// <%s>\n", path ? path : "");
  Line(b, "// ========================== \n");
  Line(b, "//\n");
  Line(b, "// Signature: %s\n", image->signature);
  Line(b, "// FileHeader\n");
  Line(b, "// \tMachine:\t%i\n", f.Machine);
  Line(b, "// \tNumberOfSections:\t%i\n", f.NumberOfSections);
  Line(b, "// \tTimeDateStamp:\t0x%X\n", f.TimeDateStamp);
  Line(b, "// \tPointerToSymbolTable:\t0x%X\n", f.PointerToSymbolTable);
  Line(b, "// \tNumberOfSymbols:\t%i\n", (int)f.NumberOfSymbols);
  Line(b, "// \tSizeOfOptionalHeader:\t0x%X\n", f.SizeOfOptionalHeader);
  FileCharacteristicsText(f.Characteristics, flags, sizeof flags);
  Line(b, "// \tCharacteristics:\t%s\n", flags);
  Line(b, "//\n");
  Line(b, "// OptionalHeader\n");
  Line(b, "// \tMagic 0x%X\n", o.Magic);
  Line(b, "// \tLinkerVersion %i.%i\n", o.MajorLinkerVersion, o.MinorLinkerVersion);
  Line(b, "// \tSizeOfCode:\t0x%X\n", o.SizeOfCode);
  Line(b, "// \tSizeOfInitializedData:\t0x%X\n", o.SizeOfInitializedData);
  Line(b, "// \tSizeOfUninitializedData:\t0x%X\n", o.SizeOfUninitializedData);
  Line(b, "// \tAddressOfEntryPoint:\t0x%X\n", o.AddressOfEntryPoint);
  Line(b, "// \tBaseOfCode:\t0x%X\n", o.BaseOfCode);
  Line(b, "// \tBaseOfData:\t0x%X\n", o.BaseOfData);
  Line(b, "// \tImageBase:\t0x%X\n", o.ImageBase);
  Line(b, "// \tSectionAlignment:\t0x%X\n", o.SectionAlignment);
  Line(b, "// \tFileAlignment:\t0x%X\n", o.FileAlignment);
  Line(b, "// \tOperatingSystemVersion:\t%i.%i\n", o.MajorOperatingSystemVersion,
       o.MinorOperatingSystemVersion);
  Line(b, "// \tImageVersion:\t%i.%i\n", o.MajorImageVersion, o.MinorImageVersion);
  Line(b, "// \tSubsystemVersion:\t%i.%i\n", o.MajorSubsystemVersion, o.MinorSubsystemVersion);
  Line(b, "// \tWin32VersionValue:\t0x%X\n", o.Win32VersionValue);
  Line(b, "// \tSizeOfImage:\t0x%X\n", o.SizeOfImage);
  Line(b, "// \tSizeOfHeaders:\t0x%X\n", o.SizeOfHeaders);
  Line(b, "// \tCheckSum:\t0x%X\n", o.CheckSum);
  Line(b, "// \tSubsystem:\t%s\n", SubsystemName(o.Subsystem));
  Line(b, "// \tDllCharacteristics:\t%i\n", o.DllCharacteristics);
  Line(b, "// \tSizeOfStackReserve:\t0x%X\n", o.SizeOfStackReserve);
  Line(b, "// \tSizeOfStackCommit:\t0x%X\n", o.SizeOfStackCommit);
  Line(b, "// \tSizeOfHeapReserve:\t0x%X\n", o.SizeOfHeapReserve);
  Line(b, "// \tSizeOfHeapCommit:\t0x%X\n", o.SizeOfHeapCommit);
  Line(b, "// \tLoaderFlags:\t0x%X\n", o.LoaderFlags);
  Line(b, "// \tNumberOfRvaAndSizes:\t%i\n", (int)o.NumberOfRvaAndSizes);
  Line(b, "//\n");
  Line(b, "// DataDirectory:\tVirtualAddress\tSize\n");
  for (uint32_t i = 0; i < PE_LISTED_DIRECTORIES; i++) {
    const char* name = kDirectoryNames[i];
    // Names shorter than 8 characters get a second tab so that the address column lines up:
    // "EXPORT" needs it, "RESOURCE" with exactly 8 does not.
    Line(b, "// \t%s%s\t0x%X\t\t0x%X\n", name, strlen(name) < 8 ? "\t" : "",
         o.DataDirectory[i].VirtualAddress, o.DataDirectory[i].Size);
  }
  Line(b, "//\n");
  Line(b, "// Sections:\t\tVirtualAddress\tPointerToRawData SizeOfRawData\tCharacteristics\n");
  PeSectionHeader s;
  // The loop runs until pe_section refuses an index, so it lists the headers that lie in the file,
  // which can be fewer than the NumberOfSections printed above.
  for (uint32_t i = 0; pe_section(image, i, &s); i++) {
    char name[9] = {};
    // A section name that uses all 8 bytes has no NUL in the file; the ninth, zeroed byte supplies
    // it.
    memcpy(name, s.Name, 8);
    SectionFlagsText(s.Characteristics, flags, sizeof flags);
    Line(b, "// \t%s\t\t0x%X\t\t0x%X\t\t0x%X\t\t%s\n", name, s.VirtualAddress, s.PointerToRawData,
         s.SizeOfRawData, flags);
  }
  Line(b, "//\n");
}

// The caller's `lines` array needs room for set->count entries, or may be null when only the text
// is wanted. Forwarded exports are listed but get no entry, as they have no address in this
// module.
void pe_append_export_listing(const PeExportSet* set, uint32_t base, uint32_t end, BUFFER* b,
                              ExportLine* lines) {
  if (!set->present) return;
  const PeExportDirectory& d = set->dir;
  Line(b, "// \tExport function table:\n");
  Line(b, "//  Name:            %s\n", set->dll_name);
  Line(b, "//  Characteristics: %08X\n", d.Characteristics);
  Line(b, "//  TimeDateStamp:   %08X\n", d.TimeDateStamp);
  Line(b, "//  Version:         %u.%02u\n", d.MajorVersion, d.MinorVersion);
  Line(b, "//  Ordinal base:    %08X\n", d.Base);
  Line(b, "//  # of functions:  %08X\n", d.NumberOfFunctions);
  Line(b, "//  # of Names:      %08X\n", d.NumberOfNames);
  Line(b, "\n");
  // Must be taken after the heading and before the first export: first + k is the line of export k
  // only while each export adds exactly one line.
  uint32_t first = CountLines(b);
  for (uint32_t k = 0; k < set->count; k++) {
    uint32_t address = base + set->items[k].rva;
    // The number in brackets is the distance to the next addressed export, not a true function
    // size. RVAs 0x1000 and 0x1040 give [64] for the first. Two names for one address give [0] for
    // the earlier, and the last export is measured to the module's end.
    uint32_t next = k + 1 < set->count ? base + set->items[k + 1].rva : end;
    Line(b, "\t%s\t// [%i]\n", set->items[k].name, (int32_t)(next - address));
    if (lines) lines[k] = {first + k, address};
  }
  for (uint32_t k = set->count; k < set->count + set->forwarded; k++)
    Line(b, "\t%s\t// -> %s\n", set->items[k].name, set->items[k].forwarder);
}
