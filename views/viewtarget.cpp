// The models' table of the debugged program (see viewtarget.h).
#include "views/viewtarget.h"

#include <cstring>

namespace {
// Forwards the models' questions to one installed table and supplies a fixed answer when the
// member asked for is null, so callers need no checks of their own. The table starts with null
// members and is replaced as a whole by view_install_target. For symbol text and registers the
// wrappers also clear the output on failure, which spares the table's functions from doing so.
ViewTarget table = {};
}  // namespace

void view_install_target(const ViewTarget* target) { table = target ? *target : ViewTarget{}; }
// Points at the one static table, so the pointer stays valid while the contents change with the
// next install.
const ViewTarget* view_target() { return &table; }

// A read of zero bytes returns 0 without reaching the table.
uint32_t vt_read(uint32_t address, uint32_t size, void* buffer) {
  return table.read_memory && size ? table.read_memory(address, size, buffer) : 0;
}

uint32_t vt_decode(const uint8_t* bytes, uint32_t available, uint32_t address, InstrRecord* record,
                   uint32_t level) {
  if (table.decode) return table.decode(bytes, available, address, record, level);
  return DecodeInstruction(bytes, available, address, record, level);  // the decoder is pure
}

bool vt_symbol_text(uint32_t context, uint32_t address, bool allow_offset, char* out) {
  if (table.symbol_text && table.symbol_text(context, address, allow_offset, out)) return true;
  out[0] = 0;
  return false;
}

bool vt_registers(RegisterSnapshot* out) {
  if (table.read_registers && table.read_registers(out)) return true;
  // Also wipes whatever the function wrote before it returned false.
  std::memset(out, 0, sizeof *out);
  return false;
}

int vt_run_state() { return table.run_state ? table.run_state() : 0; }
uint32_t vt_region_start(uint32_t a) { return table.region_start ? table.region_start(a) : 0; }
uint32_t vt_next_region_start(uint32_t a) {
  return table.next_region_start ? table.next_region_start(a) : 0;
}
uint32_t vt_previous_region_start(uint32_t a) {
  return table.previous_region_start ? table.previous_region_start(a) : 0;
}
uint32_t vt_step_region_back(uint32_t a) {
  // Without a function a step stays at the address given, where the plain queries return 0.
  return table.step_region_back ? table.step_region_back(a) : a;
}
uint32_t vt_step_region_forward(uint32_t a) {
  return table.step_region_forward ? table.step_region_forward(a) : a;
}
bool vt_region_is_executable(uint32_t a) {
  return table.region_is_executable && table.region_is_executable(a);
}
const ModuleRecord* vt_find_module(uint32_t a) {
  return table.find_module ? table.find_module(a) : nullptr;
}
const void* vt_next_breakpoint(const void* previous, uint32_t* address) {
  return table.next_breakpoint ? table.next_breakpoint(previous, address) : nullptr;
}
uint32_t vt_address_of(const char* e) { return table.address_of && e ? table.address_of(e) : 0; }
bool vt_ask_text(int title_id, char* value, char* history) {
  return table.ask_text && table.ask_text(title_id, value, history);
}
