// What a debugger takes from one DWARF unit, before any of it is handed to the symbol and type
// database: the line rows an address lookup should see, the full path of each file, the
// functions with their frames (parameters and locals as offsets from EBP) and the global
// variables. Platform-free, so the native tests compare it with the binutils' answers.
//
//   dw_unit_files      file table -> full paths (the unit's folder joined where relative)
//   dw_lookup_rows     line program rows -> one row per address, in the image's range, no
//                      zero-length rows, no line 0: what an address-to-line lookup answers
//   dw_unit_model      unit entries -> functions (name, range, return type, frame variables)
//                      and globals (name, address, type); locations the EBP frame cannot
//                      express are counted, not kept
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/dwarf/dwarf.h"

// The full path of every file of the unit's line table, index for index ("" for none).
void dw_unit_files(const DwUnit* unit, const DwLines* lines, std::vector<std::string>* out);

// The rows of the line table that an address lookup answers, in program order: of rows at the
// same address in one sequence the last, none at the sequence's end address, none with line 0,
// none outside [low, high).
void dw_lookup_rows(const DwLines* lines, uint64_t low, uint64_t high, std::vector<DwRow>* out);

struct DwVariable {
  const char* name;
  int32_t shift;  // from EBP
  uint32_t type;  // .debug_info offset of its type, 0 for none
};

struct DwFunction {
  std::string name;     // qualified with its namespaces and classes ("a::b::f")
  const char* linkage;  // the linkage (mangled) name, null when the compiler gave none
  uint64_t low, high;
  uint32_t type;                 // return type, 0 for void
  uint32_t decl_file;            // index in the unit's file table
  std::vector<DwVariable> vars;  // parameters first, then locals, in entry order
};

struct DwGlobal {
  std::string name;
  uint64_t address;
  uint32_t type;
  uint32_t decl_file;
};

struct DwModel {
  std::vector<DwFunction> functions;
  std::vector<DwGlobal> globals;
  uint32_t kept;      // parameters and locals kept
  uint32_t left_out;  // parameters and locals whose location the frame cannot express
};

// The functions with code in [low, high) and the global variables of the unit. Adds to *out.
void dw_unit_model(const DwImage* image, const DwUnit* unit, uint64_t low, uint64_t high,
                   DwModel* out, const DwCallbacks* callbacks);

// The entry that gives a type: the entry at `offset`, through the declaration it completes
// and DW_AT_abstract_origin where the entry itself has no name. DW_NONE when not in the unit.
uint32_t dw_named_entry(const DwUnit* unit, uint32_t index);
// The qualified name of the entry at `index` ("" when it has none).
std::string dw_qualified_name(const DwUnit* unit, uint32_t index);
