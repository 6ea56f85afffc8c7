// JumpTaken against the processor itself: every Jcc, LOOP and JECXZ form runs here, under each
// combination of the five condition flags (set with popfd) and a set of counts, and must jump
// exactly when JumpTakenFor says it will.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/step.h"

namespace {

// int stub(uint32_t eflags, uint32_t ecx): mov ecx,[esp+8]; push dword [esp+4]; popfd; <jump>;
// xor eax,eax; ret; taken: mov eax,1; ret. The jump's displacement skips the three bytes.
using Stub = int(__cdecl*)(uint32_t eflags, uint32_t ecx);

class Jit {
 public:
  Jit() { code_ = (uint8_t*)VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_EXECUTE_READWRITE); }
  ~Jit() { VirtualFree(code_, 0, MEM_RELEASE); }
  Stub Build(const std::vector<uint8_t>& jump) {
    std::vector<uint8_t> c = {0x8B, 0x4C, 0x24, 0x08, 0xFF, 0x74, 0x24, 0x04, 0x9D};
    c.insert(c.end(), jump.begin(), jump.end());
    for (uint8_t b : {0x31, 0xC0, 0xC3, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}) c.push_back(b);
    memcpy(code_, c.data(), c.size());
    FlushInstructionCache(GetCurrentProcess(), code_, c.size());
    return (Stub)(void*)code_;
  }
  bool ok() const { return code_ != nullptr; }

 private:
  uint8_t* code_;
};

TEST(JumpTaken, AgreesWithTheProcessorForEveryConditionalForm) {
  Jit jit;
  ASSERT_TRUE(jit.ok());
  std::vector<std::vector<uint8_t>> forms;
  for (uint8_t op = 0x70; op <= 0x7F; op++) forms.push_back({op, 0x03});
  for (uint8_t op = 0x80; op <= 0x8F; op++) forms.push_back({0x0F, op, 0x03, 0x00, 0x00, 0x00});
  for (uint8_t op = 0xE0; op <= 0xE3; op++) {
    forms.push_back({op, 0x03});
    forms.push_back({0x67, op, 0x03});  // counting in CX
  }
  const uint32_t counts[] = {0, 1, 2, 0x10000, 0x10001, 0xFFFFFFFF};
  const uint32_t flag_bits[] = {0x1, 0x4, 0x40, 0x80, 0x800};  // CF PF ZF SF OF
  for (const auto& form : forms) {
    Stub stub = jit.Build(form);
    for (uint32_t combo = 0; combo < 32; combo++) {
      uint32_t eflags = 0x2;  // the bit that is always set
      for (int b = 0; b < 5; b++)
        if (combo & (1u << b)) eflags |= flag_bits[b];
      for (uint32_t ecx : counts) {
        bool native = stub(eflags, ecx) == 1;
        bool ours = JumpTakenFor(form.data(), (uint32_t)form.size(), eflags, ecx);
        ASSERT_EQ(ours, native) << std::hex << "form " << (int)form[0] << " " << (int)form[1]
                                << " eflags " << eflags << " ecx " << ecx;
      }
    }
  }
}

}  // namespace
