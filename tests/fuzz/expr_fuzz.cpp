// libFuzzer target of the expression language: any text through the tokenizer, the parser, the
// evaluator and the formatter, against the made-up program of tests/unit/expr/world.h (modules,
// symbols, structs, a struct that holds itself, memory with holes). Every text must evaluate or
// fail with a bounded message, format NUL-terminated within every buffer size, and leave the
// program's memory and registers as they were except where an assignment wrote.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../unit/expr/world.h"
#include "expr/expr.h"
#include "expr/exprval.h"
#include "expr/regtable.h"

namespace {

bool setup() {
  world::start();
  return true;
}

void check_format(ExprValue v, int32_t size) {
  char* out = (char*)malloc((size_t)size);
  int32_t n = val_format(&v, out, size);
  if (n < 0 || n >= size || out[n] != 0 || (int32_t)strlen(out) != n) abort();
  free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = setup();
  (void)ready;
  // An exact-size copy without slack, so ASan sees any read past the NUL.
  char* text = (char*)malloc(size + 1);
  memcpy(text, data, size);
  text[size] = 0;

  ExprValue v;
  if (expr_evaluate(&v, text)) {
    if (expr_error()) abort();
    for (int32_t s : {1, 2, 7, 64, 260, 4096}) check_format(v, s);
    ExprValue b = v;
    val_to_bytes(&b);
    if (b.str.length > (uint32_t)VAL_BYTES_MAX) abort();
    int32_t shape = expr_shape();
    if (shape < 0 || shape > 7) abort();
  } else if (const char* e = expr_error()) {
    if (strlen(e) > (size_t)EXPR_ERROR_MAX) abort();
  }
  expr_condition(text);
  expr_address(text);
  uint8_t bytes[VAL_BYTES_MAX];
  if (expr_bytes(text, bytes) > VAL_BYTES_MAX) abort();
  QK_GetType(text);

  // Assignments only into a scratch area, which is put back afterwards; a string never writes
  // past its array.
  uint8_t saved[64];
  memcpy(saved, world::find(0x405000, 64), 64);
  ExprValue target;
  val_locate(&target, QK_DefineArray(QK_FindType("char"), 16), 0x405000);
  expr_assign(&target, text);
  if (memcmp(world::find(0x405010, 48), saved + 16, 48) != 0) abort();
  target.type = QK_FindType("long");
  expr_assign(&target, text);
  memcpy(world::find(0x405000, 64), saved, 64);
  RegisterSnapshot regs = world::memory().regs;
  expr_assign_register((int32_t)(size % RG_COUNT), text);
  world::memory().regs = regs;
  free(text);
  return 0;
}
