// The debugged program's memory regions, the recently visited code addresses and the anchor
// distances the code panel aligns its instructions with. Platform-free: the region query and
// the other address sources come in through hooks the engine (and later modules) install.
#pragma once
#include <cstdint>

// One region as the system reports it (MEMORY_BASIC_INFORMATION of a 32-bit process).
struct MemoryRegion {
  uint32_t BaseAddress;
  uint32_t AllocationBase;
  uint32_t AllocationProtect;
  uint32_t RegionSize;
  uint32_t State;
  uint32_t Protect;
  uint32_t Type;
};
static_assert(sizeof(MemoryRegion) == 28, "MemoryRegion is a MEMORY_BASIC_INFORMATION copy");

constexpr int VISITED_SLOTS = 200;          // ring of recently visited code addresses
constexpr uint32_t REGION_TEXT_SIZE = 260;  // RegionDescription's buffer

// Fills `out` for the region holding `address`; false when the query fails (past the top).
using RegionQueryFn = bool (*)(uint32_t address, MemoryRegion* out);
void SetRegionQuery(RegionQueryFn query);

// Further address sources for the anchors; each answers 0 when it has nothing. The engine
// installs the EIP source; the symbol, source-line, comment and module modules install theirs.
struct AnchorSources {
  uint32_t (*eip)();                       // EIP of the debugged thread, 0 without a program
  uint32_t (*next_symbol)(uint32_t);       // first symbol entry after the address
  uint32_t (*previous_symbol)(uint32_t);   // last symbol entry before the address
  uint32_t (*next_line)(uint32_t);         // first source line address after the address
  uint32_t (*next_comment)(uint32_t);      // first comment address after the address
  uint32_t (*previous_comment)(uint32_t);  // last comment address before the address
  bool (*in_module)(uint32_t);             // the address lies inside a loaded module
};
// Copies the non-null members of `sources` over the current ones.
void SetAnchorSources(const AnchorSources& sources);

void RegionsInit();
void RegionsDone();

// Walks the program's regions now. InvalidateRegions (at every EVN_Update) only marks the list
// stale: the queries below walk it again when they are next asked.
void RefreshRegions();
void InvalidateRegions();
void ClearRegions();
int32_t RegionCount();
const MemoryRegion* RegionAt(int32_t index);

uint32_t RegionStart(uint32_t address);
bool RegionIsExecutable(uint32_t address);
uint32_t NextRegionStart(uint32_t address);
uint32_t PreviousRegionStart(uint32_t address);
uint32_t StepRegionBack(uint32_t address);
uint32_t StepRegionForward(uint32_t address);
bool IsModuleAllocationStart(uint32_t address);
// "IMAGE\t%08X %08X [%X] COMMIT {EXECUTE_READ}" for the containing region, empty when none.
// `text` holds REGION_TEXT_SIZE bytes. Returns whether a region was described.
bool RegionDescription(uint32_t address, char* text);

void VisitCode(uint32_t address);
uint32_t NextVisited(uint32_t address);
// The visits' clock (GetTickCount by default); tests set their own.
void SetVisitClock(uint32_t (*clock)());

uint32_t DistanceToNextAnchor(uint32_t address, uint32_t length);
int32_t DistanceToBoundary(uint32_t address, int32_t count);
