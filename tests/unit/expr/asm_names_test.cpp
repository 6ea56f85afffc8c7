// Names in assembly operands resolve through the expression language's name lookup: an entry
// stands for its address (never the value stored there), the current module's entry first.
#include <gtest/gtest.h>

#include <string>

#include "../x86/asm_test_util.h"
#include "support.h"

namespace {

using AsmNames = ExprTest;

std::string assemble(const char* line, uint32_t address) {
  AsmCode code;
  char error[ASM_ERROR_SIZE];
  if (AssembleInstruction(line, address, 3, &code, error) <= 0) return error;
  return asm_hex(code);
}

TEST_F(AsmNames, OperandNamesAreAddresses) {
  ASSERT_TRUE(asm_init());
  asm_set_name_resolver(expr_name_address);
  const struct {
    const char* line;
    const char* expected;
  } cases[] = {
      // counter is a long at 0x402000: its address, where expr_address would read the value.
      {"mov eax,counter", "C7 C0 00 20 40 00"},
      {"mov eax,[counter+4]", "8B 05 04 20 40 00"},
      // Two entries named main: app.exe's, the module of the current position, wins.
      {"call main", "E8 FB FF FF FF"},
      {"push CreateFileA", "68 00 00 81 7C"},
      {"mov eax,nosuch", "Unknown identifier"},
  };
  for (const auto& c : cases) EXPECT_EQ(assemble(c.line, 0x401000), c.expected) << c.line;
  asm_done();
}

}  // namespace
