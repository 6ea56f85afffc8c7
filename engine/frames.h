// The call-frame list: the chain of EBP frames from the current instruction outwards, as the CPU
// panel's stack, the inspector, the animation and "run to return" read it.
#pragma once
#include <cstdint>

constexpr uint32_t MAX_CALL_FRAMES = 100;

struct CallFrameList {
  uint32_t last_ebp;   // the frame pointer the walk ended at
  uint32_t start_ebp;  // EBP at the start
  uint32_t count;      // entries in both arrays, at most MAX_CALL_FRAMES
  uint32_t* code;      // entry 0 is EIP, entry k the return address of frame k - 1 (zone memory)
  uint32_t* frame;     // entry 0 is EBP, entry k the frame pointer of frame k (zone memory)
};

// Reads `size` bytes of the program at `address`; answers the count read (0 on failure).
using FrameReadFn = uint32_t (*)(uint32_t address, uint32_t size, void* out);

// Walks the chain from (ebp, eip) while both are non-zero, at most MAX_CALL_FRAMES entries, and
// stops at the first frame whose two words cannot be read. The list replaces `list`'s old one.
uint32_t WalkCallFrames(uint32_t ebp, uint32_t eip, FrameReadFn read, CallFrameList* list);
void FreeCallFrameList(CallFrameList* list);

// The debugged thread's list, built again on each call (the thread is held still meanwhile);
// kept until the next call or the unload. An empty list without a program.
const CallFrameList* CallFrames();
void FreeCallFrames();
