// The PE image reader: the headers, the section table and the export table of a 32-bit image,
// read in place from a byte buffer (a mapped image file), and the text listing of them that the
// source panel shows for a module without source.
//
// Everything here is outside input. Every read is checked against the buffer with 64-bit
// arithmetic, so counts, offsets and sizes from the image can neither wrap nor reach past it; a
// table that runs out of the buffer simply ends where it runs out.
//
//   pe_open                 "MZ", the PE signature, the file and optional headers (PE32 only)
//   pe_section              one section header, if it lies in the buffer
//   pe_read_rva             bytes at an RVA, through the section whose raw data holds them
//   pe_collect_exports      the named exports, sorted by RVA, forwarders apart
//   pe_append_header_listing / pe_append_export_listing    the listing, line by line
#pragma once
#include <cstdint>

#include "core/tab.h"

// ---- the structures as the file holds them (little-endian) --------------------------------

struct PeFileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(sizeof(PeFileHeader) == 20, "IMAGE_FILE_HEADER");

struct PeDataDirectory {
  uint32_t VirtualAddress;
  uint32_t Size;
};

constexpr uint32_t PE_DIRECTORY_COUNT = 16;  // directories an optional header can hold
constexpr uint32_t PE_LISTED_DIRECTORIES = 14;
constexpr uint32_t PE_DIR_EXPORT = 0;
constexpr uint32_t PE_DIR_DEBUG = 6;

// The PE32 optional header. Directories past NumberOfRvaAndSizes read as zero.
struct PeOptionalHeader {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint32_t BaseOfData;
  uint32_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t MajorOperatingSystemVersion;
  uint16_t MinorOperatingSystemVersion;
  uint16_t MajorImageVersion;
  uint16_t MinorImageVersion;
  uint16_t MajorSubsystemVersion;
  uint16_t MinorSubsystemVersion;
  uint32_t Win32VersionValue;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint32_t SizeOfStackReserve;
  uint32_t SizeOfStackCommit;
  uint32_t SizeOfHeapReserve;
  uint32_t SizeOfHeapCommit;
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
  PeDataDirectory DataDirectory[PE_DIRECTORY_COUNT];
};
static_assert(sizeof(PeOptionalHeader) == 224, "IMAGE_OPTIONAL_HEADER32");
constexpr uint32_t PE_OPTIONAL_FIXED = 96;  // bytes before the directories
constexpr uint16_t PE32_MAGIC = 0x10B;

struct PeSectionHeader {
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(sizeof(PeSectionHeader) == 40, "IMAGE_SECTION_HEADER");

struct PeExportDirectory {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Name;
  uint32_t Base;
  uint32_t NumberOfFunctions;
  uint32_t NumberOfNames;
  uint32_t AddressOfFunctions;
  uint32_t AddressOfNames;
  uint32_t AddressOfNameOrdinals;
};
static_assert(sizeof(PeExportDirectory) == 40, "IMAGE_EXPORT_DIRECTORY");

// ---- an opened image ----------------------------------------------------------------------

struct PeImage {
  const uint8_t* data;        // the whole file
  uint32_t size;              // its length in bytes
  uint32_t pe_offset;         // file offset of the PE signature
  char signature[5];          // the signature's four bytes as text ("PE")
  PeFileHeader file;          // the file header
  PeOptionalHeader optional;  // the optional header
  uint32_t section_table;     // file offset of the first section header
  uint32_t section_count;     // section headers that lie wholly in the file
  int32_t last_section;       // section of the last RVA lookup, -1 before the first
};

// Reads the headers. False when the buffer is no PE32 image or ends inside its headers.
bool pe_open(const uint8_t* data, uint32_t size, PeImage* image);
// The index-th section header (0-based), false beyond section_count.
bool pe_section(const PeImage* image, uint32_t index, PeSectionHeader* out);
// File offset of an RVA through the section whose [VirtualAddress, + SizeOfRawData) holds it,
// and the bytes from there to the end of that raw data (limited by the file). False when no
// section holds it.
bool pe_rva_to_offset(PeImage* image, uint32_t rva, uint32_t* offset, uint32_t* available);
// Copies `count` bytes at an RVA; false unless all of them lie in one section's data in the file.
bool pe_read_rva(PeImage* image, uint32_t rva, void* out, uint32_t count);
// The NUL-terminated text at an RVA, in place; none when it does not end, within `limit`
// characters, inside the section's data in the file. *length gets its length.
const char* pe_text_at_rva(PeImage* image, uint32_t rva, uint32_t limit, uint32_t* length);

// ---- exports ------------------------------------------------------------------------------

constexpr uint32_t PE_NAME_LIMIT = 1024;  // longest export or forwarder name taken

struct PeExport {
  uint32_t rva;           // the function's RVA (of its forwarder text when forwarded)
  uint32_t ordinal;       // Base + function index
  const char* name;       // in place in the image, NUL-terminated
  const char* forwarder;  // "DLL.Function" of a forwarded export, else none
};

struct PeExportSet {
  bool present;           // the export directory lies in a section and could be read
  PeExportDirectory dir;  // the directory
  const char* dll_name;   // its Name text, "" when unreadable
  PeExport* items;        // named exports: those with an address first, sorted by RVA,
                          // then the forwarded ones in name-table order (a zone block)
  uint32_t count;         // named exports with an address
  uint32_t forwarded;     // forwarded exports after them
};

// Collects the named exports. Names whose function index lies outside the function table, whose
// RVA lies outside [1, image_size) (the module's size: base + image_size must not wrap) or whose
// text does not end inside the file are left out, and the name table ends where it leaves the file.
// Free the set with pe_free_exports.
void pe_collect_exports(PeImage* image, uint32_t image_size, PeExportSet* set);
void pe_free_exports(PeExportSet* set);

// ---- the listing --------------------------------------------------------------------------

constexpr uint32_t PE_LINE_MAX = 260;             // one listing line, with its NUL
constexpr uint32_t SECTION_FLAGS_TEXT_MAX = 160;  // the longest flags text fits

// The section characteristics text: the names of the set bits joined by " | ".
void SectionFlagsText(uint32_t characteristics, char* out, uint32_t size);
void FileCharacteristicsText(uint32_t characteristics, char* out, uint32_t size);
// "GUI", "CONSOLE", ... by exact value; "" for others.
const char* SubsystemName(uint32_t subsystem);

// Appends the header listing of the image (its path on the second line) and the section lines.
void pe_append_header_listing(const PeImage* image, const char* path, BUFFER* listing);
// Appends the export listing when the set is present; fills lines[k] with {line, base + rva} of
// the k-th addressed export (set->count entries). `end` is the module's end, for the extent of
// the last export.
struct ExportLine {
  uint32_t line;     // 1-based line of the listing that names the export
  uint32_t address;  // base + the export's RVA
};
void pe_append_export_listing(const PeExportSet* set, uint32_t base, uint32_t end, BUFFER* listing,
                              ExportLine* lines);
