// The memory scan: walks the debugged program's memory a byte at a time, forward or backward,
// from a start address, and offers the caller at each position a pointer to the bytes that
// follow it out of a window it refills from the program's memory. Unreadable memory is skipped;
// the scan crosses from region to region. The code panel's instruction search and the data
// panel's pattern search are its callers; each compares what it needs and stops the scan.
//
// The stepping is platform-free; the progress window and the message pump come in through
// hooks (views/memscan_win32 under Win32, none in the native tests).
//
// A step that refills pumps the thread's messages: the tick runs inside it, so debug events
// and notifications arrive in the middle of a search. Callers hold no pointer to panel or
// engine records across MemScan_Step; they keep addresses and read state again after the scan.
#pragma once
#include <cstdint>

constexpr uint32_t MEMSCAN_WINDOW = 0x10000;  // bytes read per refill (at most)

struct MemScan {
  void* dialog;       // the progress window, none without the hooks
  int32_t percent;    // the progress last shown
  uint8_t cancelled;  // Escape, Cancel, or no region left
  char* caption;      // owned copy
  int32_t direction;  // of the last step through the common end: -1, 0 or 1
  uint32_t window;    // the window's size in bytes (MEMSCAN_WINDOW; tests choose others)
  uint8_t* buffer;    // `window` bytes
  uint32_t base;      // address of buffer[0]
  uint32_t valid_start, valid_end;  // [valid_start, valid_end) held; equal when empty
  const uint8_t* pointer;           // the byte at the position
  uint32_t position;
  uint32_t available;  // valid_end - position: bytes from the position on, its own included
  uint32_t region_start, region_end;  // the region being scanned: its base and the next base
};

// The window side: made at open (its handle), shown progress at each refill, the pump (which
// sets cancelled on Escape), destroyed at close.
struct MemScanUi {
  void* (*open)(MemScan* scan);
  void (*progress)(MemScan* scan);
  void (*pump)(MemScan* scan);
  void (*close)(MemScan* scan);
};
void MemScan_SetUi(const MemScanUi* ui);

// `window` 0 takes MEMSCAN_WINDOW.
MemScan* MemScan_Open(const char* caption, uint32_t start, uint32_t window = 0);
// Direction < 0 back, > 0 forward, 0 stays (refreshes available, progress and messages). True
// while the scan goes on; compare only when available >= need (need <= the window).
bool MemScan_Step(MemScan* scan, int32_t direction, uint32_t need);
void MemScan_Close(MemScan* scan);

// The callers' loop for a byte pattern: true and *found when it is there, false (and *found
// untouched) when the scan ends or is cancelled first.
bool MemScan_FindBytes(const char* caption, uint32_t start, int32_t direction,
                       const uint8_t* pattern, uint32_t length, uint32_t* found);
