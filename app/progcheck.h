// Whether a file can be the program the debugger starts, judged from its headers before the
// system is asked to create it. The system's own answers for a text file named ".exe" or a
// 64-bit image are one vague code ("Bad EXE format for %1."), and a user needs to know which
// it was; this module names it.
#pragma once
#include <cstddef>
#include <cstdint>

enum ProgCheck : int {
  PROGCHECK_Ok,       // a PE image for 32-bit x86
  PROGCHECK_Folder,   // the path names a folder
  PROGCHECK_NoMZ,     // no MZ header: not a Windows program at all
  PROGCHECK_NoPE,     // an MZ header with no PE header behind it (a DOS program or a stub)
  PROGCHECK_Machine,  // a PE image for another machine
  PROGCHECK_COUNT
};

constexpr uint16_t PROG_MACHINE_I386 = 0x014C;
constexpr size_t PROG_REASON_SIZE = 96;  // room for the longest reason

// Reads `size` bytes at `offset` of the file; false unless all of them are there.
using ProgReadFn = bool (*)(void* context, uint32_t offset, void* out, uint32_t size);

// Judges an executable from its headers, read through `read`. *machine gets the PE header's
// machine field (0 when there is no PE header).
ProgCheck prog_check_image(ProgReadFn read, void* context, uint16_t* machine);

// What a user reads about a verdict other than PROGCHECK_Ok, e.g. "not a 32-bit x86 program
// (machine 0x8664, x86-64)". NUL-terminated within `size`.
void prog_reason(ProgCheck verdict, uint16_t machine, char* out, size_t size);
