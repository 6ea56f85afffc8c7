// A made-up debugged program for the expression language: two modules, symbols, a few types,
// memory in pages of its own, and a register snapshot. The unit tests, the fuzz target and the
// benchmark all evaluate against it.
//
//   app.exe       0x00400000-0x00410000   main 0x401000 (frame "main_frame" over 0x401000-0x401100)
//                                         counter (long) 0x402000, p (long*) 0x402010 -> 0x402100
//                                         s (struct outer) 0x403000, name (char*) -> "abc"
//                                         ps (struct inner*) -> s.in, grid (long[4]) 0x402200
//   kernel32.dll  0x7C800000-0x7C900000   CreateFileA 0x7C810000, a second main 0x7C820000
//   stack         0x0012F000-0x00130000   ESP 0x12FF00, EBP 0x12FF80
#pragma once
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/index.h"
#include "engine/registers.h"
#include "expr/exprtarget.h"
#include "expr/modlookup.h"
#include "expr/sym.h"
#include "expr/type.h"

namespace world {

struct Memory {
  std::map<uint32_t, std::vector<uint8_t>> regions;  // start -> bytes
  RegisterSnapshot regs;
  bool writable = true;
  uint32_t reads = 0;
  uint32_t register_reads = 0;
  uint32_t register_writes = 0;
};

inline Memory& memory() {
  static Memory m;
  return m;
}

inline uint8_t* find(uint32_t address, uint32_t size) {
  auto& r = memory().regions;
  auto it = r.upper_bound(address);
  if (it == r.begin()) return nullptr;
  --it;
  uint64_t off = (uint64_t)address - it->first;
  if (off + size > it->second.size()) return nullptr;
  return it->second.data() + off;
}

inline uint32_t read(uint32_t address, uint32_t size, void* out) {
  memory().reads++;
  uint8_t* p = find(address, size);
  if (!p) return 0;
  memcpy(out, p, size);
  return size;
}
inline uint32_t write(uint32_t address, uint32_t size, const void* in) {
  uint8_t* p = memory().writable ? find(address, size) : nullptr;
  if (!p) return 0;
  memcpy(p, in, size);
  return size;
}
inline bool read_regs(RegisterSnapshot* out) {
  memory().register_reads++;
  *out = memory().regs;
  return true;
}
inline bool write_regs(const RegisterSnapshot* in) {
  memory().register_writes++;
  memory().regs = *in;
  return true;
}

inline void poke(uint32_t address, const void* bytes, uint32_t size) {
  uint8_t* p = find(address, size);
  if (p) memcpy(p, bytes, size);
}
template <typename T>
inline void poke(uint32_t address, T value) {
  poke(address, &value, sizeof value);
}
template <typename T>
inline T peek(uint32_t address) {
  T value{};
  if (uint8_t* p = find(address, sizeof value)) memcpy(&value, p, sizeof value);
  return value;
}

struct Types {
  HTYPE inner;  // struct inner { short a; long b; }        8 bytes
  HTYPE outer;  // struct outer { long id; inner in; inner a[4]; char name[8]; }   48 bytes
  HTYPE node;   // struct node { long v; node self; }  a struct that holds itself (bad debug info)
  HTYPE color;  // enum color : dword
  HTYPE frame;  // main_frame: local "x" (long) at EBP-8
};

inline Types& types() {
  static Types t;
  return t;
}

// Starts the modules the language needs and fills the program. Call world::stop() after.
inline void start() {
  pool_init();
  type_init();
  sym_init();
  Memory& m = memory();
  m.regions.clear();
  m.regions[0x400000].assign(0x10000, 0);
  m.regions[0x7C800000].assign(0x100000, 0);
  m.regions[0x12F000].assign(0x1000, 0);
  m.writable = true;
  m.reads = m.register_reads = m.register_writes = 0;
  memset(&m.regs, 0, sizeof m.regs);
  m.regs.eax = 40000;
  m.regs.ebx = 0x402000;
  m.regs.ecx = 0x404000;  // "abc"
  m.regs.edx = 0x12345678;
  m.regs.esi = 0xFFFFFFFF;
  m.regs.edi = 0x80000000;
  m.regs.esp = 0x12FF00;
  m.regs.ebp = 0x12FF80;
  m.regs.eip = 0x401010;
  m.regs.eflags = 0x246;  // P Z I
  m.regs.cs = 0x1B;
  m.regs.fs = 0x3B;
  m.regs.tib = 0x7FFDF000;
  m.regs.last_error = 5;
  ExprTarget t = {read, write, read_regs, write_regs, nullptr};
  expr_install_target(&t);

  modtab_set_program("C:\\work\\app.exe");
  modtab_add(0x400000, 0x410000, "app.exe", "C:\\work\\app.exe", true, 0x401000);
  modtab_add(0x7C800000, 0x7C900000, "kernel32.dll", "C:\\windows\\system32\\kernel32.dll", false,
             0);

  Types& ty = types();
  HTYPE shrt = QK_FindType("short"), lng = QK_FindType("long"), chr = QK_FindType("char");
  ty.inner = QK_DefineStruct("inner", 8);
  QK_DefineMember(ty.inner, "a", 0, shrt);
  QK_DefineMember(ty.inner, "b", 4, lng);
  ty.outer = QK_DefineStruct("outer", 48);
  QK_DefineMember(ty.outer, "id", 0, lng);
  QK_DefineMember(ty.outer, "in", 4, ty.inner);
  QK_DefineMember(ty.outer, "a", 12, QK_DefineArray(ty.inner, 32));
  QK_DefineMember(ty.outer, "name", 44, QK_DefineArray(chr, 4));
  ty.node = QK_DefineStruct("node", 8);
  QK_DefineMember(ty.node, "v", 0, lng);
  QK_DefineMember(ty.node, "self", 0, ty.node);
  ty.color = QK_DefineEnum("color", QK_FindType("dword"));
  ty.frame = QK_DefineFrame("main_frame", nullptr, 0x401000, 0x401100);
  QK_DefineMember(ty.frame, "x", -8, lng);

  QK_DefineEntry("main", 0x401000, ty.frame, nullptr);
  QK_DefineEntry("counter", 0x402000, lng, nullptr);
  QK_DefineEntry("p", 0x402010, QK_DefinePointer(lng), nullptr);
  QK_DefineEntry("name", 0x402020, QK_DefinePointer(chr), nullptr);
  QK_DefineEntry("ps", 0x402030, QK_DefinePointer(ty.inner), nullptr);
  QK_DefineEntry("hue", 0x402040, ty.color, nullptr);
  QK_DefineEntry("loop", 0x402050, ty.node, nullptr);
  QK_DefineEntry("grid", 0x402200, QK_DefineArray(lng, 16), nullptr);
  QK_DefineEntry("s", 0x403000, ty.outer, nullptr);
  QK_DefineEntry("CreateFileA", 0x7C810000, nullptr, nullptr);
  QK_DefineEntry("main", 0x7C820000, nullptr, nullptr);

  poke<int32_t>(0x402000, -5);         // counter
  poke<uint32_t>(0x402010, 0x402100);  // p
  poke<uint32_t>(0x402020, 0x404000);  // name
  poke<uint32_t>(0x402030, 0x403004);  // ps -> s.in
  poke<uint32_t>(0x402040, 2);         // hue
  poke<int32_t>(0x402050, 77);         // loop.v
  poke<int32_t>(0x4020FC, 5);          // the long before p's target
  int32_t longs[3] = {10, 20, 30};
  poke(0x402100, longs, sizeof longs);
  for (int32_t i = 0; i < 4; i++) poke<int32_t>(0x402200 + 4 * i, (i + 1) * 100);
  poke<int32_t>(0x403000, 7);        // s.id
  poke<int16_t>(0x403004, -2);       // s.in.a
  poke<int32_t>(0x403008, 1000);     // s.in.b
  for (int32_t i = 0; i < 4; i++) {  // s.a[i] = {i, 10 * i + 1}
    poke<int16_t>(0x40300C + 8 * i, (int16_t)i);
    poke<int32_t>(0x40300C + 8 * i + 4, 10 * i + 1);
  }
  poke(0x40302C, "xyz", 4);  // s.name
  poke(0x404000, "abc", 4);
  poke<uint32_t>(0x12FF00, 0x11223344);  // [esp]
  poke<uint32_t>(0x12FF04, 0xAB);        // [esp+4]
  poke<uint32_t>(0x12FF78, 0xDEADBEEF);  // [ebp-8], the local x
}

inline void stop() {
  expr_install_target(nullptr);
  sym_done();
  type_done();
  pool_done();
}

}  // namespace world
