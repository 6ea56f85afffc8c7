// What the panels' models read of the debugged program, through one table of functions: memory,
// the decoder, symbols, registers, the run state, memory regions, modules and comments. The
// shell installs the engine's routines at start-up (app/viewhost); native tests install the fake
// of views/viewfake, so every model runs without Wine. A member left null reads as "nothing":
// no bytes, no symbol, no region, no module, no comment.
//
// The table is the models' only way to the program: a model never includes the engine, so what
// it shows can always be made up in a test.
#pragma once
#include <cstddef>
#include <cstdint>

#include "x86/disasm.h"
#include "x86/regsnap.h"

struct ModuleRecord;

struct ViewTarget {
  // Bytes read (the program's own bytes, breakpoints hidden), 0 when any part is unreadable.
  uint32_t (*read_memory)(uint32_t address, uint32_t size, void* buffer);
  // One instruction of `bytes` at `address` (DecodeInstruction); its length.
  uint32_t (*decode)(const uint8_t* bytes, uint32_t available, uint32_t address,
                     InstrRecord* record, uint32_t level);
  // The symbolic text of an address (sym_text): false when there is none.
  bool (*symbol_text)(uint32_t context, uint32_t address, bool allow_offset, char* out);
  // The debugged thread's registers; false (and *out zeroed) without one.
  bool (*read_registers)(RegisterSnapshot* out);
  int (*run_state)();  // RUN_None .. RUN_Closing
  // The region list's queries; 0 (false) when there is no such region.
  uint32_t (*region_start)(uint32_t address);
  uint32_t (*next_region_start)(uint32_t address);
  uint32_t (*previous_region_start)(uint32_t address);
  uint32_t (*step_region_back)(uint32_t address);
  uint32_t (*step_region_forward)(uint32_t address);
  bool (*region_is_executable)(uint32_t address);
  // The loaded module holding the address, none outside every module.
  const ModuleRecord* (*find_module)(uint32_t address);
  // The breakpoints in slot order: the one after `previous` (none to start) and its address
  // in *address; none at the end. The handle is opaque to the models.
  const void* (*next_breakpoint)(const void* previous, uint32_t* address);
  // An address expression's address (expr_address), 0 when it does not resolve.
  uint32_t (*address_of)(const char* expression);
  // Asks the user for a text: the string-table title id, the text edited in place (260 bytes),
  // the history setting text. True when confirmed. None: nothing is asked.
  bool (*ask_text)(int title_id, char* value, char* history);
};

// Installs a table (copied); none goes back to "no program".
void view_install_target(const ViewTarget* target);
const ViewTarget* view_target();

// ---- for the models: the table's members, null ones answered as nothing -------------------

uint32_t vt_read(uint32_t address, uint32_t size, void* buffer);
uint32_t vt_decode(const uint8_t* bytes, uint32_t available, uint32_t address, InstrRecord* record,
                   uint32_t level);
bool vt_symbol_text(uint32_t context, uint32_t address, bool allow_offset, char* out);
bool vt_registers(RegisterSnapshot* out);
int vt_run_state();
uint32_t vt_region_start(uint32_t address);
uint32_t vt_next_region_start(uint32_t address);
uint32_t vt_previous_region_start(uint32_t address);
uint32_t vt_step_region_back(uint32_t address);
uint32_t vt_step_region_forward(uint32_t address);
bool vt_region_is_executable(uint32_t address);
const ModuleRecord* vt_find_module(uint32_t address);
const void* vt_next_breakpoint(const void* previous, uint32_t* address);
uint32_t vt_address_of(const char* expression);
bool vt_ask_text(int title_id, char* value, char* history);
