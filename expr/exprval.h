// Values of the expression language: the record an evaluation produces, its reading from and
// writing to the debugged program, conversion between types, its text for the panels, and the
// evaluations made for a purpose (an address, a condition, a byte pattern, an assignment).
//
// A value's data is the memory image of its type: the first QK_GetTypeSize bytes hold the
// number (little-endian integer, IEEE single for "float", double for "double" and "real");
// integer bytes past the size are ignored. "tp_variant" values hold a byte string instead.
// Arrays, structs, functions and frames hold their address as the number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "expr/type.h"

constexpr int32_t VAL_BYTES_MAX = 260;   // longest byte string
constexpr int32_t VAL_DATA_SIZE = 264;   // the data: a 32-bit length and the bytes
constexpr int32_t VAL_FORMAT_DEPTH = 8;  // braces nested deeper than this are written "..."

struct ExprValue {
  uint32_t address;  // where the value lives in the program when `located`; else 0
  bool located;      // the value has an address (0 is an address like any other)
  HTYPE type;        // none only before the first evaluation
  union {
    uint8_t data[VAL_DATA_SIZE];
    uint64_t number;  // integers, addresses
    double real;      // "double" and "real"
    float single;     // "float"
    struct {
      uint32_t length;  // bytes used, at most VAL_BYTES_MAX
      uint8_t bytes[VAL_BYTES_MAX];
    } str;
  };
};

// ---- the value record -------------------------------------------------------------------

void val_clear(ExprValue* v);
void val_set_number(ExprValue* v, HTYPE type, uint64_t number);
void val_set_real(ExprValue* v, double real);  // type "real"
// A value of the type that lives at the address, its contents not read yet (val_load).
void val_locate(ExprValue* v, HTYPE type, uint32_t address);
// The integer of a base-type value, sign- or zero-extended from its type's size as the
// conversion to "long" would take it ("char" and "byte" zero-extended).
int64_t val_integer(const ExprValue* v);
bool val_is_base(HTYPE t);
int32_t val_base_slot(HTYPE t);  // BT_* of a base type, -1 for other kinds and none

// ---- memory, conversion, comparison -------------------------------------------------------

// Reads the contents from the address (base types, pointers, enums with their underlying
// type); false when the type is none or the read fails. A value without address keeps its
// number; kinds without contents take their address as the number.
bool val_load(ExprValue* v);
// Writes the type's size of the number to the address; true without writing when there is no
// address or the kind has no contents.
bool val_store(const ExprValue* v);
bool val_convert(ExprValue* v, HTYPE target);
// The value as a byte string (type "tp_variant", no address): its type's size of the number,
// or for arrays and structs with an address their bytes read from the program (at most
// VAL_BYTES_MAX). A byte string stays as it is.
void val_to_bytes(ExprValue* v);
// The element at an index of a pointer or array, loaded.
bool val_index(ExprValue* v, int32_t index);
// Orders by type handle, then by the bytes of the numbers.
int val_compare(const ExprValue* a, const ExprValue* b);

// ---- text ---------------------------------------------------------------------------------

// Loads the value, then writes its text (always NUL-terminated, cut at size - 1); returns the
// length. When loading fails the text is empty and "Cannot format value %X\n" goes to the log.
int32_t val_format(ExprValue* v, char* out, int32_t size);

// ---- evaluations for a purpose ------------------------------------------------------------

// Evaluates the text and writes it to the value's place; the value is reloaded.
bool expr_assign(ExprValue* target, const char* text);
// Evaluates the text, converts it to the register's type and writes it into the debugged
// thread's registers (RG_* of regtable).
bool expr_assign_register(int32_t reg, const char* text);
bool expr_condition(const char* text);
uint32_t expr_address(const char* text);
// The name lookup expr_address falls back on, alone: an entry of exactly that name (in the
// current module first), else the first address of a source file of that name, else the start
// of a loaded module of that name or path; 0 when there is none. The assembler's operand names.
uint32_t expr_name_address(const char* name);
// Copies at most VAL_BYTES_MAX bytes to `out`; the count, 0 when the text gives no bytes.
int32_t expr_bytes(const char* text, uint8_t* out);
