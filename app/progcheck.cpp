// The header check of a program to start: the MZ header, the PE signature it points to and the
// machine field of the file header after it.
#include "app/progcheck.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kPeOffsetField = 0x3C;  // e_lfanew in the MZ header

struct MachineName {
  uint16_t machine;
  const char* name;
};
// The machines a user may meet instead of x86; the others are shown by number only.
constexpr MachineName kMachines[] = {
    {0x8664, "x86-64"},      {0xAA64, "ARM64"},   {0x01C0, "ARM"},
    {0x01C4, "ARM Thumb-2"}, {0x0200, "Itanium"},
};

}  // namespace

ProgCheck prog_check_image(ProgReadFn read, void* context, uint16_t* machine) {
  *machine = 0;
  uint8_t mz[2];
  if (!read(context, 0, mz, sizeof mz) || mz[0] != 'M' || mz[1] != 'Z') return PROGCHECK_NoMZ;
  uint8_t field[4];
  if (!read(context, kPeOffsetField, field, sizeof field)) return PROGCHECK_NoPE;
  uint32_t pe = (uint32_t)field[0] | (uint32_t)field[1] << 8 | (uint32_t)field[2] << 16 |
                (uint32_t)field[3] << 24;
  // The signature and the machine field that follows it; an offset that runs past 4 GB
  // points nowhere.
  uint8_t head[6];
  if (pe > UINT32_MAX - sizeof head || !read(context, pe, head, sizeof head) ||
      memcmp(head, "PE\0\0", 4) != 0)
    return PROGCHECK_NoPE;
  *machine = (uint16_t)(head[4] | head[5] << 8);
  return *machine == PROG_MACHINE_I386 ? PROGCHECK_Ok : PROGCHECK_Machine;
}

void prog_reason(ProgCheck verdict, uint16_t machine, char* out, size_t size) {
  if (!size) return;
  switch (verdict) {
    case PROGCHECK_Ok:
      snprintf(out, size, "a 32-bit x86 program");
      break;
    case PROGCHECK_Folder:
      snprintf(out, size, "a folder, not a program");
      break;
    case PROGCHECK_NoMZ:
      snprintf(out, size, "not a 32-bit x86 program (no MZ header: not a Windows program)");
      break;
    case PROGCHECK_NoPE:
      snprintf(out, size, "not a 32-bit x86 program (no PE header: a DOS program or a stub)");
      break;
    case PROGCHECK_Machine: {
      const char* name = nullptr;
      for (const MachineName& m : kMachines)
        if (m.machine == machine) name = m.name;
      if (name)
        snprintf(out, size, "not a 32-bit x86 program (machine 0x%04X, %s)", machine, name);
      else
        snprintf(out, size, "not a 32-bit x86 program (machine 0x%04X)", machine);
      break;
    }
    default:
      snprintf(out, size, "not a program");
      break;
  }
}
