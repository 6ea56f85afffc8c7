// The expression language's view of the debugged program.
#include "expr/exprtarget.h"

#include <cstring>

namespace {
ExprTarget target;              // the installed routines; all none while there is no program
RegisterSnapshot registers;     // read at most once per evaluation
bool registers_read;            // `registers` holds the thread's state since the last xt_begin
const RegisterSnapshot* given;  // the caller's registers (expr_use_registers), or none
}  // namespace

void expr_install_target(const ExprTarget* t) {
  if (t)
    target = *t;
  else
    memset(&target, 0, sizeof target);
  registers_read = false;
  given = nullptr;
}

uint32_t xt_read(uint32_t address, uint32_t size, void* buffer) {
  if (size == 0) return 0;
  return target.read_memory ? target.read_memory(address, size, buffer) : 0;
}

uint32_t xt_write(uint32_t address, uint32_t size, const void* data) {
  if (size == 0) return 0;
  return target.write_memory ? target.write_memory(address, size, data) : 0;
}

void expr_use_registers(const RegisterSnapshot* s) { given = s; }

const RegisterSnapshot* xt_registers() {
  if (given) return given;
  if (!registers_read) {
    memset(&registers, 0, sizeof registers);
    if (target.read_registers && !target.read_registers(&registers))
      memset(&registers, 0, sizeof registers);
    registers_read = true;
  }
  return &registers;
}

bool xt_write_registers(const RegisterSnapshot* in) {
  registers_read = false;
  return target.write_registers && target.write_registers(in);
}

uint16_t xt_widen(uint8_t c) { return target.widen ? target.widen(c) : c; }

void xt_begin() { registers_read = false; }
