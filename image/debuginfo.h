// Debug information discovery: where an image's debug data lies (its debug directory, or the
// separate .DBG file a stripped image names) and the hand-off of each candidate block to the
// plug-ins (through the walks the plug-in host installs) until one accepts it. The debugger reads
// no debug format itself.
//
//   DiscoverDebugInfo (module list's image hook, the image file mapped)
//     -> locate data directory 6 through the section table
//     -> stripped: one MISC/EXENAME entry names the .DBG file -> its entries
//     -> otherwise the image's own entries -> OfferDebugInfo per entry, first acceptance wins
//     -> no directory at all: SeekDebugInfo with the image's path
//
// Everything read here is outside input: entry counts are capped by what the section and the
// file can hold, and an entry is offered only when its data lies wholly inside the file.
#pragma once
#include <cstdint>

#include "image/peimage.h"

struct ModuleRecord;

// One debug directory entry as the file holds it.
struct PeDebugEntry {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t AddressOfRawData;
  uint32_t PointerToRawData;
};
static_assert(sizeof(PeDebugEntry) == 28, "IMAGE_DEBUG_DIRECTORY");

// The header of a separate .DBG file.
struct DbgFileHeader {
  uint16_t Signature;
  uint16_t Flags;
  uint16_t Machine;
  uint16_t Characteristics;
  uint32_t TimeDateStamp;
  uint32_t CheckSum;
  uint32_t ImageBase;
  uint32_t SizeOfImage;
  uint32_t NumberOfSections;
  uint32_t ExportedNamesSize;
  uint32_t DebugDirectorySize;
  uint32_t SectionAlignment;
  uint32_t Reserved[2];
};
static_assert(sizeof(DbgFileHeader) == 48, "IMAGE_SEPARATE_DEBUG_HEADER");

constexpr uint32_t DEBUG_TYPE_MISC = 4;
constexpr uint32_t MISC_EXENAME = 1;
constexpr uint32_t MISC_NAME_OFFSET = 12;
constexpr uint16_t FILE_DEBUG_STRIPPED = 0x200;

// Where the debug directory of an image lies in its file.
struct DebugDirectory {
  bool present;     // a section holds the directory's RVA
  uint32_t offset;  // file offset of the first entry
  uint32_t count;   // entries as the size field gives them (multiple of 28, or the size itself)
  uint32_t usable;  // of them, entries that lie wholly inside the section's data and the file
};

// Locates data directory 6; false when no section holds it (or there is none).
bool LocateDebugDirectory(PeImage* image, DebugDirectory* out);
// The entry's signature text: 'NB09' when its first four bytes are letters or digits, else
// "0x%X" of the first dword; "" when the data is not in the file.
void DebugSignatureText(const uint8_t* file, uint32_t file_size, const PeDebugEntry* entry,
                        char* out, uint32_t size);

// Who takes debug information: the plug-in host's walks over its plug-ins in their order (it
// installs them when it starts; none before, and then nothing is taken). Each answers whether
// one plug-in accepted.
struct DebugInfoTakers {
  bool (*load)(const uint8_t* file_root, const uint8_t* debug_root);
  bool (*seek)(const char* image_path);
};
void SetDebugInfoTakers(const DebugInfoTakers& takers);

// The hand-off, the current module and the types' owner set around it. True when a plug-in
// accepted.
bool OfferDebugInfo(ModuleRecord* module, const uint8_t* file_root, const uint8_t* debug_root);
bool SeekDebugInfo(ModuleRecord* module, const char* image_path);
// The module whose debug information is being handed over, none outside a hand-off.
ModuleRecord* CurrentModule();

// The module list's image hook: finds the module's debug information and offers it.
void DiscoverDebugInfo(ModuleRecord* module, PeImage* image);

// Start (installs the image hook) and stop.
void DebugInfoInit();
void DebugInfoDone();
