// Breakpoint records against the fake program: arming, sharing one address, hiding from reads,
// writes over them, toggling, resolving later, and memory that refuses the byte.
#include "engine/breakpoints.h"

#include <cstring>

#include "engine/memory.h"
#include "expr/sym.h"
#include "fake_program.h"

namespace {

using Breakpoints = FakeProgram;

TEST_F(Breakpoints, TwoExpressionsOfOneAddressShareTheProgramsByte) {
  *fake_bytes(CODE + 0x10) = 0x55;
  BreakpointRecord* hex = AddBreakpoint("0x401010");
  BreakpointRecord* dec = AddBreakpoint("4198416");
  ASSERT_NE(hex, nullptr);
  ASSERT_NE(dec, nullptr);
  EXPECT_EQ(hex->address, CODE + 0x10);
  EXPECT_EQ(dec->address, CODE + 0x10);
  EXPECT_EQ(hex->saved, 0x55);
  EXPECT_EQ(dec->saved, 0x55);  // not the first one's 0xCC
  EXPECT_EQ(Byte(CODE + 0x10), INT3_BYTE);
  // Either order of leaving: the byte comes back only with the last.
  DeleteBreakpoint(hex);
  EXPECT_EQ(Byte(CODE + 0x10), INT3_BYTE);
  EXPECT_TRUE(HasBreakpointAt(CODE + 0x10));
  DeleteBreakpoint(dec);
  EXPECT_EQ(Byte(CODE + 0x10), 0x55);
  EXPECT_FALSE(HasBreakpointAt(CODE + 0x10));
}

TEST_F(Breakpoints, ReadsSeeTheProgramsBytesAndWritesKeepThemArmed) {
  uint8_t code[4] = {0x8B, 0xFF, 0x55, 0x8B};
  memcpy(fake_bytes(CODE + 0x20), code, 4);
  AddBreakpoint("0x401021");
  AddBreakpoint("0x401023");
  uint8_t seen[4];
  ASSERT_EQ(ReadMemory(CODE + 0x20, 4, seen), 4u);
  EXPECT_EQ(memcmp(seen, code, 4), 0);
  EXPECT_EQ(Byte(CODE + 0x21), INT3_BYTE);
  // A write over both: the new bytes become their saved bytes, the 0xCC stay.
  uint8_t nops[4] = {0x90, 0x90, 0x90, 0x90};
  ASSERT_EQ(WriteMemory(CODE + 0x20, 4, nops), 4u);
  EXPECT_EQ(Byte(CODE + 0x21), INT3_BYTE);
  EXPECT_EQ(Byte(CODE + 0x23), INT3_BYTE);
  ASSERT_EQ(ReadMemory(CODE + 0x20, 4, seen), 4u);
  EXPECT_EQ(memcmp(seen, nops, 4), 0);
  // Lifted and armed by range, in between only.
  EXPECT_EQ(SetBreakpointBytes(CODE + 0x21, CODE + 0x23, false), 1);
  EXPECT_EQ(Byte(CODE + 0x21), 0x90);
  EXPECT_EQ(Byte(CODE + 0x23), INT3_BYTE);
  ResolveBreakpoints();  // a lifted breakpoint waits for whoever lifted it
  EXPECT_EQ(Byte(CODE + 0x21), 0x90);
  EXPECT_EQ(SetBreakpointBytes(CODE, CODE + 0x100, true), 1);
  EXPECT_EQ(Byte(CODE + 0x21), INT3_BYTE);
  ClearBreakpoints();
  EXPECT_EQ(Byte(CODE + 0x21), 0x90);
  EXPECT_EQ(Byte(CODE + 0x23), 0x90);
  EXPECT_EQ(BreakpointCount(), 0);
}

TEST_F(Breakpoints, ToggleTwiceLeavesByteAndListAsTheyWere) {
  *fake_bytes(CODE + 0x30) = 0xE8;
  ToggleBreakpoint(0);  // nothing
  EXPECT_EQ(BreakpointCount(), 0);
  ToggleBreakpoint(CODE + 0x30);
  ASSERT_EQ(BreakpointCount(), 1);
  EXPECT_EQ(Byte(CODE + 0x30), INT3_BYTE);
  ToggleBreakpoint(CODE + 0x30);
  EXPECT_EQ(BreakpointCount(), 0);
  EXPECT_EQ(Byte(CODE + 0x30), 0xE8);
  QK_SetBreakpoint(CODE + 0x30, 1);
  QK_SetBreakpoint(CODE + 0x30, 5);  // already set: stays one
  EXPECT_EQ(BreakpointCount(), 1);
  QK_SetBreakpoint(CODE + 0x30, 0);
  EXPECT_EQ(BreakpointCount(), 0);
}

TEST_F(Breakpoints, NamesResolveWhenTheyAppearAndFindIsCaseSensitive) {
  BreakpointRecord* later = AddBreakpoint("Later");
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->address, 0u);
  EXPECT_EQ(FindBreakpoint("Later"), later);
  EXPECT_EQ(FindBreakpoint("later"), nullptr);
  EXPECT_EQ(NextBreakpoint(nullptr), later);
  EXPECT_EQ(NextBreakpoint(later), nullptr);
  // The name arrives (a library loaded): the next update arms it.
  QK_DefineEntry("Later", CODE + 0x40, nullptr, nullptr);
  ResolveBreakpoints();
  EXPECT_EQ(later->address, CODE + 0x40);
  EXPECT_EQ(Byte(CODE + 0x40), INT3_BYTE);
  // It leaves again: the byte goes back, the breakpoint waits.
  sym_drop_all();
  ResolveBreakpoints();
  EXPECT_EQ(later->address, 0u);
  EXPECT_EQ(Byte(CODE + 0x40), 0x90);
}

TEST_F(Breakpoints, MemoryThatRefusesTheByteIsTriedAgainAtTheNextUpdate) {
  fake_refuse_writes(true);
  BreakpointRecord* r = AddBreakpoint("0x401050");
  EXPECT_EQ(r->address, CODE + 0x50);
  EXPECT_FALSE(r->armed);
  EXPECT_EQ(Byte(CODE + 0x50), 0x90);
  fake_refuse_writes(false);
  ResolveBreakpoints();
  EXPECT_TRUE(r->armed);
  EXPECT_EQ(r->saved, 0x90);
  EXPECT_EQ(Byte(CODE + 0x50), INT3_BYTE);
}

}  // namespace
