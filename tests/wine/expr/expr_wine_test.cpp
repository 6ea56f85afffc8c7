// The expression language against a real paused program: registers, memory through "[..]" and
// "TYPE ptr [..]", exported and module-qualified symbols, a member of a structure described
// through the QK_ type functions, and assignments to memory and to a register that the engine
// and the program itself read back.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "../engine/harness.h"
#include "core/index.h"
#include "engine/memory.h"
#include "engine/program.h"
#include "engine/registers.h"
#include "expr/expr.h"
#include "expr/exprtarget.h"
#include "expr/exprval.h"
#include "expr/modlookup.h"
#include "expr/regtable.h"
#include "expr/sym.h"
#include "expr/type.h"
#include "paused.h"

namespace {

uint32_t Address(const char* text) {
  ExprValue v;
  EXPECT_TRUE(expr_evaluate(&v, text)) << text << ": " << (expr_error() ? expr_error() : "");
  return expr_address(text);
}

uint64_t Number(const char* text) {
  ExprValue v;
  EXPECT_TRUE(expr_evaluate(&v, text)) << text << ": " << (expr_error() ? expr_error() : "");
  return (uint64_t)val_integer(&v);
}

std::string Text(const char* text) {
  ExprValue v;
  EXPECT_TRUE(expr_evaluate(&v, text)) << text << ": " << (expr_error() ? expr_error() : "");
  char out[260];
  val_format(&v, out, sizeof out);
  return out;
}

class ExprWine : public ::testing::Test {
 protected:
  void SetUp() override { PausedStart(); }
  void TearDown() override { PausedStop(); }
};

TEST_F(ExprWine, ReadsAndWritesAPausedProgram) {
  RegisterSnapshot r;
  ASSERT_TRUE(PausedExprs(&r));
  HMODULE k32 = GetModuleHandleA("kernel32.dll");

  // Registers, the same as the engine's snapshot.
  EXPECT_EQ(Number("eax"), r.eax);
  EXPECT_EQ(Number("EDX"), 0x5678u);
  EXPECT_EQ(Number("dh"), 0x56u);
  EXPECT_EQ(Number("esp"), r.esp);
  EXPECT_EQ(Number("eip"), r.eip);
  EXPECT_EQ(Number("tib"), r.tib);
  EXPECT_EQ(Number("Z"), (r.eflags >> 6) & 1);
  // Memory through brackets and typed references.
  EXPECT_EQ(Number("[ebx]"), 0x1234u);
  EXPECT_EQ(Number("dword ptr [ebx]"), 0x1234u);
  EXPECT_EQ(Number("byte ptr [ebx+1]"), 0x12u);
  EXPECT_EQ(Number("[esp]"), Read32(r.esp));
  EXPECT_EQ(Number("word ptr [ecx+4]"), 10u);
  // An exported symbol, and symbols qualified by their module.
  EXPECT_EQ(Address("Counter"), r.ebx);
  EXPECT_EQ(Number("[Counter]"), 0x1234u);
  EXPECT_EQ(Address("<exprs.exe>+/Counter"), r.ebx);
  EXPECT_EQ(Address("<kernel32.dll>+/CreateFileA"),
            (uint32_t)(uintptr_t)GetProcAddress(k32, "CreateFileA"));
  EXPECT_EQ(Number("eip == <kernel32.dll>+/CreateFileA"), 0u);
  EXPECT_EQ(Text("Counter"), "");  // untyped: an address, no contents
  // Members of the structure the type functions described.
  EXPECT_EQ(Number("Record.id"), 42u);
  EXPECT_EQ(Number("Record.items[2].value"), 30u);
  EXPECT_EQ(Text("Record.items[3]"), "{4, 40}");
  EXPECT_EQ(Text("Record.name"), "\"rec\"");
  EXPECT_EQ(Address("&Record.items[1]"), r.eax + 12);
  // The Win32 runtime's formatting of 64-bit and floating values.
  EXPECT_EQ(Text("(quad)-5000000000"), "-5000000000");
  EXPECT_EQ(Text("(qword)-1"), "0xFFFFFFFFFFFFFFFF");
  EXPECT_EQ(Text("2.5e-3 * 2"), "0.005");

  // Assignment to memory: the engine reads it back...
  ExprValue v;
  ASSERT_TRUE(expr_evaluate(&v, "Record.items[1].value"));
  ASSERT_TRUE(expr_assign(&v, "0x77")) << expr_error();
  EXPECT_EQ(Read32(r.eax + 12 + 4), 0x77u);
  // ... and to a register, read back through the engine.
  ASSERT_TRUE(expr_assign_register(RG_EDX, "edx + 0x10"));
  RegisterSnapshot after;
  ASSERT_TRUE(ReadRegisters(&after));
  EXPECT_EQ(after.edx, 0x5688u);
  EXPECT_EQ(after.eax, r.eax);
  EXPECT_EQ(Number("edx"), 0x5688u);
  // ... and the program itself sees what was written: it exits with Counter.
  ASSERT_TRUE(expr_evaluate(&v, "dword ptr [Counter]"));
  ASSERT_TRUE(expr_assign(&v, "99"));
  RunPause();
  ASSERT_TRUE(PumpUntil(IsExited));
  EXPECT_EQ(ExitCode(), 99u);
}

}  // namespace
